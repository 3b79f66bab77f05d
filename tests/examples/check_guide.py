#!/usr/bin/env python3
"""Checks that the examples in docs/guide.md are real and still true.

Two kinds of fenced code blocks are checked; other blocks (syntax sketches,
commands that are only described) are left alone, but any block tagged with
another `orvik-...` word is an error, so a typo cannot hide an example.

  ```orvik-example NAME[/FILE]   must equal examples/NAME/FILE (default prog.ov)
  ```orvik-check                 shell sessions: every line `$ COMMAND` is run
                                 with /bin/sh in a fresh temporary directory
                                 (with `orvik` on PATH as the binary under test,
                                 and `orvik-lint` when --lint names it);
                                 the lines after it, up to the next `$ ` line,
                                 are its exact standard output

With --both-paths every session line runs a second time with
ORVIK_REFERENCE=1 (the general routines only) and any difference between
the two runs (output, errors, status) fails it.

With --cwd DIR the sessions run in DIR instead (the README's, in the source
tree, which only read from it). `./orvik` there is the wrapper: ORVIK_BUILD
points it at the folder of the binary under test, so it runs that binary.

Usage: check_guide.py [--both-paths] --orvik PATH [--lint PATH] [--cwd DIR] GUIDE.md EXAMPLES_DIR
Prints one line per failure and `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import both_paths  # noqa: E402

FENCE = re.compile(r"^```(\S*)\s*(.*)$")


def blocks(path):
    """Yields (line number, tag, argument, body lines) for every fenced block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, tag, arg = i + 1, m.group(1), m.group(2).strip()
        body = []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: code block never closed")
        yield start, tag, arg, body
        i += 1


def sessions(body):
    """Splits an orvik-check block into (command, expected output) pairs."""
    out, cmd, expect = [], None, []
    for line in body:
        if line.startswith("$ "):
            if cmd is not None:
                out.append((cmd, expect))
            cmd, expect = line[2:], []
        elif cmd is None:
            raise ValueError("an orvik-check block must start with a `$ ` line")
        else:
            expect.append(line)
    if cmd is not None:
        out.append((cmd, expect))
    return out


def run_session(cmd, tmp, env, path, cwd=None):
    """Runs one session line in CWD or a fresh directory: its output as text,
    and what the run gave (None when it timed out)."""
    work = cwd or tempfile.mkdtemp(dir=tmp)
    try:
        proc = subprocess.run(["/bin/sh", "-c", cmd], cwd=work, env=both_paths.env_for(path, env),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "<timed out>", None
    return proc.stdout.decode("utf-8", "replace"), {"stdout": proc.stdout, "stderr": proc.stderr,
                                                     "status": proc.returncode}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--orvik", required=True)
    ap.add_argument("--both-paths", action="store_true")
    ap.add_argument("--lint")
    ap.add_argument("--cwd", help="run the sessions in this folder")
    ap.add_argument("guide")
    ap.add_argument("examples")
    opts = ap.parse_args()
    orvik = os.path.abspath(opts.orvik)
    passed = failed = 0

    def fail(where, why):
        nonlocal failed
        failed += 1
        print(f"FAIL {opts.guide}:{where}: {why}")

    with tempfile.TemporaryDirectory(prefix="orvik-guide-") as tmp:
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        os.symlink(orvik, os.path.join(bindir, "orvik"))
        if opts.lint:
            os.symlink(os.path.abspath(opts.lint), os.path.join(bindir, "orvik-lint"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""),
                   ORVIK_BUILD=os.path.dirname(orvik))
        for line, tag, arg, body in blocks(opts.guide):
            if tag == "orvik-example":
                name, _, fname = arg.partition("/")
                path = os.path.join(opts.examples, name, fname or "prog.ov")
                if not arg or not os.path.isfile(path):
                    fail(line, f"no such example file: {path}")
                    continue
                with open(path, encoding="utf-8") as f:
                    want = f.read().rstrip("\n").split("\n")
                if body != want:
                    fail(line, f"block differs from {path}")
                else:
                    passed += 1
            elif tag == "orvik-check":
                try:
                    pairs = sessions(body)
                except ValueError as e:
                    fail(line, str(e))
                    continue
                for k, (cmd, expect) in enumerate(pairs):
                    got, normal = run_session(cmd, tmp, env, both_paths.NORMAL, opts.cwd)
                    want = "".join(l + "\n" for l in expect)
                    diff = None
                    if opts.both_paths:
                        _, reference = run_session(cmd, tmp, env, both_paths.REFERENCE, opts.cwd)
                        if normal is None or reference is None:
                            diff = "timed out on one path" if normal is not reference else None
                        else:
                            diff = both_paths.difference(normal, reference)
                    if got != want:
                        fail(line, f"`{cmd}`\n  expected: {want!r}\n  got:      {got!r}")
                    elif diff:
                        fail(line, f"`{cmd}`\n  " + diff.replace("\n", "\n  "))
                    else:
                        passed += 1
            elif tag.startswith("orvik"):
                fail(line, f"unknown block tag `{tag}` (use orvik-example or orvik-check)")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
