#!/bin/sh
# Runs every file given through run_fuzz in one process (so each input starts
# from the state the one before it left) and through the real binary in a
# process of its own, and compares what they print. A difference means the
# target's reset between inputs missed something.
# Usage: compare_run.sh RUN_FUZZ ORVIK FILE...
set -e
fuzz=$1; orvik=$2; shift 2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
ORVIK_RUN_FUZZ_DUMP=$tmp "$fuzz" >/dev/null 2>&1
n=$(ls "$tmp"/*.ov | wc -l)
for f in "$@"; do
    k=$(od -An -tu1 -N1 "$f" | tr -d ' ')
    tail -c +2 "$f" > "$tmp/in"
    (cd "$tmp" && "$orvik" -f "$((k % n)).ov" in 2>/dev/null) || true
    echo "=== end of input"
done > "$tmp/want"
ORVIK_RUN_FUZZ_STDOUT=1 ASAN_OPTIONS=detect_leaks=0 "$fuzz" -detect_leaks=0 "$@" 2>/dev/null > "$tmp/got"
if cmp -s "$tmp/want" "$tmp/got"; then
    echo "same output for $# inputs"
else
    diff -a "$tmp/want" "$tmp/got" | head -40
    exit 1
fi
