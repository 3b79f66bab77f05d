{ s = $0; n = gsub(/o/, "[&]", s); print n, s
  t = $0; sub(/[a-z]+/, "<&&>", t); print t
  u = $0; gsub(/o/, "\\&", u); print u
  c = gsub(/ /, "_"); print c, $0, NF }
