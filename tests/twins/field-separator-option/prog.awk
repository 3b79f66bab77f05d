{ print NF, $1, $NF; $2 = "-"; print }
END { FS = ","; $0 = "p,q,r"; print NF, $2 }
