#!/usr/bin/env python3
"""Runs the twin corpus: each case is a POSIX AWK program, its Orvik twin and
their input. The expected output is what gawk, mawk and original-awk print,
computed now; Orvik's twin must print the same bytes, on the normal path, on
the reference path (ORVIK_REFERENCE=1) and from a -Ww internal-form file.

A case directory holds:
    prog.awk      the AWK program (run as awk -f prog.awk ARGS)
    prog.ov       the Orvik twin (run as orvik -f prog.ov ARGS)
    args          optional: shell words after the program (default: the
                  files named input*, in name order)
    stdin         optional: standard input of every run
    follows       optional: "AWK... : why" when the AWKs disagree; the
                  output of the AWKs named is expected, the others ignored
    input*        input files
Cases named in tests/known_faults.txt must still fail (a mark that no longer
fails is reported, so it is removed when the fault is fixed).
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "differential"))
import oracles  # noqa: E402


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def case_args(case_dir):
    text = read(os.path.join(case_dir, "args"))
    if text is not None:
        return shlex.split(text.decode())
    return sorted(n for n in os.listdir(case_dir) if n.startswith("input"))


def run_case(orvik, case_dir, awks):
    """Returns a list of problems (empty when the twin agrees)."""
    name = os.path.basename(case_dir)
    args = case_args(case_dir)
    stdin = read(os.path.join(case_dir, "stdin"), b"")
    follows = read(os.path.join(case_dir, "follows"))
    followed = list(awks)
    if follows is not None:
        followed = follows.decode().split(":", 1)[0].split()
        unknown = [a for a in followed if a not in awks]
        if unknown:
            return ["%s: 'follows' names an unknown AWK %s" % (name, unknown)]
    with tempfile.TemporaryDirectory(prefix="twin-") as tmp:
        work = os.path.join(tmp, "case")
        shutil.copytree(case_dir, work)
        results = {}
        for awk in awks:
            results[awk] = oracles.run([awks[awk], "-f", "prog.awk"] + args, work, stdin)
            # Each run starts from the case's own files.
            shutil.rmtree(work)
            shutil.copytree(case_dir, work)
        expected = results[followed[0]]
        for awk in followed[1:]:
            if results[awk] != expected:
                return ["%s: the AWKs disagree (%s and %s); name the one followed in 'follows'\n%s"
                        % (name, followed[0], awk,
                           oracles.show_pair(followed[0], expected, awk, results[awk]))]
        if expected.stderr:
            return ["%s: %s writes to standard error:\n%s" % (name, followed[0], expected.stderr.decode("latin-1"))]
        wrong = {}  # one report per distinct wrong result, naming the runs that gave it
        for label, got in oracles.orvik_variants(orvik, ["-f", "prog.ov"], args, work, stdin,
                                                  reset=lambda: (shutil.rmtree(work), shutil.copytree(case_dir, work))):
            if got != expected:
                wrong.setdefault(got, []).append(label)
        return ["%s: orvik (%s) differs from %s\n%s"
                % (name, ", ".join(labels), followed[0], oracles.show_pair(followed[0], expected, "orvik", got))
                for got, labels in wrong.items()]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--orvik", required=True)
    ap.add_argument("--root", default=os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--known", default=oracles.KNOWN_FAULTS)
    ap.add_argument("names", nargs="*", help="run only these cases")
    opts = ap.parse_args()
    awks = oracles.find_awks()
    known = oracles.read_known(opts.known)
    names = opts.names or sorted(n for n in os.listdir(opts.root)
                                 if os.path.isdir(os.path.join(opts.root, n)) and not n.startswith("_"))
    failures = 0
    for mark in known:
        if not os.path.isdir(os.path.join(opts.root, mark)):
            print("known fault %r names no twin case" % mark)
            failures += 1
    for name in names:
        problems = run_case(os.path.abspath(opts.orvik), os.path.join(opts.root, name), awks)
        if name in known:
            if problems:
                print("xfail %s (%s)" % (name, known[name].fault))
            else:
                print("FAIL %s: marked as a known fault (%s) but now passes: remove its line from %s"
                      % (name, known[name].fault, opts.known))
                failures += 1
        elif problems:
            print("FAIL " + "\n".join(problems))
            failures += 1
        else:
            print("ok   %s" % name)
    print("%d twin cases, %d failed" % (len(names), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
