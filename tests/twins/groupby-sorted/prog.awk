# Total and count per city, printed in byte order of the city name.
{ sum[$1] += $2; cnt[$1]++ }
END {
    n = 0
    for (k in sum) keys[++n] = k
    for (i = 2; i <= n; i++) {
        v = keys[i]
        for (j = i - 1; j > 0 && keys[j] > v; j--) keys[j + 1] = keys[j]
        keys[j + 1] = v
    }
    for (i = 1; i <= n; i++) printf "%-8s %3d %6d\n", keys[i], cnt[keys[i]], sum[keys[i]]
}
