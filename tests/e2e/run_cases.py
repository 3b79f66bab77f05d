#!/usr/bin/env python3
"""Runs end-to-end case files against the real orvik binary.

A case file holds many cases; each runs the binary in a fresh temporary
directory and compares standard output, standard error (after the banner),
the exit status and any files named. Format:

    # comment (outside blocks)
    === name of the case
    $ orvik ARGS...           shell words; a quoted word may continue on the next lines
    <<< stdin                 content of standard input (the lines that follow)
    <<< file NAME             a file created before the run
    <<< hexfile NAME          a file created before the run, as hex pairs ('#' comments)
    <<< env NAME=VALUE        an environment variable (the environment is otherwise minimal)
    >>> stdout                expected standard output (exact)
    >>> stderr                expected standard error after the three banner lines
    >>> status N              expected exit status (default 0)
    >>> file NAME             expected content of a file after the run
    >>> hexfile NAME          expected bytes of a file, as hex pairs ('#' comments)

A block is the lines up to the next marker line; its trailing empty lines are
dropped, and a marker ending in 'noeol' drops the final line feed too. A
missing stdout or stderr block means it must be empty. In a table section

    === table: NAME
    | UTILITY ==> EXPECTED

each row runs `orvik 'UTILITY'` and expects EXPECTED plus a line feed on
standard output (\\n, \\t, \\\\ and \\xHH escapes), nothing else on standard error and
status 0. A `<<< stdin` line in a table starts the standard input of the rows
after it: the lines up to the next row (a line starting with `|`).

With --both-paths every case runs a second time with ORVIK_REFERENCE=1 (the
general routines only); any difference between the two runs (output, errors,
status, every file left in the directory) fails the case with both shown.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import both_paths  # noqa: E402

BANNER = b"Orvik\nUtility Creation Program\nVersion 6.01 05-01-94\tLast Update: Mar 17 1995\n"
MARKER = re.compile(r"^(===|\$ |<<<|>>>)")


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.args = None
        self.stdin = b""
        self.files_in = {}
        self.env = {}
        self.stdout = b""
        self.stderr = b""
        self.status = 0
        self.files_out = {}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and text[i + 1:i + 2] == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
            out.append(chr(int(text[i + 2:i + 4], 16)))
            i += 4
        elif c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def block_bytes(lines, noeol):
    while lines and lines[-1] == "":
        lines.pop()
    text = "".join(l + "\n" for l in lines)
    if noeol and text.endswith("\n"):
        text = text[:-1]
    return text.encode("latin-1")


def parse(path):
    with open(path, encoding="latin-1") as f:
        raw = f.read().split("\n")
    if raw and raw[-1] == "":
        raw.pop()
    cases = []
    case = None
    i = 0
    while i < len(raw):
        line = raw[i]
        if line.startswith("=== table:"):
            name = line[len("=== table:"):].strip()
            i += 1
            stdin = b""
            while i < len(raw) and not raw[i].startswith("==="):
                row = raw[i]
                i += 1
                if row.startswith("<<< stdin"):
                    body = []
                    while i < len(raw) and not raw[i].startswith(("|", "===")):
                        body.append(raw[i])
                        i += 1
                    stdin = block_bytes(body, row.split()[-1] == "noeol")
                    continue
                if not row.startswith("|"):
                    continue
                body = row[1:]
                if "==>" not in body:
                    raise SystemExit(f"{path}:{i}: table row without '==>'")
                prog, _, want = body.rpartition("==>")
                c = Case(f"{name}: {prog.strip()}", i)
                c.args = [prog.strip()]
                c.stdin = stdin
                c.stdout = (unescape(want.strip()) + "\n").encode("latin-1")
                cases.append(c)
            case = None
            continue
        if line.startswith("==="):
            case = Case(line[3:].strip(), i + 1)
            cases.append(case)
            i += 1
            continue
        if case is None or not MARKER.match(line):
            if case is not None and line.strip() and not line.startswith("#"):
                raise SystemExit(f"{path}:{i + 1}: text outside a block: {line!r}")
            i += 1
            continue
        if line.startswith("$ "):
            cmd = line[2:]
            while True:
                try:
                    words = shlex.split(cmd)
                    break
                except ValueError:
                    i += 1
                    if i >= len(raw):
                        raise SystemExit(f"{path}:{case.line}: unterminated quote")
                    cmd += "\n" + raw[i]
            if not words or words[0] != "orvik":
                raise SystemExit(f"{path}:{i + 1}: command must start with 'orvik'")
            case.args = words[1:]
            i += 1
            continue
        head = line[3:].strip().split()
        noeol = bool(head) and head[-1] == "noeol"
        if noeol:
            head = head[:-1]
        kind = line[:3] + (head[0] if head else "")
        arg = " ".join(head[1:])
        i += 1
        if kind == ">>>status":
            case.status = int(arg)
            continue
        if kind == "<<<env":
            k, _, v = arg.partition("=")
            case.env[k] = v
            continue
        body = []
        while i < len(raw) and not MARKER.match(raw[i]):
            body.append(raw[i])
            i += 1
        if kind == "<<<stdin":
            case.stdin = block_bytes(body, noeol)
        elif kind == "<<<file":
            case.files_in[arg] = block_bytes(body, noeol)
        elif kind == "<<<hexfile":
            hexes = " ".join(l.split("#", 1)[0] for l in body).split()
            case.files_in[arg] = bytes(int(h, 16) for h in hexes)
        elif kind == ">>>stdout":
            case.stdout = block_bytes(body, noeol)
        elif kind == ">>>stderr":
            case.stderr = block_bytes(body, noeol)
        elif kind == ">>>file":
            case.files_out[arg] = block_bytes(body, noeol)
        elif kind == ">>>hexfile":
            hexes = " ".join(l.split("#", 1)[0] for l in body).split()
            case.files_out[arg] = bytes(int(h, 16) for h in hexes)
        else:
            raise SystemExit(f"{path}:{i}: unknown marker {line!r}")
    for c in cases:
        if c.args is None:
            raise SystemExit(f"{path}:{c.line}: case '{c.name}' has no '$ orvik' line")
    return cases


def show(data):
    return data.decode("latin-1")


def run_case(orvik, case, tmp, path=both_paths.NORMAL):
    """Runs a case on one path in the new directory tmp (both paths use the
    same one, as a saved internal form records it): its problems and what
    the run gave."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "TZ": "UTC"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    env.update(case.env)
    env = both_paths.env_for(path, env)
    os.mkdir(tmp)
    try:
        for name, data in case.files_in.items():
            p = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        try:
            # argv[0] is "orvik", as a user on PATH would see it in messages.
            proc = subprocess.run(["orvik"] + case.args, executable=orvik, input=case.stdin,
                                  cwd=tmp, env=env, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return ["timed out after 60 s"], None
        result = {"stdout": proc.stdout, "stderr": proc.stderr, "status": proc.returncode,
                  "files": both_paths.files_under(tmp)}
        problems = []
        err = proc.stderr
        if case.args:
            if err.startswith(BANNER):
                err = err[len(BANNER):]
            else:
                problems.append("standard error does not start with the banner")
        if proc.stdout != case.stdout:
            problems.append(f"standard output:\n--- expected\n{show(case.stdout)}--- got\n{show(proc.stdout)}")
        if err != case.stderr:
            problems.append(f"standard error:\n--- expected\n{show(case.stderr)}--- got\n{show(err)}")
        if proc.returncode != case.status:
            problems.append(f"exit status: expected {case.status}, got {proc.returncode}")
        for name, want in case.files_out.items():
            p = os.path.join(tmp, name)
            if not os.path.exists(p):
                problems.append(f"file {name} was not written")
                continue
            with open(p, "rb") as f:
                got = f.read()
            if got != want:
                problems.append(f"file {name}:\n--- expected\n{want!r}\n--- got\n{got!r}")
        return problems, result
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="run orvik end-to-end case files")
    ap.add_argument("--orvik", required=True, help="path of the orvik binary")
    ap.add_argument("--both-paths", action="store_true",
                    help="run each case on the reference path too and compare the runs")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    orvik = os.path.abspath(a.orvik)
    passed = failed = 0
    base = tempfile.mkdtemp(prefix="orvik-e2e-")
    place = os.path.join(base, "case")
    for path in a.files:
        for case in parse(path):
            problems, normal = run_case(orvik, case, place)
            if a.both_paths:
                ref_problems, reference = run_case(orvik, case, place, both_paths.REFERENCE)
                if reference is None:
                    problems += [f"reference path: {p}" for p in ref_problems]
                elif normal is not None:
                    diff = both_paths.difference(normal, reference)
                    if diff:
                        problems.append(diff)
            if problems:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case.line}: {case.name}")
                for p in problems:
                    print("  " + p.replace("\n", "\n  "))
            else:
                passed += 1
    shutil.rmtree(base, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
