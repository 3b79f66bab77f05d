{ print substr($0, 2) "|" substr($0, 2, 100) "|" substr($0, length($0)) "|" substr($0, length($0) + 1) "|"
  print substr($0, 1, 0) "|" substr($0, 3, -1) "|" substr($0, 2, 2) "|" substr($0, 1.5, 2) "|" }
