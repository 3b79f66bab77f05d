BEGIN { pat = "^[ab]+$" }
{ a[$1] = NR }
$1 ~ pat { print "dyn", $1 }
END { delete a["b"]; n = 0; for (k in a) n++; print n, ("b" in a), ("a" in a)
  for (k in a) delete a[k]; n = 0; for (k in a) n++; print n }
