# getline from the main input, into a variable and into $0, between records.
{ t += length($0); if ((getline line) > 0) u += length(line); if ((getline) > 0) t += length($0) }
END { print NR, t, u }
