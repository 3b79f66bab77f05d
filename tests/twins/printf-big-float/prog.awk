BEGIN { printf "%d %d %i\n", 1e12, -3e10, 2147483648.0 }
