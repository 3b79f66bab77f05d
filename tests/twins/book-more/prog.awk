# More short programs: reverse the lines, column sums, interest, word
# frequencies in key order, the last field, long lines, squeezed blanks.
{ line[NR] = $0; for (i = 1; i <= NF; i++) { if ($i ~ /^[0-9]+$/) colsum[i] += $i; words[$i]++ } }
length($0) > 20 { print "long:", $0 }
{ print "last:", $NF; $1 = $1; print "squeezed:", $0 }
END {
    for (i = NR; i > 0; i--) print "rev:", line[i]
    for (i = 1; i <= 4; i++) printf "col %d %d\n", i, colsum[i]
    p = 1000; r = 0.06
    for (y = 1; y <= 3; y++) printf "year %d %.2f\n", y, p * (1 + r) ^ y
    n = 0
    for (w in words) keys[++n] = w
    for (i = 2; i <= n; i++) { v = keys[i]; for (j = i - 1; j > 0 && keys[j] > v; j--) keys[j + 1] = keys[j]; keys[j + 1] = v }
    for (i = 1; i <= n; i++) if (keys[i] !~ /^[0-9]+$/) print "word", keys[i], words[keys[i]]
}
