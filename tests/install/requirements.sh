#!/usr/bin/env bash
# tests/setup.sh, which ./test runs first: a machine that has every need passes
# quietly; one that lacks some, when it cannot install (not root), stops at once
# naming each missing need and its package. The real list must parse.
# Usage: requirements.sh SOURCE_DIR
src="$1"
. "$(dirname "$0")/common.sh"
# A copy the ordinary user can reach: the source tree may sit below a folder
# only its owner can enter (a clone in /root).
setup="$tmp/setup.sh"

# As an ordinary user even when the tests run as root, so nothing is installed.
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}
chmod 755 "$tmp"
cp "$src/tests/setup.sh" "$setup"
chmod 755 "$setup"

printf '# only what every machine has\nsh  dash  the shell\n/nonexistent/x|/bin/sh  dash  a path with an alternative\n' >"$tmp/have.txt"
as_user "$setup" "$tmp/have.txt" >"$tmp/have.out" 2>&1 && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "a machine with every need: exit status $rc"
[ -s "$tmp/have.out" ] && fail "a machine with every need: output $(head -n 3 "$tmp/have.out")"

cat >"$tmp/lack.txt" <<'LIST'
sh                              dash             the shell
orvik-no-such-command           orvik-fake-one   the first check
/nonexistent/a|/nonexistent/b   orvik-fake-two   the second check
orvik-no-such-command-either    orvik-fake-one   the third check
LIST
as_user "$setup" "$tmp/lack.txt" >"$tmp/lack.out" 2>"$tmp/lack.err" && rc=0 || rc=$?
[ "$rc" = 2 ] || fail "a machine that lacks needs: exit status $rc, not 2"
for want in "orvik-no-such-command: Debian package orvik-fake-one, for the first check" \
            "/nonexistent/a|/nonexistent/b: Debian package orvik-fake-two, for the second check" \
            "orvik-no-such-command-either: Debian package orvik-fake-one, for the third check" \
            "install with: apt-get install orvik-fake-one orvik-fake-two"; do
  grep -qxF "  $want" "$tmp/lack.err" || grep -qxF "$want" "$tmp/lack.err" ||
    fail "a machine that lacks needs: no line '$want' in: $(cat "$tmp/lack.err")"
done
grep -q 'dash' "$tmp/lack.err" && fail "a present need is named as missing: $(cat "$tmp/lack.err")"

# Every line of the real list: a check, a package and what needs it.
bad="$(grep -v '^#' "$src/tests/requirements.txt" | awk 'NF > 0 && NF < 3')"
[ -z "$bad" ] || fail "lines of tests/requirements.txt without a package or a use: $bad"
finish
