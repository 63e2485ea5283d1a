#!/usr/bin/python3
"""Reads `llvm-dwarfdump --debug-info` output on stdin and prints, for every
DIE with DW_AT_type, the DIE's tag and name and those of the DIE the type
names, one line each: two files whose lists are equal name the same DIEs
from the same places."""
import re
import sys

dies = {}  # offset -> [tag, name, type offset]
current = None
for line in sys.stdin:
    head = re.match(r"0x([0-9a-f]+):\s+(DW_TAG_\w+)", line)
    if head:
        current = dies.setdefault(int(head.group(1), 16), [head.group(2), "-", None])
        continue
    if current is None:
        continue
    name = re.search(r'DW_AT_name\s+\("([^"]*)"\)', line)
    if name:
        current[1] = name.group(1)
    target = re.search(r"DW_AT_type\s+\((?:cu \+ )?0x([0-9a-f]+)", line)
    if target:
        current[2] = int(target.group(1), 16)
for offset in sorted(dies):
    tag, name, target = dies[offset]
    if target is not None:
        named = dies.get(target, ["none", "-"])
        print(tag, name, "->", named[0], named[1])
