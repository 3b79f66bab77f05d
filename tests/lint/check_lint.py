#!/usr/bin/env python3
"""Checks orvik-lint: the warnings of the trap cases, and no warning at all on
the examples, the guide's sessions and the benchmark programs.

traps.cases holds the cases. A case:

    === name
    $ ARGS...            orvik-lint's arguments (shell words)
    <<< file NAME        a file written before the run (the lines that follow)
    >>> stdout           the exact warnings (the lines that follow)
    >>> status N         the exit status (default 0 without warnings, 1 with)

and a table `=== clean: NAME` whose rows `| UTILITY` must give no output and
status 0. The clean set: every example's utility sources (its `args`, or each
`-f NAME.ov` of its `cmd`), every `orvik` command of the guide's orvik-check
sessions (run through a stand-in `orvik` that runs orvik-lint with the same
arguments first, then the real binary), and bench/progs/*.orvik. A guide
command that ends with the comment `# orvik-lint warns` shows a trap on
purpose: there orvik-lint must warn.

Usage: check_lint.py --lint PATH --orvik PATH ROOT
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

# Ends a guide command that shows what a trap does: orvik-lint must warn there.
TRAP_MARK = "# orvik-lint warns"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import check_guide  # noqa: E402  (the guide's block reader)


def parse_cases(path):
    cases, tables = [], []
    case = None
    block = None
    pending = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines, 1):
        if line.startswith("=== clean: "):
            case = None
            tables.append((line[11:], []))
            block = None
            continue
        if line.startswith("=== "):
            case = {"name": line[4:], "line": n, "args": None, "files": {}, "stdout": [],
                    "status": None}
            cases.append(case)
            block = None
            continue
        if case is None and tables and line.startswith("| "):
            tables[-1][1].append((n, line[2:]))
            continue
        if case is None:
            continue
        if pending is not None:
            pending += "\n" + line
            try:
                case["args"] = shlex.split(pending)
                pending = None
            except ValueError:
                pass
            continue
        if line.startswith("$ "):
            block = None
            try:
                case["args"] = shlex.split(line[2:])
            except ValueError:  # a quoted word goes on in the next line
                pending = line[2:]
        elif line.startswith("<<< file "):
            block = case["files"].setdefault(line[9:], [])
        elif line == ">>> stdout":
            block = case["stdout"]
        elif line.startswith(">>> status "):
            case["status"] = int(line[11:])
            block = None
        elif block is not None:
            block.append(line)
    for c in cases:
        for b in [c["stdout"], *c["files"].values()]:
            while b and b[-1] == "":
                b.pop()
    return cases, tables


def run(lint, args, cwd):
    p = subprocess.run([lint, *args], cwd=cwd, capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lint", required=True)
    ap.add_argument("--orvik", required=True)
    ap.add_argument("root")
    opts = ap.parse_args()
    lint, orvik = os.path.abspath(opts.lint), os.path.abspath(opts.orvik)
    root = os.path.abspath(opts.root)
    failures = []
    passed = 0

    cases, tables = parse_cases(os.path.join(HERE, "traps.cases"))
    for c in cases:
        with tempfile.TemporaryDirectory(prefix="orvik-lint-") as tmp:
            for name, body in c["files"].items():
                with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                    f.write("\n".join(body) + "\n")
            status, out, err = run(lint, c["args"] or [], tmp)
        want = "".join(l + "\n" for l in c["stdout"])
        want_status = c["status"] if c["status"] is not None else (1 if want else 0)
        if out != want or status != want_status:
            failures.append(f"traps.cases:{c['line']}: {c['name']}\n  expected ({want_status}): "
                            f"{want!r}\n  got ({status}):      {out!r}\n  stderr: {err!r}")
        else:
            passed += 1
    for name, rows in tables:
        for n, utility in rows:
            status, out, err = run(lint, [utility], root)
            if out or status != 0:
                failures.append(f"traps.cases:{n}: clean: {name}: `{utility}` gave status "
                                f"{status}: {out!r} {err!r}")
            else:
                passed += 1

    # The clean set: examples.
    ex = os.path.join(root, "examples")
    for name in sorted(os.listdir(ex)):
        folder = os.path.join(ex, name)
        if os.path.isfile(os.path.join(folder, "args")):
            runs = [shlex.split(check_guide_line(os.path.join(folder, "args")))]
        elif os.path.isfile(os.path.join(folder, "cmd")):
            words = shlex.split(check_guide_line(os.path.join(folder, "cmd")))
            runs = [["-f", words[i + 1]] for i in range(len(words) - 1)
                    if words[i] == "-f" and words[i + 1].endswith(".ov")]
        else:
            failures.append(f"examples/{name}: neither args nor cmd")
            continue
        if not runs:
            failures.append(f"examples/{name}: no utility source found to check")
        for args in runs:
            status, out, err = run(lint, args, folder)
            if out or status != 0:
                failures.append(f"examples/{name}: orvik-lint {' '.join(args)} gave status "
                                f"{status}: {out}{err}")
            else:
                passed += 1

    # The benchmark programs.
    progs = os.path.join(root, "bench", "progs")
    for name in sorted(f for f in os.listdir(progs) if f.endswith(".orvik")):
        status, out, err = run(lint, ["-f", name], progs)
        if out or status != 0:
            failures.append(f"bench/progs/{name}: status {status}: {out}{err}")
        else:
            passed += 1

    # The guide's sessions, through a stand-in orvik that logs what orvik-lint says.
    with tempfile.TemporaryDirectory(prefix="orvik-lint-guide-") as tmp:
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        log = os.path.join(tmp, "log")
        shim = os.path.join(bindir, "orvik")
        with open(shim, "w") as f:
            f.write('#!/bin/sh\n'
                    f'"{lint}" "$@" </dev/null >>"{log}.out" 2>>"{log}.err"\n'
                    f'echo "$?" >>"{log}.status"\n'
                    f'exec "{orvik}" "$@"\n')
        os.chmod(shim, 0o755)
        os.symlink(lint, os.path.join(bindir, "orvik-lint"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
        guide = os.path.join(root, "docs", "guide.md")
        commands = 0
        for line, tag, arg, body in check_guide.blocks(guide):
            if tag != "orvik-check":
                continue
            for cmd, _ in check_guide.sessions(body):
                for suffix in (".out", ".err", ".status"):
                    if os.path.exists(log + suffix):
                        os.remove(log + suffix)
                work = tempfile.mkdtemp(dir=tmp)
                subprocess.run(["/bin/sh", "-c", cmd], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                if not os.path.exists(log + ".status"):
                    continue  # the session runs orvik-lint itself, or no orvik
                with open(log + ".status") as f:
                    statuses = [int(x) for x in f.read().split()]
                with open(log + ".out") as f:
                    out = f.read()
                with open(log + ".err") as f:
                    err = f.read()
                commands += len(statuses)
                if cmd.rstrip().endswith(TRAP_MARK):
                    # A session that shows a trap on purpose: it must be found.
                    if 1 not in statuses or not out:
                        failures.append(f"docs/guide.md:{line}: `{cmd}` shows a trap, but "
                                        f"orvik-lint gave statuses {statuses}: {out}{err}")
                    else:
                        passed += 1
                # A session that shows a compile error is no false alarm.
                elif 1 in statuses or out or any(s != 0 for s in statuses) and "Error (" not in err:
                    failures.append(f"docs/guide.md:{line}: `{cmd}`: orvik-lint gave "
                                    f"statuses {statuses}: {out}{err}")
                else:
                    passed += 1
        if commands == 0:
            failures.append("docs/guide.md: no orvik command found in the sessions")

    for f in failures:
        print("FAIL " + f)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


def check_guide_line(path):
    with open(path, encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if l.strip()]
    return lines[0].replace("{orvik}", "orvik")


if __name__ == "__main__":
    sys.exit(main())
