# Shared by the install, package and wrapper checks: a temporary folder that
# is removed on exit, failure reporting, and the checks of an installed tree.
set -eu
tmp="$(mktemp -d "${TMPDIR:-/tmp}/orvik-install-test.XXXXXX")"
cleanups="rm -rf '$tmp'"
trap 'eval "$cleanups"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  [ "$failures" -eq 0 ] && exit 0
  echo "$failures problems"
  exit 1
}

# expect_output WHAT WANT COMMAND...: COMMAND must exit 0 and print exactly WANT.
expect_output() {
  local what="$1" want="$2" got rc
  shift 2
  got="$("$@" 2>"$tmp/stderr")" && rc=0 || rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "$what: exit status $rc from $*: $(tail -n 3 "$tmp/stderr")"
  elif [ "$got" != "$want" ]; then
    fail "$what: expected '$want', got '$got'"
  fi
}

# check_tree ROOT SOURCE VERSION TOOLS: an installed tree under ROOT (with bin/
# and share/) holds the programs (orvik, orvik-dump and each one named in the
# file TOOLS), the manual page, the docs and every example, and the programs work.
check_tree() {
  local root="$1" src="$2" version="$3" tools="$4" f
  local page="$root/share/man/man1/orvik.1" doc="$root/share/doc/orvik"
  [ -s "$tools" ] || fail "no list of user tools: $tools"
  for f in orvik orvik-dump $(cat "$tools" 2>/dev/null); do
    [ -f "$root/bin/$f" ] && [ -x "$root/bin/$f" ] || fail "not installed or not executable: $root/bin/$f"
  done
  for f in guide.md README.md LICENSE; do
    cmp -s "$src/$f" "$doc/$f" 2>/dev/null || cmp -s "$src/docs/$f" "$doc/$f" ||
      fail "not installed or differs from the source: $doc/$f"
  done
  diff -r "$src/examples" "$doc/examples" >"$tmp/examples.diff" 2>&1 ||
    fail "installed examples differ: $(head -n 5 "$tmp/examples.diff")"
  [ -x "$root/bin/orvik" ] || return 0

  # From another folder, through PATH, as a user runs it.
  mkdir -p "$tmp/work"
  expect_output "installed orvik" "installed 42" \
    env -C "$tmp/work" PATH="$root/bin:$PATH" orvik 'BEGIN { print "installed", 6 * 7; }'
  expect_output "orvik-dump --version" "orvik-dump $version" "$root/bin/orvik-dump" --version
  if (cd "$tmp/work" && "$root/bin/orvik" -Ww saved.ovi 'BEGIN { print "from the saved form"; }') \
       >/dev/null 2>&1; then
    "$root/bin/orvik-dump" "$tmp/work/saved.ovi" >"$tmp/dump.txt" 2>&1 ||
      fail "orvik-dump of a saved form: $(tail -n 3 "$tmp/dump.txt")"
    grep -qF '"from the saved form"' "$tmp/dump.txt" ||
      fail "orvik-dump does not list the string constant: $(head -n 5 "$tmp/dump.txt")"
  else
    fail "installed orvik -Ww did not write a saved form"
  fi
  # orvik-lint from the tree warns about a POSIX habit, with its page and the Vim files beside it.
  if [ -x "$root/bin/orvik-lint" ]; then
    got="$("$root/bin/orvik-lint" '{ if ($1 ~ /x/) print; }' 2>&1)" && rc=0 || rc=$?
    [ "$rc" = 1 ] && printf '%s\n' "$got" | grep -q '^command-line:1: warning: ' ||
      fail "installed orvik-lint gave status $rc and: $got"
  fi
  for f in share/man/man1/orvik-lint.1 share/man/man1/orvik-dump.1 share/vim/vimfiles/syntax/orvik.vim share/vim/vimfiles/ftdetect/orvik.vim; do
    [ -s "$root/$f" ] || fail "not installed: $root/$f"
  done
  # The installed examples run as shipped with the installed binary.
  python3 "$src/tests/examples/run_examples.py" --orvik "$root/bin/orvik" "$doc/examples" \
    >"$tmp/examples.txt" 2>&1 || fail "installed examples: $(grep -v passed "$tmp/examples.txt" | head -n 10)"

  # The page formats without a warning and is the orvik page.
  if LC_ALL=C MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err"; then
    [ -s "$tmp/man.err" ] && fail "man -l $page warns: $(head -n 5 "$tmp/man.err")"
    grep -q '^ *orvik - interpreter for an extended AWK dialect' "$tmp/man.txt" ||
      fail "man -l $page: no NAME line for orvik"
  else
    fail "man -l $page failed: $(head -n 5 "$tmp/man.err")"
  fi
}
