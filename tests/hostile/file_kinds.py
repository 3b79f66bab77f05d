#!/usr/bin/env python3
"""Every kind of file (regular, pipe, FIFO, /dev/stdin, "-", a terminal) in every
place orvik reads or writes one: Utility files, internal-form files, #include,
input files, fgetline, output files and standard output. Then the ways output
can fail: a closed standard output pipe ends the run quietly, as SIGPIPE would,
after the other streams are written; every other failed write is error 2050.

Usage: file_kinds.py PATH_TO_ORVIK
"""

import os
import pty
import signal
import subprocess
import sys
import tempfile
import termios
import threading

ORVIK = os.path.abspath(sys.argv[1])
BANNER = b"Orvik\nUtility Creation Program\nVersion 6.01 05-01-94\tLast Update: Mar 17 1995\n"
TIMEOUT = 30  # a run that blocks (a FIFO opened twice, say) fails instead of hanging
failures = []


def fail(name, why):
    failures.append(name)
    print(f"FAIL {name}: {why}")


def env():
    e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            e[k] = os.environ[k]
    return e


def background(fn):
    t = threading.Thread(target=fn, daemon=True)
    t.start()
    return t


class Run:
    """One orvik run: arguments, and what goes to its descriptors."""

    def __init__(self, args, cwd):
        self.args, self.cwd = args, cwd
        self.stdin, self.stdin_data = subprocess.DEVNULL, b""
        self.stdout = subprocess.PIPE
        self.stderr = subprocess.PIPE
        self.pass_fds = []
        self.env = {}  # added to the minimal environment
        self.after_start = []  # callables run once the process exists
        self.close_after = []  # descriptors the test keeps until the run ends

    def go(self):
        p = subprocess.Popen(["orvik"] + self.args, executable=ORVIK, cwd=self.cwd,
                             env=dict(env(), **self.env), stdin=self.stdin, stdout=self.stdout,
                             stderr=self.stderr, pass_fds=self.pass_fds)
        for f in self.after_start:
            f()
        try:
            out, err = p.communicate(self.stdin_data if self.stdin == subprocess.PIPE else None,
                                     timeout=TIMEOUT)
            result = p.returncode, out or b"", err or b""
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            result = None
        for fd in self.close_after:
            os.close(fd)
        return result


# ---- where a reader's bytes come from ------------------------------------------
# Each kind puts `data` behind a name that orvik opens, and sets up the run.

def from_regular(run, data):
    with open(os.path.join(run.cwd, "src.txt"), "wb") as f:
        f.write(data)
    return "src.txt"


def from_pipe(run, data):  # what a shell's <(...) gives: /dev/fd/N of a pipe
    r, w = os.pipe()
    run.pass_fds.append(r)

    def feed():
        with os.fdopen(w, "wb") as f:
            try:
                f.write(data)
            except BrokenPipeError:
                pass

    run.after_start += [lambda: os.close(r), lambda: background(feed)]
    return f"/dev/fd/{r}"


def from_fifo(run, data):
    path = os.path.join(run.cwd, "src.fifo")
    os.mkfifo(path)

    def feed():
        try:
            with open(path, "wb") as f:  # waits for orvik to open it
                f.write(data)
        except BrokenPipeError:
            pass

    run.after_start.append(lambda: background(feed))
    return "src.fifo"


def from_stdin(run, data, name="/dev/stdin"):
    run.stdin, run.stdin_data = subprocess.PIPE, data
    return name


def from_dash(run, data):
    return from_stdin(run, data, "-")


def from_terminal(run, data, name="/dev/stdin"):
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO  # typed text is not echoed back to the master
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    run.stdin = slave
    # The text as typed, then ^D at the start of a line: the end of the input.
    os.write(master, data + b"\x04")
    run.after_start.append(lambda: os.close(slave))
    run.close_after.append(master)
    return name


def from_terminal_dash(run, data):
    return from_terminal(run, data, "-")


SOURCES = {
    "regular": from_regular,
    "pipe": from_pipe,
    "FIFO": from_fifo,
    "/dev/stdin": from_stdin,
    "terminal": from_terminal,
}


