{ s += $1; printf "%.0f %s\n", $1 + 0, ($1 > 2147483647) ? "above" : "within" }
END { printf "%.0f\n", s }
