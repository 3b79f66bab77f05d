#!/bin/sh
# Gives orvik files it may not read (mode 000) as input, as a Utility file and
# to fgetline: each is error 2000 with status 2. Permissions do not stop root,
# so as root the runs drop to an unprivileged user with setpriv (the test is
# skipped, and says so, when that is not possible).
# Usage: unreadable_input.sh PATH_TO_ORVIK
orvik="$1"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
cp "$orvik" "$tmp/orvik" && chmod 755 "$tmp/orvik" || exit 1
cd "$tmp" || exit 1
printf 'secret\n' > data.txt
printf 'BEGIN { print "ran"; }\n' > prog.ov
chmod 000 data.txt prog.ov

run=""
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1 ||
       ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
        echo "unreadable_input: skipped (root, and no way to drop to an unprivileged user)"
        exit 0
    fi
    run="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
fail=0

check() {  # name, expected message, then the arguments
    name=$1; msg=$2; shift 2
    $run ./orvik "$@" >out.txt 2>err.txt
    got=$?
    if [ "$got" != 2 ]; then echo "FAIL $name: status $got, expected 2"; fail=1; fi
    if ! grep -qxF "$msg" err.txt; then
        echo "FAIL $name: no line '$msg' on standard error:"; cat err.txt; fail=1
    fi
    if grep -q secret out.txt; then echo "FAIL $name: the file was read"; fail=1; fi
}

check "input file" "Error (2000): File Not Found: data.txt" '{ print; }' data.txt
check "utility file" "Error (2000): File Not Found: prog.ov" -f prog.ov
check "fgetline" "Error (2000): File Not Found: data.txt" \
    'BEGIN { fgetline("data.txt", x); print x; }'

[ "$fail" = 0 ] && echo "unreadable_input: all passed"
exit $fail
