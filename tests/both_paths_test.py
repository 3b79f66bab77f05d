#!/usr/bin/env python3
"""Checks that the runners' --both-paths comparison fails a case whose two
runs differ, and shows both runs: a stand-in binary prints one thing on the
normal path and another with ORVIK_REFERENCE=1."""

import os
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = "Orvik\nUtility Creation Program\nVersion 6.01 05-01-94\tLast Update: Mar 17 1995\n"

STAND_IN = f"""#!/bin/sh
printf '{BANNER.replace(chr(10), chr(92) + 'n').replace(chr(9), chr(92) + 't')}' >&2
if [ "$ORVIK_REFERENCE" = 1 ]; then echo general-path; else echo fast-path; fi
"""


def run(args):
    p = subprocess.run([sys.executable] + args, capture_output=True, text=True)
    return p.returncode, p.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        fake = os.path.join(tmp, "orvik")
        with open(fake, "w") as f:
            f.write(STAND_IN)
        os.chmod(fake, stat.S_IRWXU)
        cases = os.path.join(tmp, "one.cases")
        with open(cases, "w") as f:
            f.write("=== a case\n$ orvik 'BEGIN { }'\n>>> stdout\nfast-path\n\n"
                    "=== table: rows\n| BEGIN { } ==> fast-path\n")
        runner = os.path.join(HERE, "e2e", "run_cases.py")
        rc, out = run([runner, "--orvik", fake, cases])
        if rc != 0:
            failures.append(f"one path: expected a pass, got status {rc}:\n{out}")
        rc, out = run([runner, "--both-paths", "--orvik", fake, cases])
        if rc != 1 or "0 passed, 2 failed" not in out:
            failures.append(f"both paths: expected both cases to fail, got status {rc}:\n{out}")
        for want in ("differs between the paths", "--- normal\n  fast-path",
                     "--- reference (ORVIK_REFERENCE=1)\n  general-path"):
            if want not in out:
                failures.append(f"both paths: the report lacks {want!r}:\n{out}")
    for f in failures:
        print("FAIL " + f)
    print(f"{'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
