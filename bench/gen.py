#!/usr/bin/env python3
"""Write the input data of the benchmark suite.

  gen.py --mb 20 --out bench/data/quick

writes into the output folder:

  lines.txt  --mb MB of records with 8 fields separated by one blank:
               word  count  word  amount  word  delta  word  ratio
             count 0..999999, amount a decimal with two places (0.00..9999.99),
             delta -999..999, ratio a decimal with two places (0.00..99.99)
  lines.csv  --csv-mb MB (default: half of --mb) of records with 8 fields
             separated by commas:  id,word,place,qty,price,delta,tag,state
  STAMP      the settings and the hash of this script; the runner regenerates
             the files when it does not match

The numbers are written so that every AWK dialect reads them alike: no leading
zeros (one dialect reads 010 as octal), no exponents, no 0x, no "-0", and
every integer fits in 32 bits (the programs sum the count column in a
double).
No CSV field is empty, since the dialect makes no empty field at a record's
edge. Words are lower-case letters (a few capitalised) and never read as
numbers ("inf", "nan" are left out of the vocabulary).

Only random.Random.random() is drawn from, with an integer seed, so the same
seed and size give the same bytes with every Python 3.
"""

import argparse
import hashlib
import math
import os
import random
import sys

ONSETS = ["", "", "b", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s",
          "t", "v", "w", "z", "br", "kr", "st", "tr", "sh", "th", "mor", "zu", "ka"]
NUCLEI = ["a", "e", "i", "o", "u", "a", "e", "o", "ai", "ea", "ou", "ie"]
CODAS = ["", "", "", "n", "r", "s", "t", "l", "m", "nd", "st"]
STATES = ["open", "open", "open", "closed", "closed", "held", "sent", "lost"]


def pick(rnd, seq):
    return seq[int(rnd() * len(seq))]


def vocabulary(rng, size):
    """size distinct words of 1 to 4 syllables, in the order first made."""
    rnd = rng.random
    words, seen = [], set()
    while len(words) < size:
        n = 1 + int(rnd() * 4)
        w = "".join(pick(rnd, ONSETS) + pick(rnd, NUCLEI) + pick(rnd, CODAS)
                    for _ in range(n))
        if len(w) < 3 or w in seen or w.startswith(("inf", "nan")):
            continue
        seen.add(w)
        words.append(w)
    return words


class Zipf:
    """Ranks drawn with a density near 1/rank (log-uniform), so a few words
    are very common and most are rare, as in real text."""

    def __init__(self, rnd, n):
        self.rnd, self.n, self.log = rnd, n, math.log(n + 1)

    def __call__(self):
        r = int(math.exp(self.rnd() * self.log)) - 1
        return r if r < self.n else self.n - 1


def cents(value):
    """A decimal with two places from an integer number of hundredths."""
    return "%d.%02d" % divmod(value, 100)


def write_txt(path, target, rng, words):
    rnd = rng.random
    rank = Zipf(rnd, len(words))
    caps = [w.capitalize() for w in words]
    size = lines = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        while size < target:
            buf = []
            for _ in range(10000):
                w7 = caps[rank()] if rnd() < 0.1 else words[rank()]
                buf.append("%s %d %s %s %s %d %s %s\n" % (
                    words[rank()], int(rnd() * 1000000), words[rank()],
                    cents(int(rnd() * 1000000)), words[rank()],
                    int(rnd() * 1999) - 999, w7, cents(int(rnd() * 10000))))
            text = "".join(buf)
            out.write(text)
            size += len(text)
            lines += len(buf)
    return lines, size


def write_csv(path, target, rng, words):
    rnd = rng.random
    rank = Zipf(rnd, len(words))
    places = [w.capitalize() for w in vocabulary(rng, 200)]
    size = lines = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        while size < target:
            buf = []
            for _ in range(10000):
                lines += 1
                tag = "%s%s-%d" % (chr(97 + int(rnd() * 26)), chr(97 + int(rnd() * 26)),
                                   100 + int(rnd() * 900))
                buf.append("%d,%s,%s,%d,%s,%d,%s,%s\n" % (
                    lines, words[rank()], pick(rnd, places), 1 + int(rnd() * 500),
                    cents(1 + int(rnd() * 99999)), int(rnd() * 199) - 99, tag,
                    pick(rnd, STATES)))
            text = "".join(buf)
            out.write(text)
            size += len(text)
    return lines, size


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mb", type=float, required=True, help="size of lines.txt in MB (10^6 bytes)")
    ap.add_argument("--csv-mb", type=float, help="size of lines.csv in MB (default: half of --mb)")
    ap.add_argument("--out", required=True, help="output folder")
    ap.add_argument("--seed", type=int, default=7211)
    ap.add_argument("--words", type=int, default=4000, help="vocabulary size (default 4000)")
    ap.add_argument("--stamp", action="store_true", help="print the STAMP these settings give and stop")
    a = ap.parse_args(argv)
    csv_mb = a.mb / 2 if a.csv_mb is None else a.csv_mb
    if a.mb <= 0 or csv_mb <= 0 or a.words < 10:
        ap.error("--mb and --csv-mb must be positive and --words at least 10")

    with open(os.path.abspath(__file__), "rb") as f:
        me = hashlib.sha256(f.read()).hexdigest()[:12]
    stamp = "seed=%d mb=%g csv_mb=%g words=%d gen=%s" % (a.seed, a.mb, csv_mb, a.words, me)
    if a.stamp:
        print(stamp)
        return 0

    os.makedirs(a.out, exist_ok=True)
    words = vocabulary(random.Random(a.seed), a.words)
    txt, csv = os.path.join(a.out, "lines.txt"), os.path.join(a.out, "lines.csv")
    # Written under a temporary name, so an interrupted run leaves no
    # half-written file that looks complete.
    n1, b1 = write_txt(txt + ".part", int(a.mb * 1e6), random.Random(a.seed + 1), words)
    n2, b2 = write_csv(csv + ".part", int(csv_mb * 1e6), random.Random(a.seed + 2), words)
    os.replace(txt + ".part", txt)
    os.replace(csv + ".part", csv)
    with open(os.path.join(a.out, "STAMP"), "w") as f:
        f.write(stamp + "\n")
    print("%s: %d lines, %d bytes" % (txt, n1, b1))
    print("%s: %d lines, %d bytes" % (csv, n2, b2))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except OSError as e:
        sys.exit("gen.py: %s" % e)
