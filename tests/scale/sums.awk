# The answer the map/reduce Utilities must give, in POSIX AWK, for mawk:
# per key, count TAB sum TAB mean, sorted by the caller.
{ n[$1]++; s[$1] += $2; }
END { for (c in n) printf("%s\t%.0f\t%.0f\t%.2f\n", c, n[c], s[c], s[c] / n[c]); }
