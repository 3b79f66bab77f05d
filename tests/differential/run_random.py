#!/usr/bin/env python3
"""Random differential programs: generates seeded Utilities with their input,
runs each against its oracles, reduces every difference to a small program and
prints it with its seed. See README.md for the oracles and how to run it long.

Seeds whose number is a multiple of 3 make programs of the whole dialect
(oracle: the reference path and the -Ww round trip agree with the normal run);
the others stay inside the AWK subset (oracle: gawk, mawk and original-awk,
plus the same three runs of Orvik)."""

import argparse
import atexit
import copy
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402
import oracles  # noqa: E402


def is_full(seed):
    return seed % 3 == 0


class Checker:
    def __init__(self, orvik, awks):
        self.orvik = orvik
        self.awks = awks
        self.tmp = tempfile.mkdtemp(prefix="orvik-random-")
        atexit.register(shutil.rmtree, self.tmp, True)
        self.work = os.path.join(self.tmp, "w")
        os.mkdir(self.work)

    def write(self, name, text):
        with open(os.path.join(self.work, name), "w", encoding="latin-1") as f:
            f.write(text)

    def check(self, prog, text, args, full):
        """Returns (kind, report) for a difference, ("skip", why) when the
        oracles cannot judge the program, or None when all agree."""
        self.write("prog.ov", prog.render("ov"))
        self.write("input", text)
        words = args + ["input"]
        expected = None
        if not full:
            self.write("prog.awk", prog.render("awk"))
            results = {a: oracles.run([p, "-f", "prog.awk"] + words, self.work) for a, p in self.awks.items()}
            first = next(iter(results))
            expected = results[first]
            for a, r in results.items():
                if r != expected:
                    return "skip", "the AWKs disagree\n" + oracles.show_pair(first, expected, a, r)
            if expected.status != 0 or expected.stderr:
                return "skip", "the AWK program fails\n" + oracles.show(first, expected)
        runs = list(oracles.orvik_variants(self.orvik, ["-f", "prog.ov"], words, self.work))
        normal = runs[0][1]
        for label, r in runs:
            if b"Sanitizer" in r.stderr or b"runtime error:" in r.stderr:
                return "sanitizer", oracles.show("orvik (%s)" % label, r)
        if normal.status == "timeout" or (isinstance(normal.status, int) and (normal.status < 0 or normal.status > 6)):
            return "crash", oracles.show("orvik", normal)
        if b"Error (4000)" in normal.stderr:
            # A -v name the (reduced) Utility no longer uses.
            return "skip", "-v names an unused variable"
        if b"Error (5" in normal.stderr and normal.status == 5:
            # A Utility Orvik does not compile: in the subset the AWKs ran it.
            if expected is not None:
                return "rejected", oracles.show_pair("AWK", expected, "orvik", normal)
            return "skip", "does not compile\n" + oracles.show("orvik", normal)
        for label, r in runs[1:]:
            if label == "-Ww save":
                return "ww-save", oracles.show_pair("normal", normal, label, r)
            if r != normal:
                return "path:" + label, oracles.show_pair("normal", normal, label, r)
        if expected is not None and normal != expected:
            return "awk", oracles.show_pair("AWK", expected, "orvik", normal)
        return None


# ---- reduction --------------------------------------------------------------

def slots(node, path=()):
    """Every place in the tree: (path, value) for nodes and lists of nodes."""
    for attr, value in sorted(vars(node).items()):
        if isinstance(value, gen.Node):
            yield path + ((attr, None),), value
            yield from slots(value, path + ((attr, None),))
        elif isinstance(value, list) and value and all(isinstance(v, gen.Node) for v in value):
            yield path + ((attr, "list"),), value
            for i, v in enumerate(value):
                yield path + ((attr, i),), v
                yield from slots(v, path + ((attr, i),))


def follow(root, path):
    """The holder and the last step of a path in a copy of the tree."""
    node = root
    for attr, idx in path[:-1]:
        node = getattr(node, attr) if idx is None else getattr(node, attr)[idx]
    return node, path[-1]


def replace(root, path, new):
    holder, (attr, idx) = follow(root, path)
    if idx is None:
        setattr(holder, attr, new)
    else:
        getattr(holder, attr)[idx] = new


def leaf_for(node):
    ty = getattr(node, "ty", None)
    if ty == "n":
        return [gen.Lit(text="1", ty="n"), gen.Lit(text="0", ty="n")]
    if ty == "s":
        return [gen.Str(value="a", ty="s"), gen.Str(value="", ty="s")]
    return []


def candidates(prog):
    """Smaller trees, biggest cuts first."""
    for path, value in list(slots(prog)):
        attr, idx = path[-1]
        if idx == "list":
            keep = 2 if isinstance(follow(prog, path)[0], gen.Chain) else 0
            holder = follow(prog, path)[0]
            if isinstance(holder, (gen.Call, gen.Function)):
                continue
            for i in range(len(value)):
                if len(value) - 1 < max(keep, 1 if isinstance(holder, gen.Program) else 0):
                    break
                new = copy.deepcopy(prog)
                lst = getattr(follow(new, path)[0], attr)
                del lst[i]
                yield new
    for path, value in list(slots(prog)):
        if path[-1][1] == "list":
            continue
        alternatives = []
        if isinstance(value, gen.Item) and value.p1 is not None and value.action is not None and not value.keyword:
            alternatives.append(gen.Item(keyword=None, p1=None, p2=None, action=value.action))
        if isinstance(value, (gen.If, gen.Loop, gen.ForIn)) and isinstance(follow(prog, path)[0], gen.Block):
            alternatives.append(value.then if isinstance(value, gen.If) else value.body)
        if isinstance(value, gen.Block) and len(value.stmts) == 1 and isinstance(follow(prog, path)[0], gen.Block):
            alternatives.append(value.stmts[0])     # a block inside a block
        ty = getattr(value, "ty", None)
        if ty:
            alternatives += [k for k in value.kids if getattr(k, "ty", None) == ty]
            if not (isinstance(value, gen.Lit) and value.text in ("0", "1")) and \
               not (isinstance(value, gen.Str) and value.value in ("a", "")):
                alternatives += leaf_for(value)
        for alt in alternatives:
            new = copy.deepcopy(prog)
            replace(new, path, copy.deepcopy(alt))
            yield new


