BEGIN { print "[" x "]", x + 0, length(x), (x == 0), (x == ""), (y < 1)
  if (!("k" in a)) print "absent"
  v = a["k"]; if ("k" in a) print "present now", "[" v "]"
  z++; print z; w = w "s"; print w }
