#!/usr/bin/env bash
# cpack on a build folder: the Debian package has the right control fields and
# only the dependencies its binaries need, and both it and the .tar.gz hold
# a complete working tree. Usage: package.sh BUILD_DIR SOURCE_DIR VERSION
build="$1" src="$2" version="$3"
. "$(dirname "$0")/common.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  fail "cpack: $(grep -v '^CPack: ' "$tmp/cpack.log" | tail -n 12)"
  finish
fi
arch="$(dpkg --print-architecture)"
deb="$tmp/out/orvik_${version}_$arch.deb"
tgzs=("$tmp"/out/orvik-"$version"-*.tar.gz)
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$tmp/out")"
[ "${#tgzs[@]}" -eq 1 ] && [ -f "${tgzs[0]}" ] || fail "not one orvik-$version-*.tar.gz in: $(ls "$tmp/out")"

if [ -f "$deb" ]; then
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = orvik ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), not $arch"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer not 'Name <address>': $(field Maintainer)"
  description="$(field Description)"
  [ "$(head -n 1 <<<"$description")" = "interpreter for an extended AWK dialect" ] ||
    fail "Description summary: $(head -n 1 <<<"$description")"
  [ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text: $description"

  dpkg-deb -x "$deb" "$tmp/deb"
  # A binary that names no shared library needs no package; a dynamic one
  # needs at least the C library's.
  needed="$(for f in "$tmp"/deb/usr/bin/*; do readelf -d "$f" | grep NEEDED || true; done)"
  depends="$(field Depends)"
  if [ -z "$needed" ]; then
    [ -z "$depends" ] || fail "static binaries, yet Depends: $depends"
  else
    grep -q 'libc6' <<<"$depends" || fail "dynamic binaries, yet Depends lacks libc6: '$depends'"
  fi
  check_tree "$tmp/deb/usr" "$src" "$version" "$build/user-tools.txt"
fi

if [ -f "${tgzs[0]}" ]; then
  mkdir "$tmp/tgz"
  tar -xzf "${tgzs[0]}" -C "$tmp/tgz"
  top="$(basename "${tgzs[0]}" .tar.gz)"
  [ "$(ls "$tmp/tgz")" = "$top" ] || fail "the .tar.gz does not unpack into one folder $top: $(ls "$tmp/tgz")"
  check_tree "$tmp/tgz/$top" "$src" "$version" "$build/user-tools.txt"
fi
finish
