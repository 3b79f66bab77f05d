#!/usr/bin/env python3
"""Checks the random-program harness itself: run against an Orvik whose
output is altered on purpose, it must report a difference, reduced to a few
lines that still show it. Without this, a broken oracle would pass quietly."""

import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def main():
    orvik = sys.argv[sys.argv.index("--orvik") + 1]
    with tempfile.TemporaryDirectory(prefix="orvik-selftest-") as tmp:
        wrong = os.path.join(tmp, "orvik")
        # Every digit 3 the program prints becomes a 4; the status passes through.
        with open(wrong, "w") as f:
            f.write('#!/bin/bash\n"%s" "$@" | sed s/3/4/g\nexit ${PIPESTATUS[0]}\n' % orvik)
        os.chmod(wrong, 0o755)
        p = subprocess.run([sys.executable, os.path.join(here, "run_random.py"), "--orvik", wrong,
                            "--seeds", "1:400", "--max-faults", "1"], stdout=subprocess.PIPE, text=True)
    out = p.stdout
    problems = []
    if p.returncode != 1 or "DIFFERENCE seed" not in out or "oracle awk" not in out:
        problems.append("the altered output was not reported as a difference with the AWKs")
    else:
        reduced = out.split("--- reduced Utility", 1)[1].split("--- as AWK:", 1)[0].strip().splitlines()[1:]
        if not reduced or len(reduced) > 6:
            problems.append("the difference was not reduced to a few lines: %d" % len(reduced))
    if problems:
        print("\n".join(problems) + "\n--- harness output:\n" + out)
        return 1
    print("ok: the harness reports and reduces a planted difference")
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
