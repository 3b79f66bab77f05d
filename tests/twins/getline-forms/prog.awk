# getline from a named file into a variable, plain getline, getline into a variable.
NR == 1 { while ((getline line < "input2") > 0) print "side:", line; close("input2") }
/^skip/ { if ((getline) > 0) print "after skip:", $0, NR; next }
/^pair/ { if ((getline nxt) > 0) print "pair of", $2, "and", nxt, NR; next }
{ print "main:", $0, NR, FNR }
