# length, index, substr, upper case and reversal of short pieces on every record
# (the reversal of at most three characters spelled out with substr).
{
    n += length($0); k += index($0, "es"); u = toupper(substr($1, 2, 5))
    w = substr($3, 1, 3); r = substr(w, 3, 1) substr(w, 2, 1) substr(w, 1, 1)
    print u, r, length(u)
}
END { print n + 0, k + 0 }
