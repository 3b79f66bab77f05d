#!/usr/bin/env python3
"""Benchmark runner behind bench/run.sh; see bench/README.md.

  runner.py --mode quick|full --orvik BINARY

1. generates the data when it is missing or was made with other settings;
2. check pass: runs every program once on every peer and on orvik, under GNU
   time, and compares the bytes of standard output (peak memory comes from
   this run);
3. timing pass: the median of several runs of each cell (hyperfine when
   present, else a loop here), and the floor: wc -l and cat of the data;
4. prints a Markdown table and writes it to bench/results/.

Exit status: 0 when every cell ran and printed the same bytes as the
reference peer, 1 when some cell failed, timed out or differed, 2 when the
run could not start.
"""

import argparse
import concurrent.futures
import datetime
import hashlib
import json
import math
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

MODES = {
    # mb: size of lines.txt (lines.csv is half); n_compute, n_fib: loop counts
    # of the BEGIN-only programs; runs: least and most timed runs per cell;
    # timeout: limit of a check run; slow: a cell whose check run took longer
    # is not timed again (its check time is shown).
    "quick": dict(mb=20, n_compute=2000000, n_fib=27, runs=3, max_runs=10, timeout=120, slow=30),
    "full": dict(mb=200, n_compute=20000000, n_fib=30, runs=3, max_runs=5, timeout=900, slow=150),
}

# name, input ("txt", "csv" or None for a BEGIN-only program), options
PROGRAMS = [
    ("empty", "txt", []),
    ("sum", "txt", []),
    ("regex", "txt", []),
    ("wordfreq", "txt", []),
    ("rewrite", "txt", []),
    ("printf", "txt", []),
    ("gsub", "txt", []),
    ("split", "txt", []),
    ("patterns", "txt", []),
    ("strings", "txt", []),
    ("getline", "txt", []),
    ("fgetline", "txt", []),
    ("compute", None, ["-v", "N={n_compute}"]),
    ("fib", None, ["-v", "N={n_fib}"]),
]

PEERS = {"mawk": ["mawk"], "gawk": ["gawk"], "original-awk": ["original-awk"],
         "busybox": ["busybox", "awk"]}
REFERENCE = "mawk"   # ratios are against it; outputs are compared with it first
HEAD_BYTES = 1 << 16  # kept of each output, to show the first differing line


def log(msg):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), msg), file=sys.stderr, flush=True)


def die(msg):
    print("run.sh: " + msg, file=sys.stderr)
    sys.exit(2)


def env_int(name, default):
    v = os.environ.get(name)
    if not v:
        return default
    try:
        return int(v)
    except ValueError:
        die("%s must be a whole number, not %r" % (name, v))


def works(argv):
    """True when the command exists and runs a trivial program."""
    if not shutil.which(argv[0]):
        return False
    try:
        r = subprocess.run(argv + ["BEGIN { exit 0 }"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        return r.returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def ensure_data(data_dir, mb):
    gen = [sys.executable, os.path.join(HERE, "gen.py"), "--mb", str(mb), "--out", data_dir]
    stamp = subprocess.run(gen + ["--stamp"], check=True, capture_output=True, text=True).stdout
    try:
        with open(os.path.join(data_dir, "STAMP")) as f:
            have = f.read()
    except OSError:
        have = None
    files = [os.path.join(data_dir, n) for n in ("lines.txt", "lines.csv")]
    if have != stamp or not all(os.path.isfile(f) for f in files):
        log("generating %g MB of data in %s" % (mb, data_dir))
        subprocess.run(gen, check=True, stdout=sys.stderr)
    return {"txt": files[0], "csv": files[1]}


def show(path):
    """path relative to the repository when it is inside it."""
    path = os.path.abspath(path)
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else path


def describe(path):
    with open(path, "rb") as f:
        lines = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))
    return "%s (%d lines, %.1f MB)" % (show(path), lines, os.path.getsize(path) / 1e6)


