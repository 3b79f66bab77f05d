{ n = split($0, f, ":"); printf "%d:", n; for (i = 1; i <= n; i++) printf " [%s]", f[i]; print ""
  m = split($0, g, /[:;]+/); printf "%d:", m; for (i = 1; i <= m; i++) printf " <%s>", g[i]; print ""
  k = split("  one two   three ", h); print k, h[1], h[3] }
END { print split("", e), length(e[1]) }
