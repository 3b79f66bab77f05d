#!/usr/bin/env python3
"""Scaling study: how the cost of a piece of work grows with its size, on orvik and
on the AWKs found here (mawk, gawk), each size run on all of them in one go.

  bench/scaling.py [--orvik BINARY] [--only NAME] [--quick] [--out FILE.md]

For each study, each size and each implementation: wall time and peak memory of one
run (GNU time gives the memory), and the output compared with mawk's (or the first
peer's; a study that writes files compares their names and bytes). The growth column
is the slope of log(time) against log(size) between the smallest and the largest size
that took 10 ms or more (1 is linear, 2 quadratic; `flat` when fewer than two sizes
did, as when the cost stays near the start-up cost). Prints a Markdown table, with the
cases where orvik grows faster than a peer or takes more than 1.5 times mawk's time
or memory, also written to bench/results/scaling-DATE.md unless --out names another
file. --quick runs the smaller sizes only, as a sanity run.
"""

import argparse
import datetime
import hashlib
import math
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FLOOR = 0.01  # seconds: below this a time is start-up, not work
SLOWER = 1.5  # orvik above this many times mawk's time or memory is flagged
STEEPER = 0.15  # orvik's growth this much above a peer's is flagged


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


def wide_records(d, fields, records=10):
    """`records` records of `fields` numbered fields each."""
    path = os.path.join(d, "wide-%dx%d.txt" % (records, fields))
    if not os.path.exists(path):
        line = " ".join(str(i % 1000) for i in range(fields)) + "\n"
        with open(path, "w") as f:
            for _ in range(records):
                f.write(line)
    return path


def long_line_file(d, size):
    """One record of about `size` bytes: words of 4 to 9 letters and a blank."""
    path = os.path.join(d, "long-%d.txt" % size)
    if not os.path.exists(path):
        vocab = words(1000, 11)
        rnd = random.Random(11)
        chunk = " ".join(rnd.choice(vocab) for _ in range(20000))
        with open(path, "w") as f:
            left = size
            while left > 0:
                piece = chunk[:left]
                f.write(piece)
                left -= len(piece)
                if left > 0:
                    f.write(" ")
                    left -= 1
            f.write("\n")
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


def study_array_insert(d, n, orvik):
    return ["BEGIN { for (i = 0; i < %d; i++) a[i] = i; print a[%d]; }" % (n, n - 1)]


def study_array_delete(d, n, orvik):
    return ["BEGIN { for (i = 0; i < %d; i++) a[i] = i; for (i = 0; i < %d; i++) delete a[i]; "
            "for (k in a) c++; print c + 0; }" % (n, n)]


def study_array_lookup(d, n, orvik):
    return ["BEGIN { for (i = 0; i < %d; i++) a[i] = 1; for (r = 0; r < 3; r++) for (i = 0; i < %d; i++) "
            "s += a[i]; print s; }" % (n, n)]


def study_getline_main(d, n, orvik):
    # From the first record's action: the main input is not open yet in BEGIN.
    read = "getline(l)" if orvik else "getline l"
    return ["NR == 1 { while ((%s) > 0) { c++; t += length(l); } } END { print c, t; }" % read, lines_file(d, n)]


def study_getline_file(d, n, orvik):
    path = lines_file(d, n)
    read = 'fgetline("%s", l)' % path if orvik else '(getline l < "%s")' % path
    return ["BEGIN { while (%s > 0) { c++; t += length(l); } print c, t; }" % read]


def study_array_calls(d, n, orvik):
    return ["function f(a, i) { return a[i] + 1; } "
            "BEGIN { a[1] = 2; for (i = 0; i < %d; i++) s += f(a, 1); print s; }" % n]


def study_gsub_var(d, n, orvik):
    return ['{ s = $0; c += gsub(/a/, "b", s); t += length(s); } END { print c, t; }', lines_file(d, n)]


def study_touch_fields(d, n, orvik):
    return ["{ for (i = 1; i <= NF; i++) t += length($i); } END { print t; }", wide_records(d, n)]


def study_long_lines(d, n, orvik):
    return ["{ c += NF; t += length($0); } END { print c, t; }", long_line_file(d, n)]


def study_out_files(d, n, orvik):
    put = 'fprint("out" (NR %% %d), $0);' % n if orvik else 'print > ("out" (NR %% %d));' % n
    return ["{ %s }" % put, lines_file(d, 200000)]


def study_append_elem(d, n, orvik):
    return ['BEGIN { for (i = 0; i < %d; i++) a["k"] = a["k"] "x"; print length(a["k"]); }' % n]


