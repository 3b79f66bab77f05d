# Reading a file named by the first argument with getline, in BEGIN.
BEGIN { f = ARGV[1]; while ((getline line < f) > 0) { n++; t += length(line) } print n, t; exit }
