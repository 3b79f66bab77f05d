#!/usr/bin/env bash
# Times the benchmark programs on orvik and on the AWKs found on this machine,
# after checking that all of them print the same bytes.
#
#   bench/run.sh [quick|full] [ORVIK_BINARY]
#
#   quick   ~20 MB of data, short loops (a few minutes)
#   full    ~200 MB of data, longer loops
#   ORVIK_BINARY  defaults to build/release/orvik, built (or rebuilt when older
#           than the sources) by the ./orvik wrapper
#
# Knobs (environment): BENCH_RUNS, BENCH_MAX_RUNS (timed runs per cell), BENCH_ROUNDS,
# BENCH_PROGS="sum fib", BENCH_PEERS="mawk gawk", BENCH_TIMEOUT, BENCH_SLOW,
# BENCH_JOBS, BENCH_MB, BENCH_DATA, BENCH_RESULTS, BENCH_NO_HYPERFINE=1,
# BENCH_LC_ALL. bench/README.md describes them.
#
# Exit status: 0 all cells ran and matched; 1 a cell failed, timed out or
# printed other bytes; 2 the run could not start.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

mode=${1:-quick}
case "$mode" in
  quick|full) ;;
  -h|--help|help) sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "run.sh: unknown mode '$mode' (quick or full)" >&2; exit 2 ;;
esac
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 2; }

bin=${2:-}
if [ -z "$bin" ]; then
  bin="$root/build/release/orvik"
  # The wrapper builds the Release binary when it is missing or stale; its
  # banner and build output are shown only when that fails.
  blog=$(mktemp)
  [ -x "$bin" ] || echo "run.sh: building $bin" >&2
  if ! "$root/orvik" 'BEGIN { }' </dev/null >/dev/null 2>"$blog" || [ ! -x "$bin" ]; then
    cat "$blog" >&2; rm -f "$blog"
    echo "run.sh: could not build $bin" >&2; exit 2
  fi
  rm -f "$blog"
elif [ ! -f "$bin" ] || [ ! -x "$bin" ]; then
  echo "run.sh: $bin is not an executable file" >&2; exit 2
fi

exec python3 "$here/runner.py" --mode "$mode" --orvik "$bin"
