#!/usr/bin/env python3
"""Checks `orvik-dump --tree`: the decoded trees of small Utilities, exactly,
on the normal path (specialised routines) and the reference path
(ORVIK_REFERENCE=1, general routines only); the same trees from the
internal form that `orvik -Ww` saves; and bad input (a missing file, a
damaged internal form, text that does not compile), which must end with a
clear report and status, never a crash.

    dump_tree.py --dump PATH_TO_ORVIK_DUMP --orvik PATH_TO_ORVIK
"""

import argparse
import os
import subprocess
import sys
import tempfile

# (name, Utility text, path, the dump after its first line)
TREES = [
    ("direct store, direct compare, while with a direct test",
     "BEGIN { n = 2; while (n > 0) n--; }\n",
     "normal", """\
BEGIN #0
  block ex_block  line 1 file 1
    store_direct ex_set<=,C>
      assign_direct ev_set<=,V,C>  =
        global ev_global  n
        int ev_int  2
    while ex_while  (direct test)
      compare2_direct ev_cmp<>,V,C>  >
        global ev_global  n
        int ev_int  0
      body: expr ex_expr
        postinc ev_postinc  --
          global ev_global  n
"""),
    ("the same on the reference path",
     "BEGIN { n = 2; while (n > 0) n--; }\n",
     "reference", """\
BEGIN #0
  block ex_block  line 1 file 1
    expr ex_expr
      assign ev_assign  =
        global ev_global  n
        int ev_int  2
    while ex_while
      compare2 ev_compare2  >
        global ev_global  n
        int ev_int  0
      body: expr ex_expr
        postinc ev_postinc  --
          global ev_global  n
"""),
    ("$ of a constant, built-in and user calls, a lone regex pattern, a function",
     "function sq(v) { return v * v; }\n/ab+c/ { print $2, sq(NF); }\n",
     "normal", """\
entry 0 pattern (one regular expression: matched without evaluation)
  line ev_line  line 2 file 1
    regex ev_regex  6 /ab+c/
entry 0 action
  block ex_block  line 2 file 1
    expr ex_expr
      builtin_direct builtin_fixed<2>  print, 2 arguments
        field_int ev_field_int
          int ev_int  2
        user_direct user_fixed<1>  sq, 1 argument
          global_nf ev_global_nf  NF
function sq
  block ex_block  line 1 file 1
    return ex_return
      arith2_direct ev_bin<*,L,L>  *
        local ev_local  scope 0 slot 0 v
        local ev_local  scope 0 slot 0 v
"""),
    ("the same on the reference path",
     "function sq(v) { return v * v; }\n/ab+c/ { print $2, sq(NF); }\n",
     "reference", """\
entry 0 pattern
  line ev_line  line 2 file 1
    regex ev_regex  6 /ab+c/
entry 0 action
  block ex_block  line 2 file 1
    expr ex_expr
      builtin ev_builtin  print, 2 arguments
        field ev_field
          int ev_int  2
        user ev_user  sq, 1 argument
          global_nf ev_global_nf  NF
function sq
  block ex_block  line 1 file 1
    return ex_return
      arith2 ev_arith2  *
        local ev_local  scope 0 slot 0 v
        local ev_local  scope 0 slot 0 v
"""),
    ("if with a compare, else, a chain, a string constant, a one-key lookup",
     "END { if (x < 3) a[x] = \"t\\tq\"; else y = 1 + 2 + 3; }\n",
     "normal", """\
END #0
  block ex_block  line 1 file 1
    if_compare if_cmp<<,V,C>  (direct test)
      compare2_direct ev_cmp<<,V,C>  <
        global ev_global  x
        int ev_int  3
      then: expr ex_expr
        assign ev_assign  =
          subscript_global1 ev_subscript_global1
            global ev_global  x
            array: global ev_global  a
          string ev_string  "t\\tq"
      else: store_direct ex_set<=,G>
        assign_direct ev_set<=,V,G>  =
          global ev_global  y
          arith_chain ev_arith_chain  + +
            int ev_int  1
            int ev_int  2
            int ev_int  3
"""),
]

# (name, file bytes or None for no file, expected status, text stderr must hold)
BAD = [
    ("missing file", None, 2, "orvik-dump: cannot open "),
    ("damaged internal form", "header", 2, "Error (2040): Damaged Internal Form File: "),
    ("Utility that does not compile", b"BEGIN { x = ; }\n", 5, "Error (5070)"),
]


def run(argv, env_extra=None):
    env = dict(os.environ)
    env.pop("ORVIK_REFERENCE", None)
    env.update(env_extra or {})
    return subprocess.run(argv, capture_output=True, env=env, timeout=60)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--orvik", required=True)
    a = ap.parse_args()
    failures = 0

    def fail(name, why):
        nonlocal failures
        failures += 1
        print("FAIL %s: %s" % (name, why))

    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, text, path, want) in enumerate(TREES):
            src = os.path.join(tmp, "u%d.ov" % i)
            with open(src, "w") as f:
                f.write(text)
            env = {"ORVIK_REFERENCE": "1"} if path == "reference" else {}
            r = run([a.dump, "--tree", src], env)
            head = "trees of %s (%s path)\n" % (src, path)
            got = r.stdout.decode("utf-8", "replace")
            if r.returncode != 0 or r.stderr:
                fail(name, "status %d, stderr %r" % (r.returncode, r.stderr))
            elif got != head + want:
                fail(name, "dump differs:\n--- expected\n%s--- got\n%s" % (head + want, got))
            # The internal form orvik saves decodes into the same trees.
            saved = os.path.join(tmp, "u%d.ovi" % i)
            w = run([a.orvik, "-Ww", saved, "-f", src], env)
            if w.returncode != 0:
                fail(name, "orvik -Ww: status %d" % w.returncode)
                continue
            r2 = run([a.dump, "--tree", saved], env)
            if r2.returncode != 0 or r2.stdout.decode("utf-8", "replace") != \
                    "trees of %s (%s path)\n" % (saved, path) + want:
                fail(name + " (internal form)", "status %d, got:\n%s" % (r2.returncode, r2.stdout.decode()))

        saved = os.path.join(tmp, "u0.ovi")
        with open(saved, "rb") as f:
            image = f.read()
        for name, content, status, want in BAD:
            p = os.path.join(tmp, "bad.ov")
            if os.path.exists(p):
                os.remove(p)
            if content == "header":
                content = image[:len(image) // 2]  # header right, content cut short
            if content is not None:
                with open(p, "wb") as f:
                    f.write(content)
            r = run([a.dump, "--tree", p])
            err = r.stderr.decode("utf-8", "replace")
            if r.returncode != status or want not in err:
                fail(name, "status %d (want %d), stderr %r" % (r.returncode, status, err))
        r = run([a.dump, "--tree"])
        if r.returncode != 1 or b"usage: orvik-dump" not in r.stderr:
            fail("--tree without a file", "status %d, stderr %r" % (r.returncode, r.stderr))

    print("%s: %d of %d checks failed" % (os.path.basename(__file__), failures,
                                          2 * len(TREES) + len(BAD) + 1) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
