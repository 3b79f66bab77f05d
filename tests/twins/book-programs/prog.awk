# Reverse the fields, swap the first two, sum the fields, word counts.
{ for (i = NF; i > 0; i = i - 1) printf "%s ", $i; printf "\n" }
{ t = $1; $1 = $2; $2 = t; print }
{ sum = 0; for (i = 1; i <= NF; i++) sum = sum + $i; print "sum", sum }
{ nw += NF; nc += length($0) + 1 }
{ for (i = 1; i <= NF; i++) if ($i ~ /^[a-z]+$/) count[$i]++ }
END { print NR, nw, nc; print count["the"], count["a"] + 0 }
