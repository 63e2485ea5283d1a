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
import struct
import subprocess
import sys

from elftools.dwarf.callframe import CIE, FDE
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
            if elf.has_dwarf_info():
                dwarf = elf.get_dwarf_info()
                for unit in dwarf.iter_CUs():
                    self.units.append(Unit(dwarf, unit))
            aranges = elf.get_section_by_name(".debug_aranges")
            self.sets = address_sets(aranges.data(), elf.little_endian) if aranges else []

    def unit(self, name):
        return next((u for u in self.units if u.name == name), None)

    def die(self, name):
        """The first DIE of that name in any unit."""
        for unit in self.units:
            for die in unit.dies:
                if value(die, "DW_AT_name") == name:
                    return die
        return None


class Unit:
    def __init__(self, dwarf, unit):
        self.offset = unit.cu_offset
        self.version = unit.header["version"]
        top = unit.get_top_DIE()
        self.forms = {name: attribute.form for name, attribute in top.attributes.items()}
        self.name = value(top, "DW_AT_name")
        self.stmt_list = value(top, "DW_AT_stmt_list")
        self.dies = list(unit.iter_DIEs())
        self.files, self.line_header, self.rows = line_program(dwarf, unit)
        ranges = value(top, "DW_AT_ranges")
        self.ranges = None if ranges is None else [
            (r.begin_offset, r.end_offset) for r in dwarf.range_lists().get_range_list_at_offset(ranges)
            if hasattr(r, "begin_offset")]


LINE_HEADER_FIELDS = ("version", "minimum_instruction_length", "maximum_operations_per_instruction",
                      "default_is_stmt", "line_base", "line_range", "opcode_base")


def line_program(dwarf, unit):
    """The file names, the fixed header fields and the rows (address,
    operation index, line) of the line program that the unit's
    DW_AT_stmt_list names; None for each when it names none or bytes that
    are no program's start."""
    if "DW_AT_stmt_list" not in unit.get_top_DIE().attributes:
        return None, None, None
    try:
        program = dwarf.line_program_for_CU(unit)
        header = {field: program.header.get(field, 1) for field in LINE_HEADER_FIELDS}
        rows = [(e.state.address, e.state.op_index, e.state.line) for e in program.get_entries() if e.state]
        return [entry.name.decode() for entry in program.header.file_entry], header, rows
    except Exception:  # whatever the reader makes of bytes inside a program
        return None, None, None


def address_sets(data, little):
    """The address-range sets as (debug_info_offset, [(address, length)]),
    their tuples read right behind the 12-byte header as the maker's
    compilers write them (readers of GNU's padded form misread them)."""
    order = "<" if little else ">"
    sets, at = [], 0
    while len(data) - at >= 12:
        length, _, info_offset = struct.unpack_from(order + "IHI", data, at)
        tuples = [struct.unpack_from(order + "II", data, t) for t in range(at + 12, at + 4 + length - 7, 8)]
        sets.append((info_offset, [t for t in tuples if t != (0, 0)]))
        at += 4 + length
    return sets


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
    return status, printed.replace("\r", ""), Image(source), output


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
    # The call frame numbers the registers by its own table: the return
    # address, register 8, is column 37, which g saves at CFA + 6 (the save
    # offset 2 corrected by 4) behind its first instruction; the CFA is
    # register 4 (32) + 4.
    with open(output.path, "rb") as f:
        entries = ELFFile(f).get_dwarf_info().CFI_entries()
        cie = next((e for e in entries if isinstance(e, CIE)), None)
        fde = next((e for e in entries if isinstance(e, FDE)), None)
        got = None if cie is None or fde is None else (
            cie.header["return_address_register"],
            [(row["pc"], row["cfa"].reg, row["cfa"].offset,
              (row[37].type, row[37].arg) if 37 in row else None) for row in fde.get_decoded().table])
    g = next(address for address, symbol in output.symbols.items() if symbol == "g")
    want = (37, [(g, 32, 4, None), (g + 1, 32, 4, ("OFFSET", 6))])
    if got != want:
        fail(f"{name}: call frame {got}, not {want}")


def units_follow_their_programs_and_ranges(name, source, output):
    # Every unit names the line program of its own file; the two programs
    # that moved are found at their new offsets.
    for file in ("a.c", "b.c", "c.c"):
        unit, before = output.unit(file), source.unit(file)
        if unit is None or unit.files != [file]:
            fail(f"{name}: the line program of {file} names {unit.files if unit else 'no unit'}")
        elif file != "c.c" and unit.stmt_list == before.stmt_list:
            fail(f"{name}: the program of {file} did not move; the fixture shows nothing")
    # Every program starts in a statement and keeps its other header fields,
    # those of version 4 at their own places. The programs of c.c (version 3)
    # and b.c lose their row at line 0, with the others' addresses kept; that
    # of a.c, with 4 operations per instruction, keeps every row.
    for file, keeps_line_0 in (("a.c", True), ("b.c", False), ("c.c", False)):
        unit, before = output.unit(file), source.unit(file)
        if unit is None or unit.line_header is None:
            continue
        if before.line_header["default_is_stmt"] != 0:
            fail(f"{name}: the program of {file} starts in a statement; the fixture shows nothing")
        want = dict(before.line_header, default_is_stmt=1)
        if unit.line_header != want:
            fail(f"{name}: the program of {file} has the header {unit.line_header}, not {want}")
        rows = [r for r in before.rows if keeps_line_0 or r[2] != 0]
        if unit.rows != rows or len(rows) < 3:
            fail(f"{name}: the program of {file} has the rows {unit.rows}, not {rows}")
    # Every address-range set names the unit of the function it covers, and
    # the units behind the first have moved. Each unit's ranges are its
    # set's tuples, which lie right behind the set's header.
    offsets = {u.offset: u for u in output.units}
    for info_offset, tuples in output.sets:
        function = output.symbols.get(tuples[0][0], "?") if tuples else "?"
        unit = offsets.get(info_offset)
        if unit is None or unit.name != function[1:] + ".c":  # fa is in a.c
            fail(f"{name}: the set of {function} names the unit at {info_offset:#x}")
        elif unit.ranges != [(address, address + length) for address, length in tuples]:
            fail(f"{name}: the unit of {function} has the ranges {unit.ranges}, not its set's {tuples}")
    moved = [a[0] != b[0] for a, b in zip(source.sets, output.sets)]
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


