#!/usr/bin/env bash
# The ./orvik wrapper: through a symlink and from another folder it runs the
# build it keeps up to date, passing arguments, input and exit status, and
# says nothing when nothing needs building. Its building is checked on a tiny
# stand-in tree, so the real build is never redone here.
# Usage: wrapper.sh SOURCE_DIR BUILD_DIR (the build folder ctest runs in)
src="$1" build="$2"
. "$(dirname "$0")/common.sh"

mkdir -p "$tmp/links" "$tmp/elsewhere"
ln -s "$src/orvik" "$tmp/links/orvik"
ln -s "$tmp/links/orvik" "$tmp/links/orvik-again"   # a link to the link
printf 'alpha\nbeta\n' >"$tmp/elsewhere/input.txt"

# run_both WHAT STATUS STDIN ARGS...: the wrapper through each link, run in
# another folder, gives the status and the standard output and error of the
# binary itself.
run_both() {
  local what="$1" want_status="$2" input="$3" link rc
  shift 3
  (cd "$tmp/elsewhere" && "$build/orvik" "$@" <"$input" >"$tmp/want.out" 2>"$tmp/want.err") && rc=0 || rc=$?
  [ "$rc" = "$want_status" ] || fail "$what: the binary itself exits $rc, not $want_status"
  for link in orvik orvik-again; do
    (cd "$tmp/elsewhere" && ORVIK_BUILD="$build" "$tmp/links/$link" "$@" <"$input" \
       >"$tmp/got.out" 2>"$tmp/got.err") && rc=0 || rc=$?
    [ "$rc" = "$want_status" ] || fail "$what via $link: exit status $rc, not $want_status"
    cmp -s "$tmp/want.out" "$tmp/got.out" ||
      fail "$what via $link: standard output '$(head -c 200 "$tmp/got.out")', not '$(head -c 200 "$tmp/want.out")'"
    cmp -s "$tmp/want.err" "$tmp/got.err" ||
      fail "$what via $link: standard error is not the binary's own: $(head -n 8 "$tmp/got.err")"
  done
}
run_both "a file relative to the caller" 0 /dev/null '{ print FILENAME, NR, $0; }' input.txt
run_both "standard input" 0 "$tmp/elsewhere/input.txt" '{ print NR ": " $0; }'
run_both "exit status" 3 /dev/null 'BEGIN { print "leaving"; exit 3; }'
run_both "arguments with spaces" 0 /dev/null 'BEGIN { print ARGV[1]; }' 'two  words'
[ -s "$tmp/want.out" ] || fail "the binary printed nothing for ARGV[1]"

# A stand-in tree with the wrapper and a one-file program named orvik.
tree="$tmp/tree"
mkdir -p "$tree/src"
cp "$src/orvik" "$tree/orvik"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(standin LANGUAGES CXX)
add_executable(orvik src/main.cpp)
CMAKE
standin() { printf '#include <cstdio>\nint main(int argc, char**) { std::printf("%s %%d\\n", argc - 1); }\n' "$1" >"$tree/src/main.cpp"; }
standin first
ln -s "$tree/orvik" "$tmp/links/standin"
# Three first runs at once: each gets its output, one of them builds.
for i in 1 2 3; do
  (cd "$tmp/elsewhere" && ORVIK_JOBS=2 "$tmp/links/standin" a b >"$tmp/first$i.out" 2>"$tmp/first$i.err") &
done
wait
for i in 1 2 3; do
  [ "$(cat "$tmp/first$i.out")" = "first 2" ] || fail "first run $i printed '$(cat "$tmp/first$i.out")': $(tail -n 5 "$tmp/first$i.err")"
done
links="$(cat "$tmp"/first?.err | grep -c 'Linking CXX executable' || true)"
[ "$links" = 1 ] || fail "three first runs at once linked the program $links times"

expect_output "a run with nothing to build" "first 1" "$tmp/links/standin" x
[ -s "$tmp/stderr" ] && fail "a run with nothing to build wrote to standard error: $(head -n 5 "$tmp/stderr")"

# File times tick coarsely (a few ms): an edit in the same tick as the build
# would look as old as the binary.
sleep 0.1
standin changed
expect_output "a run after a source changed" "changed 0" "$tmp/links/standin"
grep -q 'Linking CXX executable' "$tmp/stderr" || fail "the rebuild after a change showed no build output"

# A CMake file newer than the binary that needs no new binary: quiet.
sleep 0.1
echo '# a comment' >>"$tree/CMakeLists.txt"
expect_output "a run after a CMake file changed nothing" "changed 1" "$tmp/links/standin" y
[ -s "$tmp/stderr" ] && fail "a run after a CMake file changed nothing wrote to standard error: $(head -n 5 "$tmp/stderr")"

sleep 0.1
echo 'this is not C++' >"$tree/src/main.cpp"
"$tmp/links/standin" >"$tmp/broken.out" 2>"$tmp/broken.err" && rc=0 || rc=$?
[ "$rc" = 127 ] || fail "a failed build exits $rc, not 127"
[ -s "$tmp/broken.out" ] && fail "a failed build still ran the old program: $(cat "$tmp/broken.out")"
[ "$(tail -n 1 "$tmp/broken.err")" = "orvik: build failed" ] ||
  fail "a failed build ends with '$(tail -n 1 "$tmp/broken.err")', not 'orvik: build failed'"
finish
