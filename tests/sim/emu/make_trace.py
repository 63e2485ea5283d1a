#!/usr/bin/env python3
"""Makes a trace buffer of 512 entries as the target's trace window holds it,
and the records a debugger host must receive for it.

Usage: make_trace.py OUTDIR

Writes OUTDIR/window.txt (first line: input pointer and wrapped flag in hex,
then the 2048 window words), and OUTDIR/expect.txt and OUTDIR/expect_modes.txt:
one line per cycle, decoded without and with mode-change reports.

An entry is four words A, B, C, D. A: bit 0 valid, bit 1 data lost, bit 2
mode, bit 3 branch sub-kind, bits 4-7 code, bits 8-11 operand channel,
bits 12-31 time. Record line: type byte, then words 0 to 7.
"""
import os
import random
import sys

ENTRIES = 512
START_INDEX = 400  # window word index of the oldest entry (the input pointer)
WINDOW_BASE = 0x0100C000

# type -> record kind (word 0), and word 1 where the type fixes it
KIND = {0: 8, 1: 0, 4: 1, 6: 2, 7: 3, 8: 4, 9: 6, 10: 6, 11: 6, 12: 6, 13: 6, 14: 6}
FIXED_WORD1 = {0: 1, 1: 1}
ACCESS = {9: (0, 1, 0xFF), 10: (0, 2, 0xFFFF), 11: (0, 4, 0xFFFFFFFF),
          12: (1, 1, 0xFF), 13: (1, 2, 0xFFFF), 14: (1, 4, 0xFFFFFFFF)}


def make_entries(rng):
    entries = []
    for n in range(ENTRIES):
        code = rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 9, 10, 11, 12, 13, 14, 15])
        a = 1 | code << 4 | rng.randrange(16) << 8 | rng.randrange(1 << 20) << 12
        a |= rng.randrange(2) << 3
        if rng.random() < 0.15:
            a |= 4  # mode bit
        if rng.random() < 0.04:
            a |= 2  # data lost
        if rng.random() < 0.03:
            a &= ~1  # never written
        entries.append([a, rng.randrange(1 << 32), rng.randrange(1 << 32), rng.randrange(1 << 32)])
    entries[0][0] |= 1
    return entries


def record(type_):
    words = [0] * 8
    words[0] = KIND.get(type_, 0)
    if type_ in FIXED_WORD1:
        words[1] = FIXED_WORD1[type_]
    return [type_, words]


def decode(entries, report_modes):
    out = []
    prev = entries[0][0] >> 2 & 1
    pair_pending = False
    n = 0
    while n < len(entries):
        a, b, c, _ = entries[n]
        if not a & 1:
            n += 1
            continue
        mode, code, time = a >> 2 & 1, a >> 4 & 0xF, a >> 12
        again = False
        if a & 2:
            rec = record(1)
            rec[1][1] = 0
            prev = mode
        elif mode != prev and report_modes:
            rec = record(4)
            rec[1][1] = mode
            prev = mode
            again = True
        elif code == 8 and not pair_pending:
            rec = record(8)
            rec[1][1:4] = [c, time, 1]
            pair_pending = True
            again = True
        elif code == 8:
            rec = record(7)
            rec[1][1:4] = [b, time, 1]
            pair_pending = False
        else:
            rec = record(code)
            if code == 6:
                rec[1][1:3] = [2 | (a >> 3 & 1), time]
            elif code == 7:
                rec[1][1:4] = [b, time, 1]
            elif code in ACCESS:
                write, size, mask = ACCESS[code]
                rec[1][1:8] = [write, size, a >> 8 & 0xF, b, c & mask, time, 1]
        out.append(rec)
        if not again:
            n += 1
    return out


def line(rec):
    return "%d %s" % (rec[0], " ".join("%08x" % w for w in rec[1]))


def main():
    outdir = sys.argv[1]
    entries = make_entries(random.Random(36))
    window = [0] * (ENTRIES * 4)
    for n, entry in enumerate(entries):
        for k, word in enumerate(entry):
            window[(START_INDEX + 4 * n + k) % len(window)] = word
    with open(os.path.join(outdir, "window.txt"), "w") as f:
        f.write("%08x 1\n" % (WINDOW_BASE + 4 * START_INDEX))
        f.write("".join("%08x\n" % w for w in window))
    for name, modes in (("expect.txt", False), ("expect_modes.txt", True)):
        with open(os.path.join(outdir, name), "w") as f:
            f.write("".join(line(r) + "\n" for r in decode(entries, modes)))


if __name__ == "__main__":
    main()
