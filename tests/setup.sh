#!/usr/bin/env bash
# Makes sure the machine has everything the tests need (tests/requirements.txt):
# as root where apt-get exists the missing Debian packages are installed, else
# the run stops at once and names exactly what to install. Usage: setup.sh [LIST]
set -euo pipefail
list="${1:-$(dirname -- "$(readlink -f -- "${BASH_SOURCE[0]}")")/requirements.txt}"

have() {
  local alt alts
  IFS='|' read -ra alts <<<"$1"
  for alt in "${alts[@]}"; do
    case $alt in
      /*) [ -e "$alt" ] && return 0 ;;
      *) command -v "$alt" >/dev/null 2>&1 && return 0 ;;
    esac
  done
  return 1
}

# Prints "check<TAB>package<TAB>needed by" for every need the machine lacks.
missing() {
  local check pkg why
  while read -r check pkg why; do
    case $check in '' | '#'*) continue ;; esac
    have "$check" || printf '%s\t%s\t%s\n' "$check" "$pkg" "$why"
  done <"$list"
}

lacking="$(missing)"
[ -z "$lacking" ] && exit 0
packages=($(cut -f2 <<<"$lacking" | sort -u))

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "== installing what the tests need: ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Other work on the machine may hold the package lock for a while.
  apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update >/dev/null
  "${apt[@]}" install -y --no-install-recommends "${packages[@]}" >/dev/null
  lacking="$(missing)"
  [ -z "$lacking" ] && exit 0
  echo "./test: still missing after apt-get install:" >&2
else
  echo "./test: this machine lacks what the tests need (run ./test as root with apt-get to install it):" >&2
fi
while IFS=$'\t' read -r check pkg why; do
  echo "  $check: Debian package $pkg, for $why" >&2
done <<<"$lacking"
echo "install with: apt-get install ${packages[*]}" >&2
exit 2
