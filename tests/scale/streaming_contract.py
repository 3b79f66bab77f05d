#!/usr/bin/env python3
"""Drives the map, combine and reduce Utilities the way a streaming map/reduce
engine does, and checks the union of the reducers' outputs against a
one-machine run and against mawk.

What such an engine guarantees, and all the Utilities may rely on: a map task
sees an arbitrary slice of the input lines; the key of an output line is its
text up to the first tab (the whole line when there is none); the combiner
may run zero or more times on a map task's output sorted by key; each key goes
to exactly one reducer; a reducer sees all lines of its keys together, sorted
by key, with the values of one key in no particular order.

Usage: streaming_contract.py --orvik PATH EXAMPLE_DIR
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

MAP_TASKS = 7
REDUCERS = 3


def key_of(line):
    return line.split(b"\t", 1)[0]


def run(cmd, data, cwd):
    done = subprocess.run(cmd, input=data, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {done.returncode}:\n{done.stderr.decode(errors='replace')}")
    return done.stdout


def lines_of(data):
    return [l for l in data.split(b"\n") if l]


def make_data(rng):
    # Forty keys so that every reducer gets several, and amounts up to four
    # thousand million: single values and sums beyond 32 bits.
    keys = [f"site{k:02d}" for k in range(40)]
    out = []
    for _ in range(30000):
        out.append(f"{rng.choice(keys)} {rng.randrange(0, 4_000_000_000)}\n")
    return "".join(out).encode()


def shuffle(map_outputs, rng):
    """Partitions by key hash and sorts each partition by key only; the
    lines of one key stay in a random order."""
    parts = [[] for _ in range(REDUCERS)]
    for out in map_outputs:
        for line in lines_of(out):
            parts[zlib.crc32(key_of(line)) % REDUCERS].append(line)
    for p in parts:
        rng.shuffle(p)
        p.sort(key=key_of)
    return [b"".join(l + b"\n" for l in p) for p in parts]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orvik", required=True)
    ap.add_argument("example")
    args = ap.parse_args()
    if not shutil.which("mawk"):
        sys.exit("streaming_contract: mawk is missing (Debian package mawk)")
    rng = random.Random(20270103)
    orvik = os.path.abspath(args.orvik)
    failures = []
    with tempfile.TemporaryDirectory(prefix="orvik-streaming-") as tmp:
        for name in ("map.ov", "combine.ov", "reduce.ov"):
            shutil.copy(os.path.join(args.example, name), tmp)
        mapper = [orvik, "-f", "map.ov"]
        combiner = [orvik, "-f", "combine.ov"]
        reducer = [orvik, "-f", "reduce.ov"]
        data = make_data(rng)
        with open(os.path.join(tmp, "data.txt"), "wb") as f:
            f.write(data)

        whole = run(mapper, data, tmp)
        single = run(reducer, whole, tmp)
        mawk = subprocess.run(
            ["mawk", "-f", os.path.join(os.path.dirname(os.path.abspath(__file__)), "sums.awk"),
             "data.txt"], cwd=tmp, stdout=subprocess.PIPE, check=True).stdout
        if sorted(lines_of(single)) != sorted(lines_of(mawk)):
            failures.append("one-machine run differs from mawk:\n"
                            + single.decode() + "--- mawk:\n" + mawk.decode())

        lines = data.splitlines(keepends=True)
        step = len(lines) // MAP_TASKS + 1
        splits = [b"".join(lines[i:i + step]) for i in range(0, len(lines), step)]
        for rounds in (0, 1, 2):
            outs = []
            for part in splits:
                out = run(mapper, part, tmp)
                for _ in range(rounds):
                    sorted_out = b"".join(l + b"\n" for l in sorted(lines_of(out), key=key_of))
                    out = run(combiner, sorted_out, tmp)
                outs.append(out)
            results = [run(reducer, p, tmp) for p in shuffle(outs, rng)]
            seen = {}
            for r, res in enumerate(results):
                for line in lines_of(res):
                    k = key_of(line)
                    if k in seen:
                        failures.append(f"combiner rounds {rounds}: key {k!r} in reducers {seen[k]} and {r}")
                    seen[k] = r
            union = sorted(l for res in results for l in lines_of(res))
            if union != sorted(lines_of(single)):
                failures.append(f"combiner rounds {rounds}: the reducers' union differs from one machine:\n"
                                + b"\n".join(union).decode() + "\n--- one machine:\n" + single.decode())
    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    print(f"streaming_contract: {MAP_TASKS} map tasks, {REDUCERS} reducers, 0-2 combiner rounds agree with one machine and mawk")
    return 0


if __name__ == "__main__":
    sys.exit(main())
