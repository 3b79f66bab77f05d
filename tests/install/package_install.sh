#!/usr/bin/env bash
# Installs the Debian package into this machine with dpkg -i, runs orvik,
# orvik-dump and `man orvik` from PATH, then removes it with dpkg -r (also when
# a check fails). Needs root. Usage: package_install.sh BUILD_DIR VERSION
build="$1" version="$2"
. "$(dirname "$0")/common.sh"

if [ "$(id -u)" != 0 ]; then
  echo "not run: dpkg -i needs root (run ./test as root)"
  exit 77
fi
# Other trees on this machine run the same test: one at a time.
exec 8>>/var/lock/orvik-package-test.lock
flock -w 900 8 || { fail "another package test held the lock for 15 minutes"; finish; }

installed() { dpkg-query -W -f='${Status}' orvik 2>/dev/null | grep -q 'ok installed'; }
if installed; then
  fail "an orvik package is installed on this machine already; this test would replace it (dpkg -r orvik first)"
  finish
fi
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  fail "cpack: $(grep -v '^CPack: ' "$tmp/cpack.log" | tail -n 12)"
  finish
fi
deb=("$tmp"/out/orvik_"$version"_*.deb)

cleanups="dpkg -r orvik >/dev/null 2>&1 || true; $cleanups"
if ! dpkg -i "${deb[0]}" >"$tmp/dpkg.log" 2>&1; then
  fail "dpkg -i: $(tail -n 5 "$tmp/dpkg.log")"
  finish
fi
[ "$(command -v orvik)" = /usr/bin/orvik ] || fail "orvik on PATH is '$(command -v orvik)', not /usr/bin/orvik"
mkdir "$tmp/work"
expect_output "orvik from PATH" "from the package" \
  env -C "$tmp/work" orvik 'BEGIN { print "from the", "package"; }'
expect_output "orvik-dump from PATH" "orvik-dump $version" orvik-dump --version
expect_output "man -w orvik" /usr/share/man/man1/orvik.1 man -w orvik
LC_ALL=C MANWIDTH=80 MANPAGER=cat man orvik >"$tmp/man.txt" 2>&1 || fail "man orvik: $(head -n 5 "$tmp/man.txt")"
grep -q '^ *orvik - interpreter for an extended AWK dialect' "$tmp/man.txt" || fail "man orvik: not the orvik page"

if dpkg -r orvik >"$tmp/dpkg.log" 2>&1; then
  ! installed || fail "dpkg -r left the package installed"
  for f in /usr/bin/orvik /usr/bin/orvik-dump /usr/share/man/man1/orvik.1 /usr/share/doc/orvik; do
    [ ! -e "$f" ] || fail "dpkg -r left $f"
  done
else
  fail "dpkg -r: $(tail -n 5 "$tmp/dpkg.log")"
fi
finish
