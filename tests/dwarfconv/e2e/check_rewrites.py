#!/usr/bin/python3
"""Converts the hand-written images that each show one rewrite (or one
refusal) of the converter, in both byte orders, and judges every output with
tools of their own: pyelftools for the DIEs, line programs, address ranges
and headers, llvm-dwarfdump for a sound .debug_info, gdb for what a debugger
sees. Each image's check fails when its rewrite is missing or wrong.

    check_rewrites.py FIXTURES WORK [--same-as DIR] [--drive Z:] -- CONVERTER...

--drive prefixes every path given to the converter (a Wine drive);
--same-as compares each output with the file of the same name in DIR.
"""
import os
import re
import shutil
import subprocess
import sys

from elftools.common.exceptions import ELFParseError
from elftools.elf.elffile import ELFFile

fixtures, work = sys.argv[1], sys.argv[2]
options = sys.argv[3:sys.argv.index("--")]
same_as = options[options.index("--same-as") + 1] if "--same-as" in options else None
drive = options[options.index("--drive") + 1] if "--drive" in options else ""
converter = sys.argv[sys.argv.index("--") + 1:]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL " + what)


def run(*command):
    done = subprocess.run(list(command), capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


class Image:
    """An ELF file read whole; its DWARF read by pyelftools."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.bytes = f.read()
        with open(path, "rb") as f:
            elf = ELFFile(f)
            self.header = dict(elf.header)
            self.segments = [dict(s.header) for s in elf.iter_segments()]
            self.symbols = {}
            table = elf.get_section_by_name(".symtab")
            for symbol in table.iter_symbols() if table else []:
                self.symbols[symbol["st_value"]] = symbol.name
            self.units = []
            self.ranges = []
            if elf.has_dwarf_info():
                dwarf = elf.get_dwarf_info()
                for unit in dwarf.iter_CUs():
                    self.units.append(Unit(unit, program_files(dwarf, unit)))
                self.ranges = address_ranges(dwarf)

    def unit(self, name):
        return next((u for u in self.units if u.name == name), None)

    def die(self, name):
        """The first DIE of that name in any unit."""
        for unit in self.units:
            for die in unit.dies:
                if value(die, "DW_AT_name") == name:
                    return die
        return None


def address_ranges(dwarf):
    """The address-range tuples; none where pyelftools, which skips the
    padding GNU tools put before them, cannot read the sets."""
    try:
        aranges = dwarf.get_aranges()
    except ELFParseError:
        return []
    return list(aranges.entries) if aranges else []


class Unit:
    def __init__(self, unit, files):
        self.offset = unit.cu_offset
        self.version = unit.header["version"]
        top = unit.get_top_DIE()
        self.forms = {name: attribute.form for name, attribute in top.attributes.items()}
        self.name = value(top, "DW_AT_name")
        self.stmt_list = value(top, "DW_AT_stmt_list")
        self.dies = list(unit.iter_DIEs())
        self.files = files


def program_files(dwarf, unit):
    """The file names of the line program that the unit's DW_AT_stmt_list
    names; None when it names none or bytes that are no program's start."""
    if "DW_AT_stmt_list" not in unit.get_top_DIE().attributes:
        return None
    try:
        return [entry.name.decode() for entry in dwarf.line_program_for_CU(unit).header.file_entry]
    except Exception:  # whatever the reader makes of bytes inside a program
        return None


def value(die, attribute):
    found = die.attributes.get(attribute)
    if found is None:
        return None
    return found.value.decode() if isinstance(found.value, bytes) else found.value


def type_of(die):
    return die.get_DIE_from_attribute("DW_AT_type")


def convert(name):
    source = os.path.join(fixtures, name + ".elf")
    output = os.path.join(work, name + ".elf")
    status, printed, _ = run(*converter, drive + source, drive + output)
    return status, printed, Image(source), output


SAVED = "Saving the ELF output file @OUT@"


def phase_lines(source, output, *lines):
    return "".join(line.replace("@OUT@", output) + "\n" for line in
                   ("Loading input file " + source, "Parsing the ELF input file.....") + lines)


def sound_dwarf(name, output):
    verify = run("llvm-dwarfdump", "--verify", output.path)[1]
    if "No errors." not in verify:
        fail(name + ": llvm-dwarfdump --verify:\n" + verify)
    complaints = run("readelf", "--debug-dump=info", output.path)[2]
    if complaints:
        fail(name + ": readelf complains: " + complaints)


# The checks, one per image; each gets the name, the input and the output.

def anonymous_union(name, _, output):
    # The union's members become variables of the function, right behind
    # the nameless variable, each at the union's place and with its type.
    function = output.die("f")
    children = [(child.tag, value(child, "DW_AT_name")) for child in function.iter_children()]
    want = [("DW_TAG_variable", None), ("DW_TAG_variable", "word"), ("DW_TAG_variable", "half"),
            ("DW_TAG_variable", "count")]
    if children != want:
        fail(f"{name}: f holds {children}")
    place = value(next(function.iter_children()), "DW_AT_location")
    for member, type_name in (("word", "int"), ("half", "short int")):
        lifted = next((c for c in function.iter_children() if value(c, "DW_AT_name") == member), None)
        if lifted is None:
            continue
        if value(lifted, "DW_AT_location") != place or "DW_AT_data_member_location" in lifted.attributes:
            fail(f"{name}: {member} is not at the union's place: {lifted}")
        if value(type_of(lifted), "DW_AT_name") != type_name:
            fail(f"{name}: {member} is not of type {type_name}")
    # The union keeps its members as they were.
    member = output.die("word")
    if member.tag != "DW_TAG_member" or "DW_AT_data_member_location" not in member.attributes:
        fail(f"{name}: the union lost its member word: {member}")
    scope = run("gdb-multiarch", "-batch", "-ex", "info scope f", output.path)[1]
    for want in ("Symbol word is .*offset 0\\+-8, length 4", "Symbol half is .*offset 0\\+-8, length 2"):
        if not re.search(want, scope):
            fail(f"{name}: gdb does not see /{want}/:\n{scope}")


def pyk_pointers_and_frame_base(name, _, output):
    # Near pointers take 2 bytes and lose their class; far ones (class 3)
    # take the unit's address size and class 1.
    for variable, size, address_class in (("near_p", 2, None), ("far_p", 4, 1)):
        pointer = type_of(output.die(variable))
        got = (pointer.tag, value(pointer, "DW_AT_byte_size"), value(pointer, "DW_AT_address_class"),
               value(type_of(pointer), "DW_AT_name"))
        if got != ("DW_TAG_pointer_type", size, address_class, "int"):
            fail(f"{name}: the type of {variable} is {got}")
    # breg4 -2 becomes bregx 32 -2.
    frame_base = value(output.die("g"), "DW_AT_frame_base")
    if frame_base != [0x92, 0x20, 0x7E]:
        fail(f"{name}: frame base of g is {frame_base}")


def units_follow_their_programs_and_ranges(name, source, output):
    # Every unit names the line program of its own file; the two programs
    # that moved are found at their new offsets.
    for file in ("a.c", "b.c", "c.c"):
        unit, before = output.unit(file), source.unit(file)
        if unit is None or unit.files != [file]:
            fail(f"{name}: the line program of {file} names {unit.files if unit else 'no unit'}")
        elif file != "c.c" and unit.stmt_list == before.stmt_list:
            fail(f"{name}: the program of {file} did not move; the fixture shows nothing")
    # Every address-range set names the unit of the function it covers, and
    # the units behind the first have moved.
    offsets = {u.offset: u.name for u in output.units}
    for entry in output.ranges:
        function = output.symbols.get(entry.begin_addr, "?")
        named = offsets.get(entry.info_offset)
        if named != function[1:] + ".c":  # fa is in a.c
            fail(f"{name}: the set of {function} names the unit at {entry.info_offset:#x} ({named})")
    moved = [a.info_offset != b.info_offset for a, b in zip(source.ranges, output.ranges)]
    if moved != [False, True, True]:
        fail(f"{name}: sets moved {moved}")


def gdb_lines(output, *functions):
    return run("gdb-multiarch", "-batch", *[a for f in functions for a in ("-ex", "info line " + f)], output.path)[1]


def dwarf4_units_follow_their_programs(name, source, output):
    # Each unit names its own program in DWARF 4's form, the second one
    # where it moved, and the debugger finds the lines of both functions.
    for file in ("a.c", "b.c"):
        unit = output.unit(file)
        if unit is None or unit.files != [file] or unit.forms.get("DW_AT_stmt_list") != "DW_FORM_sec_offset":
            fail(f"{name}: the unit of {file} names {unit.files if unit else 'no unit'} in {unit and unit.forms}")
    if output.unit("b.c") and output.unit("b.c").stmt_list == source.unit("b.c").stmt_list:
        fail(f"{name}: the unit of b.c names its program's offset in the input")
    lines = gdb_lines(output, "fa", "fb")
    for want in ('Line 1 of "a.c" starts at address .* <fa>', 'Line 1 of "b.c" starts at address .* <fb>'):
        if not re.search(want, lines):
            fail(f"{name}: gdb does not see /{want}/:\n{lines}")


def dwarf4_unit_ranges(name, _, output):
    # The unit keeps its version and gets its range list in DWARF 4's form.
    unit = output.unit("ranges.c")
    if unit is None or unit.version != 4 or unit.forms.get("DW_AT_ranges") != "DW_FORM_sec_offset":
        fail(f"{name}: the unit is {unit and (unit.version, unit.forms)}")


def left_out_block(name, _, output):
    # The block is not written, changed or not: its variable is f's own.
    if any(die.tag == "DW_TAG_lexical_block" for unit in output.units for die in unit.dies):
        fail(f"{name}: the lexical block is still there")
    children = [(child.tag, value(child, "DW_AT_name")) for child in output.die("f").iter_children()]
    if children != [("DW_TAG_variable", "inner")]:
        fail(f"{name}: f holds {children}")
    scope = run("gdb-multiarch", "-batch", "-ex", "info scope f", output.path)[1]
    if "Symbol inner is" not in scope:
        fail(f"{name}: gdb does not see the block's variable:\n{scope}")


def double_flag(want):
    def check(name, _, output):
        if output.header["e_flags"] != want:
            fail(f"{name}: e_flags {output.header['e_flags']:#x}, not {want:#x}")
    return check


def both_units_kept(name, _, output):
    names = [u.name for u in output.units]
    if names != ["main.c", "start.s"]:
        fail(f"{name}: units {names}")


def loads(image):
    return [s for s in image.segments if s["p_type"] == "PT_LOAD"]


def load_addresses(fixed):
    def check(name, source, output):
        if all(s["p_paddr"] == s["p_vaddr"] for s in loads(source)):
            fail(f"{name}: every segment of the input loads where it runs; the fixture shows nothing")
        want = [s["p_vaddr"] if fixed else s["p_paddr"] for s in loads(source)]
        got = [s["p_paddr"] for s in loads(output)]
        if got != want:
            fail(f"{name}: load addresses {got}, not {want}")
    return check


def llvm_unconverted(name, source, output):
    # Byte for byte the input, but for the program-header table, whose
    # segments are now loaded where they run.
    start = source.header["e_phoff"]
    end = start + source.header["e_phnum"] * source.header["e_phentsize"]
    if len(output.bytes) != len(source.bytes) or output.bytes[:start] != source.bytes[:start] or \
            output.bytes[end:] != source.bytes[end:]:
        fail(f"{name}: the output differs from the input outside the program headers")
    want = [dict(s, p_paddr=s["p_vaddr"]) for s in source.segments]
    if output.segments != want:
        fail(f"{name}: program headers\n{output.segments}\ninstead of\n{want}")


NO_FIX = "No segments needed LMA fixes"
LMA_FIXED = "2 segments required LMA fixes"
CONVERTED = ("Converting the DWARF information....", "Constructing the output ELF image....", SAVED)
REFUSED = (NO_FIX, "Converting the DWARF information....", "Error in converting the dwarf information.....")

# name, exit status, lines printed after the parse (None: not judged), check
# of the output (none is written when the status is not 0), whether the
# verifier must find the output sound (not where the input is not)
CASES = [
    ("union", 0, None, anonymous_union, True),
    ("pyk_pointers", 0, None, pyk_pointers_and_frame_base, True),
    ("lines", 0, None, units_follow_their_programs_and_ranges, True),
    ("double64", 0, None, double_flag(0x11), True),
    ("double32", 0, None, double_flag(0x20), True),
    ("complex", 0, None, double_flag(0x11), True),
    ("foreign_orv", 255, REFUSED, None, True),
    ("foreign_pyk", 255, REFUSED, None, True),
    ("foreign_arm", 0, None, both_units_kept, True),
    ("lma_old", 0, (LMA_FIXED,) + CONVERTED, load_addresses(True), True),
    ("lma_current", 0, (NO_FIX,) + CONVERTED, load_addresses(False), True),
    ("llvm", 0, (LMA_FIXED,), llvm_unconverted, True),
    ("pyk_dwarf4_lines", 0, None, dwarf4_units_follow_their_programs, True),
    ("ranges_dwarf4", 0, None, dwarf4_unit_ranges, True),
    ("left_out_block", 0, (NO_FIX,) + CONVERTED, left_out_block, False),
]

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for case, want_status, printed_after_parse, check, verified in CASES:
    for order in ("little", "big"):
        name = f"{case}_{order}"
        status, printed, source, output_path = convert(name)
        if status != want_status:
            fail(f"{name}: exit status {status}:\n{printed}")
            continue
        if printed_after_parse is not None:
            want = phase_lines(drive + source.path, drive + output_path, *printed_after_parse)
            if printed != want:
                fail(f"{name}: printed\n{printed}instead of\n{want}")
        if status != 0:
            if os.path.exists(output_path):
                fail(f"{name}: an output was written")
            continue
        output = Image(output_path)
        if same_as and output.bytes != Image(os.path.join(same_as, name + ".elf")).bytes:
            fail(f"{name}: not the same bytes as {same_as}")
        if verified:
            sound_dwarf(name, output)
        check(name, source, output)

if not failures:
    print("all rewrite fixtures pass")
sys.exit(1 if failures else 0)
