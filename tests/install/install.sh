#!/usr/bin/env bash
# cmake --install of a build folder into a temporary DESTDIR: everything a user
# gets is there, the installed programs run and the manual page formats.
# Usage: install.sh BUILD_DIR SOURCE_DIR VERSION
build="$1" src="$2" version="$3"
. "$(dirname "$0")/common.sh"

prefix=/opt/orvik
if DESTDIR="$tmp/stage" cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  check_tree "$tmp/stage$prefix" "$src" "$version" "$build/user-tools.txt"
else
  fail "cmake --install: $(tail -n 5 "$tmp/install.log")"
fi
# Nothing lands outside the prefix.
extra="$(cd "$tmp/stage" && find . -mindepth 1 -maxdepth 2 ! -path "./opt" ! -path ".$prefix")"
[ -z "$extra" ] || fail "installed outside $prefix: $extra"

grep -q '^MIT License' "$src/LICENSE" && grep -q 'Copyright (c) [0-9]* the Orvik authors' "$src/LICENSE" ||
  fail "LICENSE is not the MIT licence of the Orvik authors"
grep -q "LICENSE" "$src/README.md" || fail "the README does not name the LICENSE file"
grep -qiF "version $version" "$src/README.md" || fail "the README does not show version $version"
finish
