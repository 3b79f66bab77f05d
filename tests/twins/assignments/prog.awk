BEGIN { print "begin", v, n }
{ print FILENAME, n, v, $0 }
END { print "end", n, v }
