# The same filter written as a statement, and a count of copies per line.
{ if (!seen[$0]++) print; n[$0]++ }
END { c = 0; for (k in n) c++; print "distinct", c }
