function big(v) { return v > 5 }
big($1) && /x/ { print "big x", $0 }
