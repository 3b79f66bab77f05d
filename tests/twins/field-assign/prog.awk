{ $2 = "X"; print; print NF }
{ NF = 2; print; $5 = "e"; print; print NF }
{ $0 = "p q r s"; print $3, NF; $1 = $1; print }
