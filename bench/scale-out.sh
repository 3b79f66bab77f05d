#!/usr/bin/env bash
# Measures the map/reduce recipe of examples/parallel-sum in records per
# second: one core, GNU parallel --pipepart on local cores, and parallel -S
# over the two loopback SSH hosts of the scale-out test. Prints a Markdown
# table; checks that every way gives the same bytes as mawk.
# Usage: bench/scale-out.sh [LINES] [ORVIK]   (root: the hosts need sshd)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lines="${1:-25000000}"
orvik="$(readlink -f "${2:-$here/build/release/orvik}")"
[ -x "$orvik" ] || "$here/orvik" 'BEGIN { }' 2>/dev/null
. "$here/tests/scale/ssh_hosts.sh"
require_test_hosts scale-out
start_test_hosts
cores="$(nproc)"
half=$(( cores / 2 > 0 ? cores / 2 : 1 ))
cd "$tmp"
cp "$here"/examples/parallel-sum/{gen,map,reduce}.ov .
cp "$orvik" orvik
./orvik -v lines="$lines" -f gen.ov > data.txt 2>/dev/null
size_mb=$(( $(stat -c %s data.txt) / 1000000 ))

mawk_one() { mawk -f "$here/tests/scale/sums.awk" data.txt | LC_ALL=C sort; }
mawk_one > mawk.out

rows=()
labels=()
measure() {  # LABEL COMMAND...
  local label="$1"; shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > out.txt
  t1=$(date +%s.%N)
  if ! cmp -s out.txt mawk.out; then
    echo "scale-out: $label differs from mawk" >&2; diff mawk.out out.txt >&2 || true; exit 1
  fi
  rows+=("$(python3 -c 'import sys; n, a, b = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]); print(f"{b - a:.2f} | {n / (b - a) / 1e6:.2f}")' "$lines" "$t0" "$t1")")
  labels+=("$label")
}
one_core() { ./orvik -f map.ov data.txt 2>/dev/null | ./orvik -f reduce.ov 2>/dev/null; }
local_cores() {
  parallel --will-cite --pipepart -a data.txt --block 32M -j "$cores" './orvik -f map.ov 2>/dev/null' |
    LC_ALL=C sort | ./orvik -f reduce.ov 2>/dev/null
}
two_hosts() {
  parallel --will-cite -S "$half/hosta,$half/hostb" --workdir "$tmp/remote" \
      --basefile orvik --basefile map.ov --cleanup \
      --pipepart -a data.txt --block 32M './orvik -f map.ov 2>/dev/null' |
    LC_ALL=C sort | ./orvik -f reduce.ov 2>/dev/null
}
measure "orvik, one core" one_core
measure "orvik, $cores local cores (--pipepart -j $cores)" local_cores
measure "orvik, two loopback SSH hosts ($half jobs each)" two_hosts
measure "mawk, one core (reference)" mawk_one

echo "$lines records, $size_mb MB, $(date -u +%Y-%m-%d), $(nproc) cores"
echo
echo "| run | seconds | million records/s |"
echo "|---|---|---|"
for i in "${!rows[@]}"; do echo "| ${labels[$i]} | ${rows[$i]} |"; done
