BEGIN { OFS = "-"; ORS = "|\n" }
{ print $1, $2; print; $1 = $1; print; $3 = ""; print; print NF }
END { OFS = ":"; $0 = "x y z"; $2 = "Y"; print }
