FNR == 1 { files++; print "==", (FILENAME == "-" ? "(standard input)" : FILENAME), "==" }
{ print NR, FNR, $0; words += NF }
END { print files, NR, words }