def study_append_two(d, n, orvik):
    return ['BEGIN { x = "a"; y = "b"; for (i = 0; i < %d; i++) s = s x y; print length(s); }' % n]


def study_many_keys(d, n, orvik):
    return ['BEGIN { for (i = 0; i < %d; i++) a["k" i] = i; for (k in a) c++; print c; }' % n]


# name, what grows, sizes (the first `quick` of them make the --quick run), the
# argv maker, and whether each run gets its own folder whose files are compared.
STUDIES = [
    ("dynamic-regex", "records, `$0 ~ pat` with pat a fixed string", [10000, 100000, 1000000], 2, study_dynamic),
    ("alternation-constant", "words in /w1|w2|.../, 20,000 records", [100, 1000, 2000, 3000, 10000], 3,
     study_alt_const),
    ("alternation-variable", "words in a variable used as pattern, 20,000 records", [100, 1000, 3000, 10000], 2,
     study_alt_var),
    ("field-assignment", "fields of one record, each assigned", [10, 1000, 10000, 100000], 3, study_fields),
    ("concatenation", "appends `s = s \"x\"`", [10000, 100000, 400000], 2, study_concat),
    ("array-insert", "integer keys stored `a[i] = i`", [100000, 1000000, 10000000], 2, study_array_insert),
    ("array-delete", "integer keys stored, then each deleted", [100000, 1000000, 10000000], 2, study_array_delete),
    ("array-lookup", "integer keys stored, then each read three times", [100000, 1000000, 10000000], 2,
     study_array_lookup),
    ("getline-main", "records read by `getline(v)` from the main input", [10000, 100000, 1000000], 2,
     study_getline_main),
    ("getline-file", "records read from a file by name into a variable", [10000, 100000, 1000000], 2,
     study_getline_file),
    ("array-calls", "calls of a function given an array", [100000, 1000000, 10000000], 2, study_array_calls),
    ("gsub-variable", "records, `gsub(/a/, \"b\", s)` on a copy of each", [10000, 100000, 1000000], 2,
     study_gsub_var),
    ("touch-fields", "fields of each of 10 records, every one read", [10, 1000, 100000, 1000000], 3,
     study_touch_fields),
    ("long-line", "bytes of one record, its fields counted", [1000, 100000, 10000000, 100000000], 3, study_long_lines),
    ("output-files", "files written, `print > (\"out\" (NR % n))`, 200,000 records", [10, 100, 1000, 10000], 2,
     study_out_files),
    ("element-append", "appends `a[k] = a[k] \"x\"`", [10000, 100000, 400000], 2, study_append_elem),
    ("append-two", "appends of two operands `s = s x y`", [10000, 100000, 200000], 2, study_append_two),
    ("distinct-keys", "distinct text keys `a[\"k\" i]`", [50000, 500000, 5000000], 2, study_many_keys),
]
WRITES_FILES = {"output-files"}


def raise_file_limit():
    """As many open files as the hard limit allows (10,000 output files need them)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def folder_digest(d):
    """The names and bytes of the files in d, as one comparable text."""
    h = hashlib.sha256()
    for name in sorted(os.listdir(d)):
        h.update(name.encode() + b"\0")
        with open(os.path.join(d, name), "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    return ("files %d %s\n" % (len(os.listdir(d)), h.hexdigest())).encode()


def run(argv, timeout, own_folder=False):
    """(seconds, peak MB, output) of one run; (None, None, why) when it failed."""
    with tempfile.NamedTemporaryFile("r") as t:
        cmd = ["/usr/bin/time", "-f", "%e %M", "-o", t.name] + argv
        cwd = tempfile.mkdtemp(prefix="scaling-") if own_folder else None
        try:
            start = time.perf_counter()
            try:
                p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, cwd=cwd)
            except subprocess.TimeoutExpired:
                return None, None, "more than %.0f s" % timeout
            wall = time.perf_counter() - start  # finer than GNU time's hundredths
            fields = t.read().split()
            if p.returncode != 0 or len(fields) < 2:
                said = p.stderr.decode(errors="replace").strip().splitlines()
                return None, None, "status %d%s" % (p.returncode, ": " + said[-1][:200] if said else "")
            out = p.stdout + (folder_digest(cwd) if cwd else b"")
            return wall, int(fields[-1]) / 1024.0, out
        finally:
            if cwd:
                shutil.rmtree(cwd, ignore_errors=True)


def slope(sizes, times):
    pts = [(s, t) for s, t in zip(sizes, times) if t is not None and t >= FLOOR]
    if len(pts) < 2:
        return None
    (s0, t0), (s1, t1) = pts[0], pts[-1]
    return math.log(t1 / t0) / math.log(s1 / s0)


def growth(sizes, times):
    g = slope(sizes, times)
    return "flat" if g is None else "%.2f" % g


def flags_of(name, sizes, times, mems, peers):
    """The cases where orvik grows faster than a peer, or is more than SLOWER
    times mawk's time (of 10 ms or more) or peak memory."""
    out = []
    for p in peers:
        # Over the sizes both ran, so a peer that failed at the larger ones is
        # not compared over a shorter range.
        both = [k for k in range(len(sizes)) if times["orvik"][k] is not None and times[p][k] is not None]
        pick = lambda xs: [xs[k] for k in both]
        mine, theirs = slope(pick(sizes), pick(times["orvik"])), slope(pick(sizes), pick(times[p]))
        if mine is not None and theirs is not None and mine > theirs + STEEPER:
            out.append("%s: orvik grows as size^%.2f, %s as size^%.2f" % (name, mine, p, theirs))
    if "mawk" in peers:
        for k, size in enumerate(sizes):
            t, tm = times["orvik"][k], times["mawk"][k]
            if t is not None and tm is not None and max(t, tm) >= FLOOR and t > SLOWER * tm:
                out.append("%s at %d: %.3f s, %.1f x mawk's %.3f s" % (name, size, t, t / tm, tm))
            m, mm = mems["orvik"][k], mems["mawk"][k]
            if m is not None and mm is not None and m > SLOWER * mm:
                out.append("%s at %d: %.0f MB, %.1f x mawk's %.0f MB" % (name, size, m, m / mm, mm))
    return out


