#!/usr/bin/env python3
"""Runs every example Utility under examples/ with the real orvik binary.

Each example is a folder. It holds expected.out (the exact standard output)
and either `args` (one line: the command line after `orvik`, split like a
shell would) or `cmd` (one line of /bin/sh, where {orvik} stands for the
binary; for pipelines such as the GNU parallel recipe). An optional `stdin`
file is fed to standard input. The folder is copied to a temporary directory
and the command runs there, so examples may read and write files freely.
The exit status must be 0. A `cmd` that uses `parallel` fails, with a clear
message, when GNU parallel is not installed: it is never skipped.

With --both-paths each example runs a second time with ORVIK_REFERENCE=1
(the general routines only) and any difference between the runs fails it.

Usage: run_examples.py [--both-paths] --orvik PATH EXAMPLES_DIR [NAME ...]
Prints one line per failure and `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import both_paths  # noqa: E402

TIMEOUT = 120


def read_line(path):
    with open(path, encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if l.strip()]
    if len(lines) != 1:
        raise ValueError(f"{os.path.basename(path)} must hold exactly one line")
    return lines[0]


def run_one(orvik, folder, place, path=both_paths.NORMAL):
    """Runs an example on one path in the new directory `place` (both paths
    use the same one, as a saved internal form records it): None when it
    passes, else a text saying why not; and what the run gave (None when it
    did not run)."""
    expected_path = os.path.join(folder, "expected.out")
    args_path = os.path.join(folder, "args")
    cmd_path = os.path.join(folder, "cmd")
    if not os.path.isfile(expected_path):
        return "no expected.out", None
    has_args, has_cmd = os.path.isfile(args_path), os.path.isfile(cmd_path)
    if has_args == has_cmd:
        return "needs exactly one of `args` and `cmd`", None
    with open(expected_path, "rb") as f:
        expected = f.read()
    stdin_path = os.path.join(folder, "stdin")
    os.mkdir(place)
    try:
        work = os.path.join(place, os.path.basename(folder))
        shutil.copytree(folder, work, symlinks=True)
        stdin = open(stdin_path, "rb") if os.path.isfile(stdin_path) else subprocess.DEVNULL
        try:
            if has_args:
                argv = [orvik] + shlex.split(read_line(args_path))
                shell = False
            else:
                line = read_line(cmd_path)
                if re.search(r"(^|[\s|;&(])parallel\s", line) and shutil.which("parallel") is None:
                    return "GNU parallel is not installed (apt-get install -y parallel); this example needs it", None
                argv = ["/bin/sh", "-c", line.replace("{orvik}", shlex.quote(orvik))]
            proc = subprocess.run(argv, cwd=work, stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT,
                                  env=both_paths.env_for(path, os.environ))
            result = {"stdout": proc.stdout, "stderr": proc.stderr, "status": proc.returncode,
                      "files": both_paths.files_under(work)}
        except ValueError as e:
            return str(e), None
        except subprocess.TimeoutExpired:
            return f"timed out after {TIMEOUT} s", None
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
    finally:
        shutil.rmtree(place, ignore_errors=True)
    problems = []
    if proc.returncode != 0:
        err = proc.stderr.decode("utf-8", "replace").strip().splitlines()[-6:]
        problems.append(f"exit status {proc.returncode}; standard error ends:\n    " + "\n    ".join(err))
    if proc.stdout != expected:
        diff = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(),
                                    proc.stdout.decode("utf-8", "replace").splitlines(),
                                    "expected.out", "actual", lineterm="", n=1)
        problems.append("standard output differs:\n    " + "\n    ".join(list(diff)[:40]))
    return ("\n  ".join(problems) if problems else None), result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--orvik", required=True, help="the orvik binary")
    ap.add_argument("--both-paths", action="store_true",
                    help="run each example on the reference path too and compare the runs")
    ap.add_argument("examples", help="the examples directory")
    ap.add_argument("names", nargs="*", help="run only these examples")
    opts = ap.parse_args()
    orvik = os.path.abspath(opts.orvik)
    if not os.access(orvik, os.X_OK):
        print(f"not an executable: {orvik}")
        return 2
    names = opts.names or sorted(d for d in os.listdir(opts.examples)
                                 if os.path.isdir(os.path.join(opts.examples, d)))
    if not names:
        print(f"no examples in {opts.examples}")
        return 1
    passed = failed = 0
    base = tempfile.mkdtemp(prefix="orvik-example-")
    for name in names:
        folder = os.path.join(opts.examples, name)
        place = os.path.join(base, "run")
        why, normal = run_one(orvik, folder, place)
        if opts.both_paths:
            ref_why, reference = run_one(orvik, folder, place, both_paths.REFERENCE)
            if reference is None:
                diff = f"reference path: {ref_why}"
            else:
                diff = both_paths.difference(normal, reference) if normal is not None else None
            if diff:
                why = f"{why}\n  {diff}" if why else diff.replace("\n", "\n  ")
        if why is None:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name}: {why}")
    shutil.rmtree(base, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