def internal_form_bytes():
    with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
        with open(os.path.join(tmp, "saved.ov"), "w") as f:
            f.write('BEGIN { print "saved", 1 + 2; }\n')
        r = Run(["-Ww", "saved.ovi", "-f", "saved.ov"], tmp).go()
        if r is None or r[0] != 0:
            raise SystemExit(f"file_kinds: cannot write an internal form: {r}")
        with open(os.path.join(tmp, "saved.ovi"), "rb") as f:
            return f.read()


IFORM = internal_form_bytes()

# (what reads, the source kinds, the data, orvik's arguments for a name, the output)
READERS = [
    ("Utility file", SOURCES, b'BEGIN { print "p"; }\n',
     lambda name: ["-f", name], b"p\n"),
    ("Utility file of two lines", SOURCES, b'BEGIN { x = "two"; }\nBEGIN { print x; }\n',
     lambda name: ["-f", name], b"two\n"),
    # A terminal's line discipline rewrites binary bytes: no internal form from it.
    ("internal-form file", {k: v for k, v in SOURCES.items() if k != "terminal"}, IFORM,
     lambda name: ["-f", name], b"saved 3\n"),
    ("#include", SOURCES, b'BEGIN { print "inc"; }\n',
     lambda name: ["-f", "main.ov"], b"inc\nmain\n"),
    ("input file", dict(SOURCES, **{"-": from_dash, "terminal -": from_terminal_dash}),
     b"a\nb b\n", lambda name: ['{ print FNR ": " $2 "|" $0; }', name], b"1: |a\n2: b|b b\n"),
    ("fgetline", SOURCES, b"a\nb\n",
     lambda name: ['BEGIN { while (fgetline("%s", x) > 0) print "got " x; }' % name],
     b"got a\ngot b\n"),
]


def check_readers():
    for what, kinds, data, args, want in READERS:
        for kind, provide in kinds.items():
            name = f"{what} from {kind}"
            with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
                run = Run([], tmp)
                src = provide(run, data)
                run.args = args(src)
                if what == "#include":
                    with open(os.path.join(tmp, "main.ov"), "w") as f:
                        f.write(f'#include "{src}"\nBEGIN {{ print "main"; }}\n')
                r = run.go()
            if r is None:
                fail(name, "timed out (blocked)")
                continue
            status, out, err = r
            if (status, out, err) != (0, want, BANNER):
                fail(name, f"status {status}, stdout {out!r}, stderr {err[len(BANNER):]!r}")


# ---- where a writer's bytes go -------------------------------------------------
# Each kind gives a name that fprint writes and a function that returns what
# arrived there once the run is over.

def drain(fd):
    chunks = []

    def read():
        while True:
            try:
                b = os.read(fd, 65536)
            except OSError:  # EIO: the terminal's last writer closed it
                break
            if not b:
                break
            chunks.append(b)
        os.close(fd)

    t = background(read)
    return lambda: (t.join(TIMEOUT), b"".join(chunks).replace(b"\r\n", b"\n"))[1]


def to_regular(run):
    path = os.path.join(run.cwd, "out.txt")
    return "out.txt", lambda: open(path, "rb").read()


def to_pipe(run):
    r, w = os.pipe()
    run.pass_fds.append(w)
    got = drain(r)
    run.after_start.append(lambda: os.close(w))
    return f"/dev/fd/{w}", got


def to_fifo(run):
    path = os.path.join(run.cwd, "out.fifo")
    os.mkfifo(path)
    box = {}

    def read():
        with open(path, "rb") as f:
            box["data"] = f.read()

    t = background(read)
    return "out.fifo", lambda: (t.join(TIMEOUT), box.get("data", b"<nothing>"))[1]


def to_stdout_on(opener):
    """Standard output on a new pipe or terminal (opener gives the reading
    end, then the end orvik writes), written through its name /dev/stdout."""
    def provide(run):
        reader, writer = opener()
        run.stdout = writer
        got = drain(reader)
        run.after_start.append(lambda: os.close(writer))
        return "/dev/stdout", got
    return provide


SINKS = {
    "regular": to_regular,
    "pipe": to_pipe,
    "FIFO": to_fifo,
    "/dev/stdout on a pipe": to_stdout_on(os.pipe),
    "/dev/stdout on a terminal": to_stdout_on(pty.openpty),
}


