"""What the twin corpus and the random programs share: running a program
under a time limit, finding the POSIX AWKs, the list of known faults, and
running an Orvik program the three ways that must agree."""

import collections
import os
import shutil
import subprocess

BANNER = b"Orvik\nUtility Creation Program\nVersion 6.01 05-01-94\tLast Update: Mar 17 1995\n"
KNOWN_FAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "known_faults.txt")
AWK_PACKAGES = {"gawk": "gawk", "mawk": "mawk", "original-awk": "original-awk"}
TIME_LIMIT = 10

Result = collections.namedtuple("Result", "stdout stderr status")
Known = collections.namedtuple("Known", "features fault")


def env(extra=None):
    e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "HOME": "/nonexistent"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):   # the checked build's settings
        if name in os.environ:
            e[name] = os.environ[name]
    e.update(extra or {})
    return e


def run(argv, cwd, stdin=b"", extra_env=None):
    try:
        p = subprocess.run(argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env(extra_env), timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return Result(b"", b"(timed out after %d s)" % TIME_LIMIT, "timeout")
    return Result(p.stdout, p.stderr, p.returncode)


def strip_banner(r):
    """Orvik writes its banner on every run; what follows it is compared."""
    if r.stderr.startswith(BANNER):
        return r._replace(stderr=r.stderr[len(BANNER):])
    return r._replace(stderr=b"(no banner) " + r.stderr)


def find_awks():
    """The three AWKs by name; a missing one ends the run saying what to install."""
    found, missing = {}, []
    for name, package in AWK_PACKAGES.items():
        path = shutil.which(name)
        if path:
            found[name] = path
        else:
            missing.append(package)
    if missing:
        raise SystemExit("missing AWK oracles: install the Debian packages %s (apt-get install %s)"
                         % (", ".join(missing), " ".join(missing)))
    return found


def read_known(path):
    """Lines 'CASE [gen=FEATURE,...] fault': a twin case that must still fail,
    and the generator features that stay switched off while the fault stands."""
    known = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split(None, 2)
            features = []
            if len(words) > 1 and words[1].startswith("gen="):
                features = words[1][4:].split(",")
                fault = words[2] if len(words) > 2 else ""
            else:
                fault = line[len(words[0]):].strip()
            if not fault:
                raise SystemExit("%s: %s names no fault" % (path, words[0]))
            known[words[0]] = Known(features, fault)
    return known


def known_features(path=KNOWN_FAULTS):
    return {f for k in read_known(path).values() for f in k.features}


def orvik_variants(orvik, prog_args, args, cwd, stdin=b"", reset=None):
    """Yields (label, result) for the normal run, the reference-path run and a
    run of the internal form saved by -Ww. A failing -Ww save is a result too."""
    yield "normal", strip_banner(run([orvik] + prog_args + args, cwd, stdin))
    if reset:
        reset()
    yield "ORVIK_REFERENCE=1", strip_banner(run([orvik] + prog_args + args, cwd, stdin, {"ORVIK_REFERENCE": "1"}))
    if reset:
        reset()
    saved = os.path.join(os.path.dirname(os.path.abspath(cwd)), "saved.ovi")
    w = strip_banner(run([orvik, "-Ww", saved] + prog_args, cwd))
    if w.status != 0 or w.stdout or w.stderr:
        # A Utility that does not compile fails the same way under -Ww.
        yield "-Ww save", w._replace(status=("-Ww", w.status))
        return
    r = strip_banner(run([orvik, "-f", saved] + args, cwd, stdin))
    # FILENAME names the utility file until the first input opens (BEGIN,
    # error reports): the saved file's name stands where the source's stood.
    source = prog_args[prog_args.index("-f") + 1].encode() if "-f" in prog_args else None
    if source:
        r = r._replace(stdout=r.stdout.replace(saved.encode(), source), stderr=r.stderr.replace(saved.encode(), source))
    yield "-Ww then -f", r


def show(label, r):
    out = "--- %s: status %s\n" % (label, r.status)
    out += "stdout:\n" + r.stdout.decode("latin-1")
    if r.stderr:
        out += "stderr:\n" + r.stderr.decode("latin-1")
    return out


def show_pair(la, a, lb, b):
    return show(la, a) + show(lb, b)
