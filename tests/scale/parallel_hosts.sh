#!/usr/bin/env bash
# Runs the map/reduce recipe with GNU parallel across two SSH "hosts" of its
# own (sshd on 127.0.0.2 and 127.0.0.3 with keys made for the run), shipping
# the orvik binary and the Utilities with --basefile, and checks the result
# against a one-machine run and against mawk. Nothing of the machine's own ssh
# set-up is used or changed; everything started is stopped at the end.
# Usage: parallel_hosts.sh ORVIK EXAMPLE_DIR
set -euo pipefail
orvik="$1"
example="$2"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/ssh_hosts.sh"
require_test_hosts parallel_hosts
start_test_hosts

work="$tmp/work"
mkdir "$work"
cp "$example/gen.ov" "$example/map.ov" "$example/reduce.ov" "$work/"
cp "$orvik" "$work/orvik"
cd "$work"
./orvik -v lines=200000 -f gen.ov > data.txt 2>/dev/null

# The recipe: the commands the guide shows, with the test's own ssh config.
parallel --will-cite -S 1/hosta,1/hostb --workdir "$tmp/remote" \
    --basefile orvik --basefile map.ov --cleanup --joblog "$tmp/jobs" \
    --pipepart -a data.txt --block 64k \
    './orvik -f map.ov 2>/dev/null' |
  LC_ALL=C sort | ./orvik -f reduce.ov > hosts.out 2>/dev/null

./orvik -f map.ov data.txt 2>/dev/null | ./orvik -f reduce.ov > local.out 2>/dev/null
mawk -f "$here/sums.awk" data.txt |
  LC_ALL=C sort > mawk.out

status=0
if ! cmp -s hosts.out local.out; then
  echo "parallel_hosts: the two-host result differs from the one-machine run" >&2
  diff local.out hosts.out >&2 || true
  status=1
fi
if ! cmp -s local.out mawk.out; then
  echo "parallel_hosts: orvik's result differs from mawk's" >&2
  diff mawk.out local.out >&2 || true
  status=1
fi
if [ "$(wc -l < local.out)" != 5 ]; then
  echo "parallel_hosts: expected 5 cities, got:" >&2
  cat local.out >&2
  status=1
fi
# Both hosts must have run blocks, or the test proves nothing about shipping.
for name in hosta hostb; do
  if ! awk -F'\t' -v h="$name" 'NR > 1 && $2 == h && $7 == 0 { found = 1 } END { exit !found }' "$tmp/jobs"; then
    echo "parallel_hosts: no successful job ran on $name" >&2
    cat "$tmp/jobs" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "parallel_hosts: $(wc -l < data.txt) records over two hosts agree with one machine and mawk"
exit $status