def check_writers():
    # The stream and standard output share a destination in two kinds: their
    # order must still be the order of the calls. The stream is a file named
    # by fprint, or the device stdprn sent to that file by ORVIK_STDPRN.
    prog = 'BEGIN { fprint("NAME", "one"); print "two"; fprintf("NAME", "%d\\n", 3); }'
    writers = {
        "fprint": lambda dest: (prog.replace("NAME", dest), {}),
        "stdprn": lambda dest: (prog.replace("NAME", "stdprn"), {"ORVIK_STDPRN": dest}),
    }
    for writer, setup in writers.items():
        for kind, provide in SINKS.items():
            name = f"{writer} to {kind}"
            with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
                run = Run([], tmp)
                dest, got = provide(run)
                text, run.env = setup(dest)
                run.args = [text]
                shared = dest == "/dev/stdout"
                r = run.go()
                if r is None:
                    fail(name, "timed out (blocked)")
                    continue
                status, out, err = r
                data = got()
            if shared:
                want_dest, want_out = b"one\ntwo\n3\n", b""
            else:
                want_dest, want_out = b"one\n3\n", b"two\n"
            if status != 0 or err != BANNER or data != want_dest or (out or b"") != want_out:
                fail(name, f"status {status}, arrived {data!r}, stdout {out!r}, stderr {err!r}")


def check_internal_form_writers():
    # -Ww writes the same bytes to every kind of file (a terminal would rewrite
    # them: none there).
    prog = 'BEGIN { print "saved", 1 + 2; }'
    with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
        r = Run(["-Ww", "ref.ovi", prog], tmp).go()
        want = open(os.path.join(tmp, "ref.ovi"), "rb").read() if r and r[0] == 0 else None
    if not want:
        fail("-Ww to a regular file", f"got {r!r}")
        return
    for kind, provide in SINKS.items():
        if "terminal" in kind:
            continue
        name = f"-Ww to {kind}"
        with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
            run = Run([], tmp)
            dest, got = provide(run)
            run.args = ["-Ww", dest, prog]
            r = run.go()
            data = got() if r is not None else None
        if r is None or r[0] != 0 or data != want:
            fail(name, f"run {r!r}, {len(data or b'')} bytes arrived, expected {len(want)}")


# ---- failed writes -------------------------------------------------------------

def closed_pipe():
    """A pipe whose reader has already gone: every write to it is EPIPE."""
    r, w = os.pipe()
    os.close(r)
    return w


BIG = "".join(f"{i}\n" for i in range(1, 200001))

# (name, program arguments, standard output: "closed pipe" or "collected",
#  stderr joined to stdout, expected status, expected report, files: name ->
#  exact content, or None when the file must not exist)
FAILURES = [
    ("closed stdout pipe at the end of the run",
     ['BEGIN { print "x"; fprint("side.txt", "kept"); }'],
     "closed pipe", False, -signal.SIGPIPE, "", {"side.txt": b"kept\n"}),
    ("closed stdout pipe while records are printed",
     ['{ print; fprint("side.txt", $0); } END { fprint("end.txt", "ran"); }', "big.txt"],
     "closed pipe", False, -signal.SIGPIPE, "", {"end.txt": None}),
    ("closed stdout pipe written through /dev/stdout",
     ['BEGIN { fprint("/dev/stdout", "x"); fprint("side.txt", "kept"); }'],
     "closed pipe", False, -signal.SIGPIPE, "", {"side.txt": b"kept\n"}),
    ("closed pipe that standard error shares (2>&1)",
     ['BEGIN { fprint("side.txt", "kept"); fprint("stderr", "e"); fprint("after.txt", "never"); }'],
     "closed pipe", True, -signal.SIGPIPE, None, {"side.txt": b"kept\n", "after.txt": None}),
    # A warning's report flushes standard output first: the run goes on until
    # the next write to the closed pipe.
    ("closed stdout pipe found by a warning's report",
     ['BEGIN { print "x"; close("none"); fprint("side.txt", "kept"); print "y"; '
      'fprint("after.txt", "never"); }'],
     "closed pipe", False, -signal.SIGPIPE,
     "Error (10): Warning, Attempt To Close File Not Open: none\nAction File: Command_Line\n",
     {"side.txt": b"kept\n", "after.txt": None}),
    ("a fatal error keeps its report and status when stdout's pipe is closed",
     ['BEGIN { print "x"; y = 0; z = 1 / y; }'],
     "closed pipe", False, 4, "Error (4060): Division By Zero.\nAction File: Command_Line\n", {}),
    ("another pipe whose reader has gone is error 2050",
     ['BEGIN { fprint("/dev/fd/FD", "x"); print "y"; }'],
     "collected", False, 2, "Error (2050): Unable To Write File: /dev/fd/FD\nAction File: Command_Line\n",
     {}),
    ("-Ww to a pipe whose reader has gone is error 2050",
     ["-Ww", "/dev/fd/FD", 'BEGIN { print "never run"; }'],
     "collected", False, 2, "Error (2050): Unable To Write File: /dev/fd/FD\nAction File: Command_Line\n",
     {}),
    ("a full disk is error 2050",
     ['BEGIN { fprint("/dev/full", "x"); }'],
     "collected", False, 2, "Error (2050): Unable To Write File: /dev/full\nAction File: Command_Line\n",
     {}),
]


