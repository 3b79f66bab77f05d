#!/bin/sh
# Makes the seed corpora of the fuzz targets in DIR/corpus/<target>: the
# example Utilities and the one-line Utilities of the case tables for the
# compiler, their -Ww images for the reader, and a few expressions with texts.
# Usage: make_seeds.sh DIR [ORVIK]  (ORVIK defaults to build/fuzz-rel/orvik)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
out=$1
orvik=${2:-$root/build/fuzz-rel/orvik}
c=$out/corpus/compile; r=$out/corpus/regex; i=$out/corpus/iform
mkdir -p "$c" "$r" "$i"

n=0
for f in "$root"/examples/*/*.ov; do n=$((n + 1)); cp "$f" "$c/example_$n"; done
# "| UTILITY ==> EXPECTED" rows of the case tables.
grep -h '^| ' "$root"/tests/e2e/*.cases | sed 's/^| //; s/ ==> .*$//' | head -400 |
    while IFS= read -r line; do n=$((n + 1)); printf '%s\n' "$line" > "$c/row_$n"; done

if [ -x "$orvik" ]; then
    tmp=$(mktemp -d)
    for f in "$c"/*; do
        b=$(basename "$f")
        (cd "$tmp" && "$orvik" -Ww "$i/$b.bin" -f "$f" </dev/null >/dev/null 2>&1) || rm -f "$i/$b.bin"
    done
    rm -rf "$tmp"
else
    echo "no $orvik: the iform corpus starts empty" >&2
fi

# Flag byte (1 longest, 2 ignore case, 4 groups, 8 expansion), expressions, NUL, subject.
seed() { printf "$2" > "$r/$1"; }
seed plain    '\001abc\000xxabcabc'
seed alt      '\017(a|b)*a(a|b)(a|b)(a|b)\000abbabababbbaab'
seed class    '\003[^a-c]+x|[bc]y\000by AxQx'
seed anchors  '\001^a.*$\nb$\000a\nb\nab'
seed named    '\011{d}-{w}\000x12-abc'
seed interval '\011a{2,3}b{n}\000aaabb aab'
seed list     '\001cat\ndog\nbird\000hotdog catbird'
seed escapes  '\003\\\\t\\.\\[x\\]\000a\t.[x]'
seed stop     '\005(ab)@c|a(b(c))\000abcabc'

# Selector byte (picks the Utility of run_fuzz and its input buffer size),
# then the input: each sample text under every Utility and buffer size.
u=$out/corpus/run; mkdir -p "$u"
k=0
while [ $k -lt 56 ]; do
    sel=$(printf '\\%03o' $k)
    printf "${sel}a b c d e f\nx,y;z\tq 1 2 3\n\nstart 12 abc\na=b\nstop a17 bxc\n123\n" > "$u/lines_$k"
    printf "${sel}one;two||three\n\n\npara two\nline\n\nb c a17 x%%5d\n" > "$u/seps_$k"
    printf "${sel}3.5 word 255 65 12 3 1e3 8 x\n-1 ab{ ff Z -5 -2 0 0\n" > "$u/nums_$k"
    printf "${sel}a(b|c)* abcbc _d xaz\n[x ab abba + 2 9\n" > "$u/regex_$k"
    printf "${sel}2 3 18446744073709551615 1\nabcdefghij\nxy\n\nklmnopqrstuvwxyz\n" > "$u/widths_$k"
    printf "${sel}[,:]+ ;|\\n 0 1\na,b::c;d|e\nf,g\n" > "$u/setup_$k"
    k=$((k + 1))
done
