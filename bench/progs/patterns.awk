# Count the records that contain each of a hundred words (a fifth of them with
# a bracket class): every pattern is tested on every record.
/band/ { n1++ }
/bem/ { n2++ }
/bil/ { n3++ }
/bot/ { n4++ }
/f[aeiou]n/ { n5++ }
/bus/ { n6++ }
/bair/ { n7++ }
/bean/ { n8++ }
/beast/ { n9++ }
/g[aeo][0-9lnr]/ { n10++ }
/bound/ { n11++ }
/biem/ { n12++ }
/dal/ { n13++ }
/det/ { n14++ }
/h[aeiou]s/ { n15++ }
/dis/ { n16++ }
/dor/ { n17++ }
/dun/ { n18++ }
/dust/ { n19++ }
/[bd]ot/ { n20++ }
/daind/ { n21++ }
/deam/ { n22++ }
/doul/ { n23++ }
/diet/ { n24++ }
/l[aeiou]l/ { n25++ }
/fas/ { n26++ }
/fer/ { n27++ }
/fin/ { n28++ }
/fist/ { n29++ }
/m[aeo][0-9lnr]/ { n30++ }
/fond/ { n31++ }
/fum/ { n32++ }
/fail/ { n33++ }
/feat/ { n34++ }
/n[aeiou]nd/ { n35++ }
/fous/ { n36++ }
/fier/ { n37++ }
/gan/ { n38++ }
/gast/ { n39++ }
/p[aeo][0-9lnr]/ { n40++ }
/gend/ { n41++ }
/gim/ { n42++ }
/gol/ { n43++ }
/gut/ { n44++ }
/r[aeiou]n/ { n45++ }
/gais/ { n46++ }
/gear/ { n47++ }
/goun/ { n48++ }
/goust/ { n49++ }
/[bd]ar/ { n50++ }
/giend/ { n51++ }
/ham/ { n52++ }
/hel/ { n53++ }
/hit/ { n54++ }
/t[aeiou]s/ { n55++ }
/hos/ { n56++ }
/hur/ { n57++ }
/hain/ { n58++ }
/haist/ { n59++ }
/v[aeo][0-9lnr]/ { n60++ }
/heand/ { n61++ }
/houm/ { n62++ }
/hiel/ { n63++ }
/kat/ { n64++ }
/w[aeiou]l/ { n65++ }
/kes/ { n66++ }
/kir/ { n67++ }
/kon/ { n68++ }
/kost/ { n69++ }
/z[aeo][0-9lnr]/ { n70++ }
/kund/ { n71++ }
/kaim/ { n72++ }
/keal/ { n73++ }
/kout/ { n74++ }
/br[aeiou]nd/ { n75++ }
/kies/ { n76++ }
/lar/ { n77++ }
/len/ { n78++ }
/lest/ { n79++ }
/[bd]east/ { n80++ }
/lind/ { n81++ }
/lom/ { n82++ }
/lul/ { n83++ }
/lait/ { n84++ }
/st[aeiou]n/ { n85++ }
/leas/ { n86++ }
/lour/ { n87++ }
/lien/ { n88++ }
/liest/ { n89++ }
/tr[aeo][0-9lnr]/ { n90++ }
/mand/ { n91++ }
/mem/ { n92++ }
/mil/ { n93++ }
/mot/ { n94++ }
/sh[aeiou]s/ { n95++ }
/mus/ { n96++ }
/mair/ { n97++ }
/mean/ { n98++ }
/meast/ { n99++ }
/th[aeo][0-9lnr]/ { n100++ }
END {
    print "band", n1 + 0
    print "bem", n2 + 0
    print "bil", n3 + 0
    print "bot", n4 + 0
    print "f[aeiou]n", n5 + 0
    print "bus", n6 + 0
    print "bair", n7 + 0
    print "bean", n8 + 0
    print "beast", n9 + 0
    print "g[aeo][0-9lnr]", n10 + 0
    print "bound", n11 + 0
    print "biem", n12 + 0
    print "dal", n13 + 0
    print "det", n14 + 0
    print "h[aeiou]s", n15 + 0
    print "dis", n16 + 0
    print "dor", n17 + 0
    print "dun", n18 + 0
    print "dust", n19 + 0
    print "[bd]ot", n20 + 0
    print "daind", n21 + 0
    print "deam", n22 + 0
    print "doul", n23 + 0
    print "diet", n24 + 0
    print "l[aeiou]l", n25 + 0
    print "fas", n26 + 0
    print "fer", n27 + 0
    print "fin", n28 + 0
    print "fist", n29 + 0
    print "m[aeo][0-9lnr]", n30 + 0
    print "fond", n31 + 0
    print "fum", n32 + 0
    print "fail", n33 + 0
    print "feat", n34 + 0
    print "n[aeiou]nd", n35 + 0
    print "fous", n36 + 0
    print "fier", n37 + 0
    print "gan", n38 + 0
    print "gast", n39 + 0
    print "p[aeo][0-9lnr]", n40 + 0
    print "gend", n41 + 0
    print "gim", n42 + 0
    print "gol", n43 + 0
    print "gut", n44 + 0
    print "r[aeiou]n", n45 + 0
    print "gais", n46 + 0
    print "gear", n47 + 0
    print "goun", n48 + 0
    print "goust", n49 + 0
    print "[bd]ar", n50 + 0
    print "giend", n51 + 0
    print "ham", n52 + 0
    print "hel", n53 + 0
    print "hit", n54 + 0
    print "t[aeiou]s", n55 + 0
    print "hos", n56 + 0
    print "hur", n57 + 0
    print "hain", n58 + 0
    print "haist", n59 + 0
    print "v[aeo][0-9lnr]", n60 + 0
    print "heand", n61 + 0
    print "houm", n62 + 0
    print "hiel", n63 + 0
    print "kat", n64 + 0
    print "w[aeiou]l", n65 + 0
    print "kes", n66 + 0
    print "kir", n67 + 0
    print "kon", n68 + 0
    print "kost", n69 + 0
    print "z[aeo][0-9lnr]", n70 + 0
    print "kund", n71 + 0
    print "kaim", n72 + 0
    print "keal", n73 + 0
    print "kout", n74 + 0
    print "br[aeiou]nd", n75 + 0
    print "kies", n76 + 0
    print "lar", n77 + 0
    print "len", n78 + 0
    print "lest", n79 + 0
    print "[bd]east", n80 + 0
    print "lind", n81 + 0
    print "lom", n82 + 0
    print "lul", n83 + 0
    print "lait", n84 + 0
    print "st[aeiou]n", n85 + 0
    print "leas", n86 + 0
    print "lour", n87 + 0
    print "lien", n88 + 0
    print "liest", n89 + 0
    print "tr[aeo][0-9lnr]", n90 + 0
    print "mand", n91 + 0
    print "mem", n92 + 0
    print "mil", n93 + 0
    print "mot", n94 + 0
    print "sh[aeiou]s", n95 + 0
    print "mus", n96 + 0
    print "mair", n97 + 0
    print "mean", n98 + 0
    print "meast", n99 + 0
    print "th[aeo][0-9lnr]", n100 + 0
}
