BEGIN { print 1 2 3; x = 4; print x "-" x; print "a" 5 "b" }
{ print NR ": " $0 }
