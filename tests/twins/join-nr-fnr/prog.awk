NR == FNR { price[$1] = $2; next }
$1 in price { print $1, $2, $2 * price[$1]; total += $2 * price[$1]; next }
{ print $1, "unknown" }
END { print "total", total }
