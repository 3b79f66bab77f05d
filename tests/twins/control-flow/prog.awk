{ i = 0; while (1) { i++; if (i > $1) break; if (i % 2) continue; printf "%d ", i }; print "" }
{ j = 10; do { j -= 3 } while (j > $1); print j }
$1 == 4 { next }
{ print "kept", $1 }
$1 == 6 { exit 3 }
END { print "end", NR }