def drain(proc, digest=None):
    """Read proc's standard output to its end; return (bytes, lines, head)."""
    total = lines = 0
    head = b""
    while True:
        block = proc.stdout.read(1 << 20)
        if not block:
            return total, lines, head
        if digest is not None:
            digest.update(block)
            if len(head) < HEAD_BYTES:
                head += block[:HEAD_BYTES - len(head)]
        total += len(block)
        lines += block.count(b"\n")


def run_limited(argv, limit, digest=None, stderr=subprocess.DEVNULL):
    """Run argv in its own process group, killed after limit seconds.
    Returns (status, seconds, timed_out, drain result)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=stderr, start_new_session=True)
    killed = []

    def kill():
        killed.append(True)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(limit, kill)
    timer.start()
    try:
        out = drain(proc, digest)
        rc = proc.wait()
    finally:
        timer.cancel()
    return rc, time.perf_counter() - t0, bool(killed), out


def check_cell(cell, limit, gnu_time, tmp):
    """Run a cell once; record its output digest, status and peak memory."""
    base = os.path.join(tmp, "%s.%s" % (cell["prog"], cell["impl"]))
    argv = cell["argv"]
    if gnu_time:
        argv = [gnu_time, "-f", "%M", "-o", base + ".rss"] + argv
    digest = hashlib.sha256()
    with open(base + ".err", "wb") as err:
        rc, secs, timed_out, (size, lines, head) = run_limited(argv, limit, digest, err)
    with open(base + ".err", "rb") as f:
        err_text = f.read().decode("utf-8", "replace")
    rss = None
    if gnu_time:
        try:
            with open(base + ".rss") as f:
                rss = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
    cell.update(rc=rc, check_s=secs, timed_out=timed_out, sha=digest.hexdigest(),
                size=size, lines=lines, head=head, rss_kb=rss, err=err_text)
    return cell


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for n, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            return n, x[:100], y[:100]
    return None


def time_hyperfine(cells, runs, max_runs, tmp, name):
    """Median seconds of each cell, timed by hyperfine; a cell that fails is
    left out. Each cell gets one warm-up and about 3 s of runs (at least
    `runs`, and up to 100 for short cells), so start-up noise does not decide
    short cells. The runs are taken in rounds that visit every cell in turn
    (BENCH_ROUNDS, default 5): on a shared machine whose speed drifts, the
    drift then falls on every implementation alike, not on whichever ran
    during a slow spell."""
    rounds = max(1, env_int("BENCH_ROUNDS", 5))
    want, times, failed = {}, {}, set()
    for c in cells:
        want[c["impl"]] = max(runs, min(max(max_runs, 100), math.ceil(3.0 / max(c["check_s"], 1e-3))))
        times[c["impl"]] = []
    for k in range(rounds):
        for c in cells:
            impl = c["impl"]
            if impl in failed:
                continue
            n = want[impl] * (k + 1) // rounds - want[impl] * k // rounds
            if n == 0:
                continue
            path = os.path.join(tmp, "%s-%s.json" % (name, impl))
            argv = ["hyperfine", "-N", "--style", "none", "--output", "pipe", "--warmup", "1",
                    "--runs", str(n), "--export-json", path, "-n", impl, shlex.join(c["argv"])]
            r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                log("  hyperfine failed on %s: %s" % (impl, r.stderr.strip()[-300:]))
                failed.add(impl)
                continue
            with open(path) as f:
                times[impl].extend(json.load(f)["results"][0]["times"])
    return {impl: (statistics.median(t), len(t)) for impl, t in times.items() if t and impl not in failed}


def time_loop(cells, runs, max_runs, limit):
    """Median seconds of each cell, timed here: about 3 s of runs per cell,
    within the least and most counts, one run of each cell in turn so that a
    drift in the machine's speed falls on every cell alike."""
    want = {c["impl"]: max(runs, min(max_runs, math.ceil(3.0 / max(c["check_s"], 1e-3)))) for c in cells}
    times = {c["impl"]: [] for c in cells}
    failed = set()
    for k in range(max(want.values(), default=0)):
        for c in cells:
            impl = c["impl"]
            if impl in failed or k >= want[impl]:
                continue
            rc, secs, timed_out, _ = run_limited(c["argv"], limit)
            if rc != 0 or timed_out:
                failed.add(impl)
                continue
            times[impl].append(secs)
    return {impl: (statistics.median(t), len(t)) for impl, t in times.items() if t and impl not in failed}


