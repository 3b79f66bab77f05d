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
    for out in PLACED:
        # What every run uses first, then by how many runs use it; within a
        # group the present order, which keeps a file's pieces together.
        order = sorted((i for i in users if sections[i][2] == out), key=lambda i: (-users[i], i))
        seen = set()
        lines = []
        for i in order:
            if MERGED.match(sections[i][3]):
                continue
            p = pattern(sections[i][3], sections[i][4])
            if p not in seen:
                seen.add(p)
                lines.append('    ' + p)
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
