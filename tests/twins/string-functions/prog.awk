{ print length($0), length($1), index($0, "an"), toupper($1), tolower($2), substr($1, 2, 3)
  printf "[%s] [%s]\n", sprintf("%-6s|%3d", $1, NF), sprintf("%c%c", "xyz", 65) }
