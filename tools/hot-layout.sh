#!/usr/bin/env bash
# Rewrites src/driver/hot-text.ld, the list of the code and read-only data that
# typical runs use (see tools/hot-sections.py for why). Run it from anywhere
# after larger changes; it needs valgrind and python3 and takes a minute or two.
#
# Steps: build the binary without the list but with one section per function
# and object, and a link map; profile the benchmark programs (on a small
# generated input) and the examples: executed code with callgrind, touched
# data with lackey on a shorter input; turn the profiles into the list.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$root/build/layout"
mkdir -p "$work/prof"
rm -f "$work/prof/"*
cmake -S "$root" -B "$work" -DCMAKE_BUILD_TYPE=Release -DORVIK_TESTS=OFF -DORVIK_HOT_TEXT=OFF \
      "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections" \
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map=$work/orvik.map" >/dev/null
cmake --build "$work" -j"$(nproc)" --target orvik >/dev/null
bin="$work/orvik"

data="$work/data"
[ -f "$data/lines.txt" ] || python3 "$root/bench/gen.py" --mb 1 --csv-mb 1 --out "$data" >/dev/null
head -n 300 "$data/lines.txt" >"$work/short.txt"
head -n 300 "$data/lines.csv" >"$work/short.csv"

code() { local name=$1; shift; valgrind --tool=callgrind --dump-instr=yes --compress-pos=no \
             --callgrind-out-file="$work/prof/$name.cg" "$@" </dev/null >/dev/null 2>&1; }
touched() { local name=$1; shift; valgrind --tool=lackey --trace-mem=yes \
             --log-file="$work/prof/$name.lk" "$@" </dev/null >/dev/null 2>&1; }

progs="$root/bench/progs"
for p in empty sum regex wordfreq rewrite printf gsub split patterns strings getline fgetline; do
    code "$p" "$bin" -f "$progs/$p.orvik" "$data/lines.txt" &
    touched "$p" "$bin" -f "$progs/$p.orvik" "$work/short.txt" &
done
csv='{ n += NF; s += $3 } END { print n, s }'
code csv "$bin" -F, "$csv" "$data/lines.csv" &
touched csv "$bin" -F, "$csv" "$work/short.csv" &
code compute "$bin" -v N=20000 -f "$progs/compute.orvik" &
touched compute "$bin" -v N=300 -f "$progs/compute.orvik" &
code fib "$bin" -v N=15 -f "$progs/fib.orvik" &
touched fib "$bin" -v N=8 -f "$progs/fib.orvik" &
wait
for d in "$root"/examples/*/; do
    [ -f "$d/args" ] || continue
    n=ex-$(basename "$d")
    read -r -a args <"$d/args"
    (cd "$d" && code "$n" "$bin" "${args[@]}") &
    (cd "$d" && touched "$n" "$bin" "${args[@]}") &
done
wait
python3 "$root/tools/hot-sections.py" "$work/orvik.map" "$work/prof/"*.cg "$work/prof/"*.lk \
    >"$root/src/driver/hot-text.ld"
rm -f "$work/prof/"*.lk   # large
echo "wrote src/driver/hot-text.ld ($(grep -c '^    \*' "$root/src/driver/hot-text.ld") entries)"
