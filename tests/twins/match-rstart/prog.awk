{ if (match($0, /[0-9]+/)) print RSTART, RLENGTH, substr($0, RSTART, RLENGTH); else print "no", RSTART }
$0 ~ /ab+c/ { print "has", $0 }
$0 !~ /a/ { print "lacks a" }
