#!/usr/bin/env python3
"""Write the linker script fragment that puts the code a typical run executes
together at the start of the orvik binary (src/driver/hot-text.ld).

The kernel maps the binary's pages around every fault in 64 KB windows, so code
spread over the whole text makes most of the binary resident even for a short
run. Placing the functions that start-up, compiling a small program, the record
loop, fields, numbers and output execute in one block keeps the touched
windows few. The fragment is committed; the build only reads it.

tools/hot-layout.sh builds a binary without the fragment (one section per
function and object, with a link map), profiles typical programs and runs
this script:

  hot-sections.py MAP PROFILE... > src/driver/hot-text.ld

Input sections of the .text and .rodata output sections are listed: ours by
their own section name (one per function or object with -ffunction-sections
-fdata-sections), C and C++ library pieces by archive member. A listed name
that no longer exists matches nothing, so a stale fragment costs locality,
never correctness.
"""
import re
import sys
from bisect import bisect_right

ADDR = re.compile(r'^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$')
SYMBOL = re.compile(r'^\s+(0x[0-9a-f]+)\s+(\S+)$')
MEMBER = re.compile(r'^(.*/)?([^/()]+)\((.+)\)$')
# Sections shared by every function or object of a file, and sections whose
# contents the linker merges across files: named by file, never alone.
SHARED = re.compile(r'^\.(text|rodata)(\.(str\d+\.\d+|cst\d+|startup|unlikely|hot|exit))?$')
PLACED = ('.text', '.rodata')
# The C library's string, memory and maths routines come in one variant per
# instruction set, picked at start-up for the processor; a profile shows only
# the variants of the machine (or emulator) it ran on. The other variants of
# a hot routine follow the hot code, grouped by instruction set so that one
# processor touches one group.
VARIANT = re.compile(r'^([a-z0-9_]+)-(ssse|sse|avx512|avx|evex|fma)')
ISA_GROUP = {'sse': 0, 'ssse': 0, 'avx': 1, 'fma': 1, 'avx512': 2, 'evex': 2}

# Start-up code no profile sees: under valgrind there is no vDSO, so the C
# library's setting up of the vDSO's symbols (a link map, a hash table, symbol
# look-ups) runs only natively. It goes with the code every run executes.
NATIVE_ONLY = ('dl-object.o', 'dl-setup_hash.o', 'dl-lookup.o', 'dl-misc.o', 'dl-version.o')


def variant(file):
    """The routine a C library member is a variant of, and its group."""
    m = MEMBER.match(file)
    if m and (m.group(2) == 'libc.a' or m.group(2).startswith('libm')):
        v = VARIANT.match(m.group(3))
        if v:
            return v.group(1), ISA_GROUP[v.group(2)]
    return None
# Strings and constants the linker merges: a profile cannot tell which file's
# copy survives, so they all go in the block (they are small).
MERGED = re.compile(r'^\.rodata\.(.*\.)?(str\d+\.\d+|cst\d+)$')
MERGED_PATTERN = '*(.rodata.str* .rodata.cst* .rodata.*.str*)'


def read_map(path):
    """Input sections of the placed output sections as (start, size, output
    section, section name, file), and the address of _start."""
    out = []
    current = None
    pending = None
    entry = None
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.startswith(' '):
                current = line.split()[0] if line.strip() else current
                pending = None
                continue
            if line.startswith('  '):
                m = ADDR.match(line)
                if m and pending and current in PLACED:
                    start, size = int(m.group(1), 16), int(m.group(2), 16)
                    if size:
                        out.append((start, size, current, pending, m.group(3).strip()))
                else:
                    sym = SYMBOL.match(line)
                    if sym and sym.group(2) == '_start':
                        entry = int(sym.group(1), 16)
                pending = None
                continue
            parts = line.split()
            pending = parts[0]
            if len(parts) >= 4 and parts[1].startswith('0x'):
                start, size = int(parts[1], 16), int(parts[2], 16)
                if size and current in PLACED:
                    out.append((start, size, current, pending, ' '.join(parts[3:])))
                pending = None
    out.sort()
    return out, entry


