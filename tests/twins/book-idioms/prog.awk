# One-liners and short programs on the employee file.
$3 > 0 { printf "pay %s %.2f\n", $1, $2 * $3 }
$3 == "0" { print "idle", $1 }
NF != 3 { print $0, "has", NF, "fields" }
$2 >= 5 || $3 >= 20 { print "hi", $1 }
!($2 < 4.5) { print "not below", $1 }
$3 > 15 { emp = emp + 1 }
{ pay = pay + $2 * $3; if ($2 > maxrate) { maxrate = $2; maxemp = $1 } }
length($1) > 4 { print "long name", $1 }
{ names = names $1 " "; last = $0; nf += NF }
END {
    print emp, "employees worked more than 15 hours"
    printf "total pay %.2f, average %.3f\n", pay, pay / NR
    print "highest rate", maxrate, "for", maxemp
    print names; print last; print NR, nf
}
