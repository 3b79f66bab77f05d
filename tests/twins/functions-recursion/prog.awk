function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) }
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }
function fill(arr, n,   i) { for (i = 1; i <= n; i++) arr[i] = i * i; return n }
function swap(s,   t) { t = s; s = "changed"; return t }
{ print fact($1), fib($1); k = fill(sq, $1); print k, sq[k]; v = "orig"; print swap(v), v }
