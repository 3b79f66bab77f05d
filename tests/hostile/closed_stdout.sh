#!/bin/sh
# Runs orvik with standard output closed: the lost output must be reported as
# error 2050 on standard error with status 2, never a silent status 0.
# Usage: closed_stdout.sh PATH_TO_ORVIK
orvik="$1"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail=0

check() {  # name, expected status, expected message, then the arguments
    name=$1; want=$2; msg=$3; shift 3
    "$orvik" "$@" >&- 2>"$tmp/err"
    got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: status $got, expected $want"; fail=1
    fi
    if ! grep -qxF "$msg" "$tmp/err"; then
        echo "FAIL $name: no line '$msg' on standard error:"; cat "$tmp/err"; fail=1
    fi
}

check "print" 2 "Error (2050): Unable To Write File: stdout" 'BEGIN { print "lost"; }'
check "large printf" 2 "Error (2050): Unable To Write File: stdout" \
    'BEGIN { printf("%s", copies("x", 1000000)); }'
check "print in END after input" 2 "Error (2050): Unable To Write File: stdout" \
    '{ n++; } END { print n; }' /dev/null

# Nothing written: closed standard output is no error.
"$orvik" 'BEGIN { x = 1; }' >&- 2>"$tmp/err"
got=$?
if [ "$got" != 0 ]; then echo "FAIL silent run: status $got"; cat "$tmp/err"; fail=1; fi

[ "$fail" = 0 ] && echo "closed_stdout: all passed"
exit $fail