def reduce(checker, prog, text, args, full, kind, budget=400):
    """Greedy delta debugging: keep any smaller program or input that still
    shows a difference of the same kind, until no cut keeps it."""
    tries = 0

    def same(p, t):
        nonlocal tries
        tries += 1
        got = checker.check(p, t, args, full)
        return got is not None and got[0] == kind

    changed = True
    while changed and tries < budget:
        changed = False
        lines = text.splitlines(True)
        for i in range(len(lines)):
            cut = "".join(lines[:i] + lines[i + 1:])
            if same(prog, cut):
                text, changed = cut, True
                break
        if changed:
            continue
        for cand in candidates(prog):
            if tries >= budget:
                break
            if len(cand.render("ov")) < len(prog.render("ov")) and same(cand, text):
                prog, changed = cand, True
                break
    return prog, text


# ---- the run ------------------------------------------------------------------

def report(seed, full, kind, prog, text, args, detail):
    out = ["=" * 70, "DIFFERENCE seed %d (%s), oracle %s" % (seed, "whole dialect" if full else "AWK subset", kind)]
    out.append("--- reduced Utility (orvik -f prog.ov %sinput):" % (" ".join(args) + " " if args else ""))
    out.append(prog.render("ov").rstrip())
    if not full:
        out.append("--- as AWK:")
        out.append(prog.render("awk").rstrip())
    out.append("--- input:")
    out.append(text.rstrip("\n"))
    out.append(detail.rstrip())
    return "\n".join(out)


def parse_range(text):
    a, _, b = text.partition(":")
    return int(a), int(b)


def main():
    ap = argparse.ArgumentParser(description="random differential programs")
    ap.add_argument("--orvik", required=True)
    ap.add_argument("--seeds", default="0:200", help="FIRST:END (END excluded)")
    ap.add_argument("--minutes", type=float, help="run from the first seed on for this long instead")
    ap.add_argument("--known", default=oracles.KNOWN_FAULTS)
    ap.add_argument("--no-reduce", action="store_true")
    ap.add_argument("--enable", action="append", default=[], metavar="FEATURE",
                    help="generate this feature although a known fault stands")
    ap.add_argument("--all-features", action="store_true",
                    help="also generate what a known fault breaks (to see that the generator finds it)")
    ap.add_argument("--show-skips", action="store_true")
    ap.add_argument("--progress", type=int, default=0, metavar="N", help="say how far it got every N programs")
    ap.add_argument("--max-faults", type=int, default=20, help="stop after this many differences")
    opts = ap.parse_args()

    avoid = set() if opts.all_features else oracles.known_features(opts.known) - set(opts.enable)
    checker = Checker(os.path.abspath(opts.orvik), oracles.find_awks())
    first, end = parse_range(opts.seeds)
    deadline = time.time() + opts.minutes * 60 if opts.minutes else None
    counts = {"programs": 0, "skipped": 0, "differences": 0}
    kinds = {}
    seed = first
    # A run stopped by a signal still says how far it got.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    try:
        run_seeds(opts, checker, avoid, counts, kinds, seed, end, deadline)
    except KeyboardInterrupt:
        print("stopped")
    print("seeds from %d: %d programs, %d the oracles could not judge, %d differences %s"
          % (first, counts["programs"], counts["skipped"], counts["differences"], kinds or ""))
    if avoid:
        print("features left out while a known fault stands: %s" % ", ".join(sorted(avoid)))
    if counts["programs"] >= 100 and counts["skipped"] > counts["programs"] // 5:
        # Programs the oracles cannot judge test nothing: so many means the
        # generator or an oracle is broken, not that Orvik is right.
        print("FAIL: the oracles could not judge %d of %d programs" % (counts["skipped"], counts["programs"]))
        return 1
    return 1 if counts["differences"] else 0


def run_seeds(opts, checker, avoid, counts, kinds, seed, end, deadline):
    while (seed < end) if deadline is None else (time.time() < deadline):
        full = is_full(seed)
        prog, text, args = gen.generate(seed, full, avoid)
        got = checker.check(prog, text, args, full)
        counts["programs"] += 1
        if got is not None and got[0] == "skip":
            counts["skipped"] += 1
            if opts.show_skips:
                print("skip seed %d: %s" % (seed, got[1]))
        elif got is not None:
            kind = got[0]
            counts["differences"] += 1
            kinds[kind] = kinds.get(kind, 0) + 1
            if not opts.no_reduce:
                prog, text = reduce(checker, prog, text, args, full, kind)
                got = checker.check(prog, text, args, full) or got
            print(report(seed, full, kind, prog, text, args, got[1]), flush=True)
            if counts["differences"] >= opts.max_faults:
                break
        seed += 1
        if opts.progress and counts["programs"] % opts.progress == 0:
            print("... %d programs, up to seed %d" % (counts["programs"], seed - 1), flush=True)


if __name__ == "__main__":
    sys.exit(main())
