NR "" == "2" { print "second", $0 }
$1 NF == "b2" { print "b with two fields" }
