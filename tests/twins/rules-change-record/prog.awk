/alpha/ { n1++; $0 = $0 " beta" }
/beta/ { n2++ }
/gam[mn]a/ { n3++; $2 = "delta" }
/delta/ { n4++ }
/eps/ { n5++; sub(/eps/, "zeta") }
/zeta/ { n6++ }
/eps/ { n7++ }
/th[eo]ta/ { n8++; NF = 1 }
/iota/ { n9++ }
/kappa/ { n10++; $0 = "lam " $0 }
/lam/ { n11++ }
{ print NR ": " $0 }
END { print n1+0, n2+0, n3+0, n4+0, n5+0, n6+0, n7+0, n8+0, n9+0, n10+0, n11+0 }