def main():
    ap = argparse.ArgumentParser(description="scaling study: orvik against mawk and gawk")
    ap.add_argument("--orvik", default=os.path.join(ROOT, "build", "release", "orvik"))
    ap.add_argument("--only", help="run only the studies whose name holds this")
    ap.add_argument("--out", help="Markdown file for the table")
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--quick", action="store_true", help="the smaller sizes only")
    a = ap.parse_args()
    if not shutil.which("/usr/bin/time") and not os.path.exists("/usr/bin/time"):
        sys.exit("scaling.py: GNU time (/usr/bin/time) is needed")
    impls = [("orvik", os.path.abspath(a.orvik))] + [(p, shutil.which(p)) for p in ("mawk", "gawk") if shutil.which(p)]
    data = os.path.join(HERE, "data", "scaling")
    os.makedirs(data, exist_ok=True)
    open_files = raise_file_limit()
    rows = ["| study | size | " + " | ".join("%s s / MB" % n for n, _ in impls) + " |",
            "|---|---:|" + "---:|" * len(impls)]
    notes, flagged, status = [], [], 0
    chosen = [st for st in STUDIES if not a.only or a.only in st[0]]
    for name, what, sizes, quick, make in chosen:
        if a.quick:
            sizes = sizes[:quick]
        if name in WRITES_FILES and max(sizes) + 16 > open_files:
            notes.append("%s: the open-file limit is %d, so the larger sizes fail" % (name, open_files))
        times = {n: [] for n, _ in impls}
        mems = {n: [] for n, _ in impls}
        for size in sizes:
            cells, outs = [], {}
            for n, path in impls:
                t, mb, out = run([path] + make(data, size, n == "orvik"), a.timeout, name in WRITES_FILES)
                times[n].append(t)
                mems[n].append(mb)
                if t is None:
                    cells.append("failed")
                    notes.append("%s at %d: %s failed (%s)" % (name, size, n, out))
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
        flagged += flags_of(name, sizes, times, mems, [n for n, _ in impls[1:]])
        print("\n".join(rows[-len(sizes) - 1:]), file=sys.stderr)
    table = ["# Scaling study, %s%s" % (datetime.date.today().isoformat(), " (quick)" if a.quick else ""), "",
             "Seconds of wall time / peak MB per run. Growth: slope of log(time) against log(size) over",
             "the sizes that took 10 ms or more (1 linear, 2 quadratic; flat: fewer than two did).", ""]
    table += ["- %s: %s" % (st[0], st[1]) for st in chosen]
    table += [""] + rows + ([""] + ["Note: " + x for x in notes] if notes else [])
    table += ["", "Orvik grows faster than a peer (by more than %.2f) or takes more than %.1f x mawk's" % (STEEPER, SLOWER),
              "time or peak memory:", ""]
    table += ["- " + x for x in flagged] if flagged else ["- none"]
    text = "\n".join(table) + "\n"
    print(text, end="")
    out = a.out or os.path.join(HERE, "results", "scaling-%s.md" % datetime.date.today().isoformat())
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