def check_failures():
    for name, args, stdout, joined, want_status, want_err, files in FAILURES:
        with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
            with open(os.path.join(tmp, "big.txt"), "w") as f:
                f.write(BIG)
            run = Run(list(args), tmp)
            if any("FD" in a for a in args):
                fd = closed_pipe()
                run.close_after.append(fd)
                run.pass_fds.append(fd)
                run.args = [a.replace("FD", str(fd)) for a in args]
                want_err = want_err.replace("FD", str(fd))
            if stdout == "closed pipe":
                run.stdout = closed_pipe()
                run.close_after.append(run.stdout)
            if joined:
                run.stderr = subprocess.STDOUT
            r = run.go()
            if r is None:
                fail(name, "timed out")
                continue
            status, out, err = r
            if status != want_status:
                fail(name, f"status {status}, expected {want_status}; stderr {err!r}")
            if want_err is not None and err != BANNER + want_err.encode():
                fail(name, f"stderr {err[len(BANNER):]!r}, expected {want_err!r}")
            for fname, want in files.items():
                path = os.path.join(tmp, fname)
                if want is None:
                    if os.path.exists(path):
                        fail(name, f"{fname} was written")
                elif not os.path.exists(path) or open(path, "rb").read() != want:
                    fail(name, f"{fname} does not hold {want!r}")
            side = os.path.join(tmp, "side.txt")
            if "big.txt" in args:
                # Every record read before the end reached the other file.
                got = open(side).read().split("\n") if os.path.exists(side) else []
                lines = [l for l in got if l]
                if not lines or lines != [str(i) for i in range(1, len(lines) + 1)] \
                        or len(lines) >= 200000:
                    fail(name, f"side.txt holds {len(lines)} lines, not the records read")


def check_fifo_reader_gone():
    # The reader opens the FIFO and leaves: more than a pipe buffer must fail.
    name = "a FIFO whose reader has gone is error 2050"
    with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
        path = os.path.join(tmp, "out.fifo")
        os.mkfifo(path)
        background(lambda: os.close(os.open(path, os.O_RDONLY)))
        r = Run(['BEGIN { for (i = 0; i < 100000; i++) fprint("out.fifo", i); }'], tmp).go()
    want = (2, b"", BANNER + b"Error (2050): Unable To Write File: out.fifo\nAction File: Command_Line\n")
    if r != want:
        fail(name, f"got {r!r}")


def check_shell_status():
    # What a shell shows for the orvik stage of `... | head -1`: SIGPIPE's 141,
    # as for the other AWKs.
    name = "the shell's status for orvik ... | head -1"
    with tempfile.TemporaryDirectory(prefix="orvik-kinds-") as tmp:
        with open(os.path.join(tmp, "big.txt"), "w") as f:
            f.write(BIG)
        script = f"'{ORVIK}' '{{ print; }}' big.txt 2>err.txt | head -1; echo \"${{PIPESTATUS[*]}}\""
        p = subprocess.run(["bash", "-c", script], cwd=tmp, env=env(), capture_output=True,
                           timeout=TIMEOUT)
        err = open(os.path.join(tmp, "err.txt"), "rb").read()
    if p.stdout != b"1\n141 0\n" or err != BANNER:
        fail(name, f"stdout {p.stdout!r}, orvik's stderr {err!r}")


check_readers()
check_writers()
check_internal_form_writers()
check_failures()
check_fifo_reader_gone()
check_shell_status()
if failures:
    print(f"file_kinds: {len(failures)} failed")
    sys.exit(1)
print("file_kinds: all passed")
