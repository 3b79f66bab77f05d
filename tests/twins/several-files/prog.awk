FNR == 1 { files++; print "==", FILENAME, "==" }
{ print NR, FNR, $0; words += NF }
END { print files, NR, words }
