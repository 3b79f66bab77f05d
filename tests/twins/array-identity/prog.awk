BEGIN { A["b"] = 1; A["a"] = 2; A["cc"] = A["a"] + 5; print A["a"], A["b"], A["cc"]
  C["cc"] = C["a"] + 5; print "[" C["a"] "]", C["cc"]
  B["z"] = 1; B["a"] = B["z"] + 1; print B["a"], B["z"]
  n = split("-3", P, ":"); print n, P[1], "[" P[0] "]" }