def fmt_s(v):
    return "%.3f" % v if v is not None else "–"


def fmt_mb(kb):
    return "%.1f" % (kb / 1024.0) if kb is not None else "–"


def git_id():
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
        return head + (" (with uncommitted changes)" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mode", choices=sorted(MODES), default="quick")
    ap.add_argument("--orvik", required=True, help="orvik binary under test")
    a = ap.parse_args(argv)
    m = dict(MODES[a.mode])
    runs = env_int("BENCH_RUNS", m["runs"])
    max_runs = max(runs, env_int("BENCH_MAX_RUNS", m["max_runs"]))
    limit = env_int("BENCH_TIMEOUT", m["timeout"])
    slow = env_int("BENCH_SLOW", m["slow"])
    jobs = env_int("BENCH_JOBS", max(1, min(4, (os.cpu_count() or 2) // 2)))
    mb = float(os.environ.get("BENCH_MB") or m["mb"])
    if runs < 1 or limit < 1 or jobs < 1 or mb <= 0:
        die("BENCH_RUNS, BENCH_TIMEOUT, BENCH_JOBS and BENCH_MB must be positive")
    data_root = os.environ.get("BENCH_DATA") or os.path.join(HERE, "data")
    results_dir = os.environ.get("BENCH_RESULTS") or os.path.join(HERE, "results")
    os.environ["LC_ALL"] = os.environ.get("BENCH_LC_ALL") or "C"

    notes = []
    orvik = os.path.abspath(a.orvik)
    if not (os.path.isfile(orvik) and os.access(orvik, os.X_OK)):
        die("%s is not an executable file" % a.orvik)

    wanted = os.environ.get("BENCH_PEERS", " ".join(PEERS)).split()
    peers = []
    for p in wanted:
        if p not in PEERS:
            die("unknown peer %r (known: %s)" % (p, " ".join(PEERS)))
        if works(PEERS[p]):
            peers.append(p)
        else:
            notes.append("%s is not on this machine (or does not run); its column is skipped." % p)
    progs = PROGRAMS
    if os.environ.get("BENCH_PROGS"):
        names = os.environ["BENCH_PROGS"].split()
        known = [p[0] for p in PROGRAMS]
        for n in names:
            if n not in known:
                die("unknown program %r (known: %s)" % (n, " ".join(known)))
        progs = [p for p in PROGRAMS if p[0] in names]
    for name, _, _ in progs:
        for ext in ("awk", "orvik"):
            if not os.path.isfile(os.path.join(HERE, "progs", "%s.%s" % (name, ext))):
                die("bench/progs/%s.%s is missing" % (name, ext))

    gnu_time = shutil.which("time") or (os.path.exists("/usr/bin/time") and "/usr/bin/time")
    if gnu_time and subprocess.run([gnu_time, "-f", "%M", "true"], capture_output=True).returncode != 0:
        gnu_time = None
    if not gnu_time:
        notes.append("GNU time is missing (Debian package time): no peak memory.")
    hyperfine = shutil.which("hyperfine") and not os.environ.get("BENCH_NO_HYPERFINE")
    if not hyperfine:
        notes.append("timed by the runner's own loop (hyperfine %s)." %
                     ("turned off" if shutil.which("hyperfine") else "is missing"))

    data = ensure_data(os.path.join(data_root, a.mode), mb)
    impls = peers + ["orvik"]
    cells = []
    for name, inp, opts in progs:
        opts = [o.format(**m) for o in opts]
        for impl in impls:
            if impl == "orvik":
                cmd, src = [orvik], os.path.join(HERE, "progs", name + ".orvik")
            else:
                cmd, src = PEERS[impl], os.path.join(HERE, "progs", name + ".awk")
            cells.append({"prog": name, "impl": impl,
                          "argv": cmd + opts + ["-f", src] + ([data[inp]] if inp else [])})

    t_start = time.time()
    log("check pass: %d programs on %s, %d at a time" % (len(progs), " ".join(impls), jobs))
    tmp = tempfile.mkdtemp(prefix="orvik-bench-")
    failed = False
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda c: check_cell(c, limit, gnu_time, tmp), cells))
        by = {(c["prog"], c["impl"]): c for c in cells}

        # Compare every output with the reference peer's (mawk, else the
        # first peer that ran), or with orvik's when no peer ran.
        for name, _, _ in progs:
            row = [by[(name, i)] for i in impls]
            for c in row:
                c["ok"] = c["rc"] == 0 and not c["timed_out"]
                c["same"] = None
                if not c["ok"]:
                    failed = True
                    why = ("timed out after %d s" % limit if c["timed_out"]
                           else "exit status %d" % c["rc"])
                    err = c["err"].strip().splitlines()
                    notes.append("%s on %s: %s%s" % (name, c["impl"], why,
                                                     ": " + err[-1][:200] if err else ""))
            good = [c for c in row if c["ok"]]
            ref = next((c for c in good if c["impl"] == REFERENCE), good[0] if good else None)
            if ref is None:
                continue
            for c in good:
                c["same"] = c["sha"] == ref["sha"]
                if not c["same"]:
                    failed = True
                    d = first_difference(ref["head"], c["head"])
                    where = ("; first difference on line %d: %s %r, %s %r"
                             % (d[0], ref["impl"], d[1], c["impl"], d[2])) if d else ""
                    notes.append("MISMATCH %s: %s printed %d bytes in %d lines, %s %d bytes in %d lines%s"
                                 % (name, c["impl"], c["size"], c["lines"], ref["impl"],
                                    ref["size"], ref["lines"], where))
            if len(good) == 1 and len(row) == 1:
                notes.append("%s: no peer ran, so orvik's output was not compared." % name)
            shown = ", ".join("%s %.2fs" % (c["impl"], c["check_s"]) for c in row)
            log("  %s: %s%s" % (name, shown, "" if all(c["same"] for c in row) else "  <- see notes"))

        log("timing pass: %d to %d runs per cell%s" % (runs, max_runs, " (hyperfine)" if hyperfine else ""))
        for name, _, _ in progs:
            row = [by[(name, i)] for i in impls]
            timed = [c for c in row if c["ok"] and c["check_s"] <= slow]
            for c in row:
                if c["ok"] and c["check_s"] > slow:
                    notes.append("%s on %s took %.1f s in the check pass, more than BENCH_SLOW=%d s: "
                                 "shown as ~ that one run." % (name, c["impl"], c["check_s"], slow))
            got = {}
            if timed:
                got = (time_hyperfine(timed, runs, max_runs, tmp, name) if hyperfine
                       else time_loop(timed, runs, max_runs, limit))
            for c in row:
                c["median"], c["runs"] = got.get(c["impl"], (None, 0))
            log("  %s: %s" % (name, ", ".join("%s %s" % (c["impl"], fmt_s(c["median"])) for c in row)))

        log("floor: wc -l and cat of the data")
        floor_cells = []
        for key in ("txt", "csv"):
            for tool in (["wc", "-l"], ["cat"]):
                floor_cells.append({"impl": "%s %s" % (" ".join(tool), os.path.basename(data[key])),
                                    "argv": tool + [data[key]], "check_s": 0.1})
        if hyperfine:
            path = os.path.join(tmp, "_floor.json")
            argv = ["hyperfine", "-N", "--style", "none", "--warmup", "1", "--min-runs", "5",
                    "--max-runs", "20", "--export-json", path]
            for c in floor_cells:
                argv += ["-n", c["impl"], shlex.join(c["argv"])]
            r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                die("hyperfine failed on the floor: " + r.stderr.strip()[-300:])
            with open(path) as f:
                floor = [(c["impl"], r["median"]) for c, r in zip(floor_cells, json.load(f)["results"])]
        else:
            # cat's output goes to a pipe here, so this floor is a little higher.
            got = time_loop(floor_cells, 5, 20, limit)
            floor = [(c["impl"], got.get(c["impl"], (None, 0))[0]) for c in floor_cells]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    # --- the report --------------------------------------------------------
    out = []
    now = datetime.datetime.now()
    out.append("## orvik benchmark, %s mode, %s" % (a.mode, now.strftime("%Y-%m-%d %H:%M")))
    out.append("")
    out.append("- orvik: `%s`, commit %s" % (show(orvik), git_id()))
    out.append("- data: %s; %s" % (describe(data["txt"]), describe(data["csv"])))
    out.append("- compute N=%d, fib N=%d; median of %d to %d runs per cell (%s); %d cores; LC_ALL=%s"
               % (m["n_compute"], m["n_fib"], runs, max_runs,
                  "hyperfine" if hyperfine else "own loop", os.cpu_count() or 0, os.environ["LC_ALL"]))
    out.append("")
    ratio_col = REFERENCE in peers
    head = ["program"] + ["%s (s)" % p for p in peers] + ["orvik (s)"]
    if ratio_col:
        head.append("orvik/%s" % REFERENCE)
    head += ["orvik peak MB"] + (["%s peak MB" % REFERENCE] if REFERENCE in peers else [])
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "---|" + "---:|" * (len(head) - 1))
    ratios = []
    for name, _, _ in progs:
        row = {i: by[(name, i)] for i in impls}
        cells_txt = [name]
        for i in impls:
            c = row[i]
            if not c["ok"]:
                t = "timeout" if c["timed_out"] else "failed"
            elif c["median"] is None:
                t = "~%.1f" % c["check_s"]
            else:
                t = fmt_s(c["median"])
            if c["ok"] and c["same"] is False:
                t += " ≠"
            cells_txt.append(t)
        if ratio_col:
            o, r = row["orvik"], row[REFERENCE]
            if o["ok"] and r["ok"] and o["same"]:
                to = o["median"] if o["median"] is not None else o["check_s"]
                tr = r["median"] if r["median"] is not None else r["check_s"]
                ratios.append(to / tr)
                cells_txt.append("%.2f" % (to / tr))
            else:
                cells_txt.append("–")
        for i in ["orvik"] + ([REFERENCE] if REFERENCE in peers else []):
            cells_txt.append(fmt_mb(row[i]["rss_kb"] if row[i]["ok"] else None))
        out.append("| " + " | ".join(cells_txt) + " |")
    if ratio_col:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else None
        line = ["**geometric mean**"] + [""] * len(impls) + ["**%.2f**" % gm if gm else "–"]
        line += [""] * (len(head) - len(line))
        out.append("| " + " | ".join(line) + " |")
    else:
        notes.append("%s is not available, so there is no ratio column." % REFERENCE)
    out.append("")
    out.append("Floor (same data): " + ", ".join("`%s` %s s" % (n, fmt_s(v)) for n, v in floor))
    out.append("")
    out.append("Cells marked ≠ printed other bytes than %s and are left out of the mean; "
               "~ is a single check run." % (REFERENCE if REFERENCE in peers else "the reference"))
    if notes:
        out.append("")
        out.append("Notes:")
        out.extend("- " + n for n in notes)
    text = "\n".join(out) + "\n"
    print(text)
    os.makedirs(results_dir, exist_ok=True)
    path = os.path.join(results_dir, "%s-%s.md" % (now.strftime("%Y%m%d-%H%M%S"), a.mode))
    with open(path, "w") as f:
        f.write(text)
    log("results written to %s; the run took %d s" % (show(path),
                                                       time.time() - t_start))
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, subprocess.CalledProcessError) as e:
        die(str(e))