def dwarf4_unit_ranges(name, source, output):
    # The unit keeps its version and gets its range list in DWARF 4's form,
    # holding the addresses of f, its set's one tuple.
    unit = output.unit("ranges.c")
    if unit is None or unit.version != 4 or unit.forms.get("DW_AT_ranges") != "DW_FORM_sec_offset":
        fail(f"{name}: the unit is {unit and (unit.version, unit.forms)}")
        return
    f = next(address for address, symbol in output.symbols.items() if symbol == "f")
    want = [(address, address + length) for address, length in source.sets[0][1]]
    if want != [(f, f + 8)] or unit.ranges != want:
        fail(f"{name}: the unit has the ranges {unit.ranges}, not f's {want}")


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


def linkage_names(name, _, output):
    # Each DIE holds at most one linkage name: the structure "rec" the first
    # of its variables' symbols, "held" its own, "plain" none, since its
    # variables' symbol is "_plain"; the named variable its symbol.
    for die_name, want in (("rec", (1, "first_rec")), ("held", (1, "held_in_input")), ("plain", (0, None)),
                           ("count", (1, "count_sym"))):
        die = output.die(die_name)
        specs = die.cu.get_abbrev_table().get_abbrev(die.abbrev_code).iter_attr_specs()
        count = sum(1 for attribute, _ in specs if attribute == "DW_AT_MIPS_linkage_name")
        got = (count, value(die, "DW_AT_MIPS_linkage_name"))
        if got != want:
            fail(f"{name}: {die_name} holds {got[0]} linkage names (the one read: {got[1]}), not {want}")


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


def maker_lists(data, little):
    """The entries (begin, end, expression) of the location lists of a
    .debug_loc whose entries carry a 1-byte expression length."""
    order = "<" if little else ">"
    entries, at, first = [], 0, True
    while len(data) - at >= 8:
        begin, end = struct.unpack_from(order + "II", data, at)
        at += 8
        if (begin, end) == (0, 0) and not first:
            first = True
            continue
        length = data[at]
        entries.append((begin, end, list(data[at + 1:at + 1 + length])))
        at += 1 + length
        first = False
    return entries


def unnamed_producer(name, source, output):
    # Its load addresses are fixed, as those of the maker's older compilers'
    # images are, and its list entries come out with 2-byte lengths.
    load_addresses(True)(name, source, output)
    with open(source.path, "rb") as f:
        elf = ELFFile(f)
        want = maker_lists(elf.get_section_by_name(".debug_loc").data(), elf.little_endian)
    with open(output.path, "rb") as f:
        dwarf = ELFFile(f).get_dwarf_info()
        try:
            got = [(e.begin_offset, e.end_offset, e.loc_expr)
                   for e in dwarf.location_lists().get_location_list_at_offset(0)]
        except Exception as error:  # lengths of one byte read as two
            got = repr(error)
    if got != want or len(want) != 2:
        fail(f"{name}: location list {got}, not {want}")
    scope = run("gdb-multiarch", "-batch", "-ex", "info scope start", output.path)[1]
    if not re.search("Symbol level is multi-location:\n *Range 0x8000-0x8004: a variable in \\$r0\n"
                     " *Range 0x8004-0x8008: .*\n.*DW_OP_breg13 4", scope):
        fail(f"{name}: gdb does not see the list of level:\n{scope}")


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
FOREIGN_REFUSED = (NO_FIX, "Converting the DWARF information....",
                   "Error, the producer of the compile unit at 0x36 of .debug_info names no \"Tessaro\": the converter "
                   "takes ORV and PYK images of the maker's tool chain only",
                   "Error in converting the dwarf information.....")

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
    ("foreign_orv", 255, FOREIGN_REFUSED, None, True),
    ("foreign_pyk", 255, FOREIGN_REFUSED, None, True),
    ("foreign_arm", 0, None, both_units_kept, True),
    ("lma_old", 0, (LMA_FIXED,) + CONVERTED, load_addresses(True), True),
    ("lma_current", 0, (NO_FIX,) + CONVERTED, load_addresses(False), True),
    ("no_producer", 0, (LMA_FIXED,) + CONVERTED, unnamed_producer, True),
    ("llvm", 0, (LMA_FIXED,), llvm_unconverted, True),
    ("pyk_dwarf4_lines", 0, None, dwarf4_units_follow_their_programs, True),
    ("ranges_dwarf4", 0, None, dwarf4_unit_ranges, True),
    ("left_out_block", 0, (NO_FIX,) + CONVERTED, left_out_block, False),
    ("linkage", 0, None, linkage_names, True),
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
        if same_as:
            with open(os.path.join(same_as, name + ".elf"), "rb") as f:
                if f.read() != output.bytes:
                    fail(f"{name}: not the same bytes as in {same_as}")
        if verified:
            sound_dwarf(name, output)
        check(name, source, output)

if not failures:
    print("all rewrite fixtures pass")
sys.exit(1 if failures else 0)
