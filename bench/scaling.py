#!/usr/bin/env python3
"""Scaling study: how the cost of a piece of work grows with its size, on orvik and
on the AWKs found here (mawk, gawk), each size run on all of them in one go.

  bench/scaling.py [--orvik BINARY] [--only NAME] [--out FILE.md]

For each study, each size and each implementation: wall time and peak memory of one
run (GNU time gives the memory), and the output compared with mawk's (or the first
peer's). The growth column is the slope of log(time) against log(size) between the
smallest and the largest size that took 10 ms or more (1 is linear, 2 quadratic; `flat`
when fewer than two sizes did, as when the cost stays near the start-up cost). Prints a
Markdown table, also written to bench/results/scaling-DATE.md unless --out names
another file.
"""

import argparse
import datetime
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FLOOR = 0.01  # seconds: below this a time is start-up, not work


def words(n, seed=5):
    rnd = random.Random(seed)
    seen, out = set(), []
    while len(out) < n:
        w = "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(4, 9)))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def lines_file(d, count, seed=7):
    path = os.path.join(d, "lines-%d.txt" % count)
    if not os.path.exists(path):
        vocab = words(20000, seed)
        rnd = random.Random(seed)
        with open(path, "w") as f:
            for _ in range(count):
                f.write(" ".join(rnd.choice(vocab) + rnd.choice(["", "x", "zq"]) for _ in range(6)) + "\n")
    return path


def wide_file(d, fields):
    path = os.path.join(d, "wide-%d.txt" % fields)
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(" ".join(str(i) for i in range(fields)) + "\n")
    return path


def alternation_file(d, n, orvik, variable):
    """A program file testing every record against n words joined with |."""
    alt = "|".join(words(n))
    name = "alt-%s-%d.%s" % ("var" if variable else "const", n, "orvik" if orvik else "awk")
    path = os.path.join(d, name)
    if variable:
        text = 'BEGIN { pat = "%s"; } $0 %s pat { n++; } END { print n + 0; }\n' % (alt, "~~" if orvik else "~")
    else:
        text = "/%s/ { n++; } END { print n + 0; }\n" % alt
    with open(path, "w") as f:
        f.write(text)
    return path


# Each study: name, what grows, sizes, and a function (dir, size, is_orvik) -> argv tail.
def study_dynamic(d, n, orvik):
    op = "~~" if orvik else "~"
    return ['BEGIN { pat = "ab[cd]"; } $0 %s pat { n++; } END { print n + 0; }' % op, lines_file(d, n)]


def study_alt_const(d, n, orvik):
    return ["-f", alternation_file(d, n, orvik, False), lines_file(d, 20000)]


def study_alt_var(d, n, orvik):
    return ["-f", alternation_file(d, n, orvik, True), lines_file(d, 20000)]


def study_fields(d, n, orvik):
    return ['{ for (i = 1; i <= NF; i++) $i = "x"; print length($0); }', wide_file(d, n)]


def study_concat(d, n, orvik):
    return ['BEGIN { for (i = 0; i < %d; i++) s = s "x"; print length(s); }' % n]


STUDIES = [
    ("dynamic-regex", "records, `$0 ~ pat` with pat a fixed string", [10000, 100000, 1000000], study_dynamic),
    ("alternation-constant", "words in /w1|w2|.../, 20,000 records", [100, 1000, 2000, 3000, 10000], study_alt_const),
    ("alternation-variable", "words in a variable used as pattern, 20,000 records", [100, 1000, 3000, 10000], study_alt_var),
    ("field-assignment", "fields of one record, each assigned", [10, 1000, 10000, 100000], study_fields),
    ("concatenation", "appends `s = s \"x\"`", [10000, 100000, 400000], study_concat),
]


def run(argv, timeout):
    with tempfile.NamedTemporaryFile("r") as t:
        cmd = ["/usr/bin/time", "-f", "%e %M", "-o", t.name] + argv
        start = time.perf_counter()
        try:
            p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, None, None
        wall = time.perf_counter() - start  # finer than GNU time's hundredths
        fields = t.read().split()
        if p.returncode != 0 or len(fields) < 2:
            return None, None, None
        return wall, int(fields[-1]) / 1024.0, p.stdout


def growth(sizes, times):
    pts = [(s, t) for s, t in zip(sizes, times) if t is not None and t >= FLOOR]
    if len(pts) < 2:
        return "flat"
    (s0, t0), (s1, t1) = pts[0], pts[-1]
    return "%.2f" % (math.log(t1 / t0) / math.log(s1 / s0))


def main():
    ap = argparse.ArgumentParser(description="scaling study: orvik against mawk and gawk")
    ap.add_argument("--orvik", default=os.path.join(ROOT, "build", "release", "orvik"))
    ap.add_argument("--only", help="run only the studies whose name holds this")
    ap.add_argument("--out", help="Markdown file for the table")
    ap.add_argument("--timeout", type=float, default=120)
    a = ap.parse_args()
    if not shutil.which("/usr/bin/time") and not os.path.exists("/usr/bin/time"):
        sys.exit("scaling.py: GNU time (/usr/bin/time) is needed")
    impls = [("orvik", a.orvik)] + [(p, shutil.which(p)) for p in ("mawk", "gawk") if shutil.which(p)]
    data = os.path.join(HERE, "data", "scaling")
    os.makedirs(data, exist_ok=True)
    rows = ["| study | size | " + " | ".join("%s s / MB" % n for n, _ in impls) + " |",
            "|---|---:|" + "---:|" * len(impls)]
    notes, status = [], 0
    for name, what, sizes, make in STUDIES:
        if a.only and a.only not in name:
            continue
        times = {n: [] for n, _ in impls}
        for size in sizes:
            cells, outs = [], {}
            for n, path in impls:
                t, mb, out = run([path] + make(data, size, n == "orvik"), a.timeout)
                times[n].append(t)
                if t is None:
                    cells.append("failed or > %.0f s" % a.timeout)
                    status = 1
                    continue
                outs[n] = out
                cells.append("%.3f / %.0f" % (t, mb))
            peer = next((n for n, _ in impls[1:] if n in outs), None)
            if peer and "orvik" in outs and outs["orvik"] != outs[peer]:
                notes.append("%s at %d: orvik's output differs from %s's" % (name, size, peer))
                status = 1
            rows.append("| %s | %d | %s |" % (name, size, " | ".join(cells)))
        rows.append("| %s: growth | | %s |" % (name, " | ".join(growth(sizes, times[n]) for n, _ in impls)))
        print("\n".join(rows[-len(sizes) - 1:]), file=sys.stderr)
    table = ["# Scaling study, %s" % datetime.date.today().isoformat(), "",
             "Seconds of wall time / peak MB per run. Growth: slope of log(time) against log(size) over",
             "the sizes that took 10 ms or more (1 linear, 2 quadratic; flat: fewer than two did).", ""]
    table += ["- %s: %s" % (name, what) for name, what, _, _ in STUDIES if not a.only or a.only in name]
    table += [""] + rows + ([""] + ["Note: " + x for x in notes] if notes else [])
    text = "\n".join(table) + "\n"
    print(text, end="")
    out = a.out or os.path.join(HERE, "results", "scaling-%s.md" % datetime.date.today().isoformat())
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
