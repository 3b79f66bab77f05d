"""Runs a test command on the normal and on the reference path and compares.

With ORVIK_REFERENCE=1 the executor builds its trees from the general
routines only; the test runners run every case both ways and fail a case
whose two runs differ in anything (standard output, standard error, exit
status, files written), showing both.
"""

import os

NORMAL = "normal"
REFERENCE = "reference"


def env_for(path, env):
    """A copy of env that selects the given path."""
    env = dict(env)
    env.pop("ORVIK_REFERENCE", None)
    if path == REFERENCE:
        env["ORVIK_REFERENCE"] = "1"
    return env


def files_under(root):
    """Every regular file below root, by relative name, with its bytes."""
    out = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    out[os.path.relpath(p, root)] = f.read()
    return out


def show(data):
    return data.decode("latin-1") if isinstance(data, bytes) else str(data)


def difference(normal, reference):
    """None when two run results agree, else a text showing both.

    A result is a dict: stdout, stderr (bytes), status (int) and optionally
    files (name -> bytes)."""
    parts = []
    for key in ("stdout", "stderr"):
        if normal[key] != reference[key]:
            parts.append(f"{key} differs between the paths:\n--- normal\n{show(normal[key])}"
                         f"--- reference (ORVIK_REFERENCE=1)\n{show(reference[key])}")
    if normal["status"] != reference["status"]:
        parts.append(f"exit status differs: normal {normal['status']}, reference {reference['status']}")
    nf, rf = normal.get("files", {}), reference.get("files", {})
    for name in sorted(set(nf) | set(rf)):
        a, b = nf.get(name), rf.get(name)
        if a != b:
            parts.append(f"file {name} differs between the paths:\n--- normal\n{a!r}\n"
                         f"--- reference (ORVIK_REFERENCE=1)\n{b!r}")
    return "\n".join(parts) if parts else None
