/start/, /stop/ { print "r1", NR, $0 }
NR == 2, NR == 4 { print "r2", $0 }
/^x/, /^never/ { print "r3", $0 }