def profile_addresses(path, entry):
    """Addresses a profile saw: executed code from a callgrind profile
    (--dump-instr=yes --compress-pos=no), data read or written from a lackey
    trace (--trace-mem=yes; the first instruction it shows is _start)."""
    addrs = set()
    with open(path) as f:
        first = f.readline()
        if first.startswith('# callgrind'):
            ours = False
            for line in f:
                if line.startswith('ob='):
                    ours = 'orvik' in line
                elif ours and line.startswith('0x'):
                    addrs.add(int(line.split(None, 1)[0], 16))
            return addrs
        base = None
        for line in f:
            if base is None:
                if line.startswith('I '):
                    base = int(line[2:].split(',', 1)[0], 16) - entry
            elif line[:1] == ' ' and line[1:2] in 'LSM':
                addrs.add(int(line[3:].split(',', 1)[0], 16) - base)
    return addrs


def pattern(name, file):
    m = MEMBER.match(file)
    if m and m.group(2).endswith('.a'):
        if m.group(2).startswith('liborvik_') and not SHARED.match(name):
            return '*(%s)' % name   # one of our functions or tables, by its own section
        return '*%s:%s(%s)' % (m.group(2), m.group(3), name)
    return '*%s(%s)' % (file.rsplit('/', 1)[-1], name)


def main():
    if len(sys.argv) < 3:
        sys.exit('usage: hot-sections.py MAP PROFILE...')
    sections, entry = read_map(sys.argv[1])
    starts = [s[0] for s in sections]
    users = {}   # section index -> number of profiles that used it
    for prof in sys.argv[2:]:
        hit = set()
        for a in profile_addresses(prof, entry):
            i = bisect_right(starts, a) - 1
            if i >= 0 and a < sections[i][0] + sections[i][1]:
                hit.add(i)
        for i in hit:
            users[i] = users.get(i, 0) + 1
    print('/* Generated by tools/hot-sections.py: the code and read-only data typical')
    print('   runs use, placed together before the rest so that few pages become resident. */')
    variants = {}   # routine -> its variant sections, by instruction set
    for i, sec in enumerate(sections):
        v = variant(sec[4])
        if v and sec[2] == '.text':
            variants.setdefault(v[0], []).append((v[1], i))
    for out in PLACED:
        # What every run uses first, then by how many runs use it; within a
        # group the present order, which keeps a file's pieces together.
        order = sorted((i for i in users if sections[i][2] == out), key=lambda i: (-users[i], i))
        seen = set()
        lines = []
        def emit(i):
            p = pattern(sections[i][3], sections[i][4])
            if p not in seen:
                seen.add(p)
                lines.append('    ' + p)
        if out == '.text' and order:
            # after the code every profiled run executes
            top = users[order[0]]
            last = max(k for k, i in enumerate(order) if users[i] == top)
            native = [i for i, sec in enumerate(sections) if sec[2] == '.text'
                      and MEMBER.match(sec[4]) and MEMBER.match(sec[4]).group(2) == 'libc.a'
                      and MEMBER.match(sec[4]).group(3) in NATIVE_ONLY]
            order = order[:last + 1] + native + order[last + 1:]
        routines = []
        for i in order:
            v = variant(sections[i][4])
            if v and out == '.text' and v[0] not in routines:
                routines.append(v[0])
            if not MERGED.match(sections[i][3]):
                emit(i)
        for group in sorted(set(ISA_GROUP.values())):
            for r in routines:
                for g, i in variants[r]:
                    if g == group:
                        emit(i)
        print('SECTIONS')
        print('{')
        if out != '.text':
            # The block goes in front of the assignments that start the
            # read-only segment; it must not land in the executable one.
            print('  . = ALIGN(CONSTANT (MAXPAGESIZE));')
        print('  %s.hot_orvik :' % out)
        print('  {')
        if out == '.rodata':
            lines.append('    ' + MERGED_PATTERN)
        print('\n'.join(lines))
        print('  }')
        print('}')
        print('INSERT BEFORE %s;' % out)


if __name__ == '__main__':
    main()
