#!/usr/bin/env python3
"""Builds the stand-in emulator images that the library carries.

The maker's boot firmware, monitor programs and FPGA designs are not part of
this project. This tool writes images under the same names, with the same
sizes, load addresses and version words, filled with deterministic bytes, so
that the update paths of the emulator link run. It writes each image as a
file into the output folder and a C++ source that embeds them all.

usage: make_internal_images.py <output folder> <output .cpp>
"""
import os
import random
import sys

CRLF = b"\r\n"
LINE_DATA = 32

# name, size, blocks (start address, share of the data lines or a count of lines), version (address, word)
SRECORD_IMAGES = [
    ("BfwDurraQVL.s", 140988, [(0x30000, 1.0), (0x3FF80, 3)], (0x3FF80, 0x03100207)),
    ("BfwVeskaQVL.s", 47908, [(0xFFF68000, 0.7), (0xFFF80000, 0.3)], (0xFFF68000, 0x02060103)),
    ("BfwVeskaLQVL.s", 46956, [(0xFFF88000, 0.6), (0xFFF98000, 0.4)], (0xFFF88000, 0x02060203)),
    ("BfwVeskaOBMQVL.s", 45226, [(0xFFF88000, 0.5), (0xFFF90010, 0.5)], (0xFFF88000, 0x02060303)),
    ("tolvurin.s", 61732, [(0x00FF0000, 0.8), (0x00FF8002, 0.2)], None),
    ("tolvurin_veska.s", 47280, [(0x20000000, 0.7), (0x20008010, 0.3)], None),
    ("tolvurin_veskalite.s", 45343, [(0x20000010, 0.6), (0x20003000, 0.4)], None),
    ("tolvurin_veskaobm.s", 45644, [(0x20000000, 0.5), (0x20006100, 0.5)], None),
]

FPGA_IMAGES = [
    ("noxa_qvl.sbt", 149608),
    ("durra_qvl.sbt", 341672),
    ("veska_prg.bit", 937570),
]


def record(kind, address_bytes, address, data):
    body = bytes([len(data) + address_bytes + 1]) + address.to_bytes(address_bytes, "big") + data
    checksum = (~sum(body)) & 0xFF
    return ("S%d" % kind).encode() + (body + bytes([checksum])).hex().upper().encode()


def srecord_image(name, size, blocks, version):
    rng = random.Random(name)
    # An odd size ends the last line with LF alone.
    end = record(7, 4, blocks[0][0], b"") + (CRLF if size % 2 == 0 else b"\n")
    room = size - len(end) - len(record(0, 2, 0, b"")) - 2
    data_line = len(record(3, 4, 0, bytes(LINE_DATA))) + 2
    lines = room // data_line
    header_text = room - lines * data_line
    while header_text < 2 * 16:
        lines -= 1
        header_text += data_line
    label = (b"stand-in " + name.encode()).ljust(header_text // 2, b" ")[: header_text // 2]
    out = [record(0, 2, 0, label) + CRLF]
    version_seen = version is None
    counts = [share if isinstance(share, int) else int(lines * share) for _, share in blocks]
    # The last block measured by share takes what rounding left over.
    last_share = max(i for i, (_, share) in enumerate(blocks) if not isinstance(share, int))
    counts[last_share] += lines - sum(counts)
    for (start, _), count in zip(blocks, counts):
        for n in range(count):
            address = start + n * LINE_DATA
            data = bytearray(rng.getrandbits(8) for _ in range(LINE_DATA))
            if version is not None and address <= version[0] < address + LINE_DATA:
                off = version[0] - address
                data[off:off + 4] = version[1].to_bytes(4, "big")
                version_seen = True
            out.append(record(3, 4, address, bytes(data)) + CRLF)
    out.append(end)
    text = b"".join(out)
    assert len(text) == size, (name, len(text), size)
    assert version_seen, name
    return text


def field(key, text):
    return key + len(text).to_bytes(2, "big") + text


def fpga_image(name, size):
    rng = random.Random(name)
    preamble = bytes.fromhex("00090FF00FF00FF00FF0000001")
    fixed = field(b"b", b"standin-part\0") + field(b"c", b"2024/01/01\0") + field(b"d", b"00:00:00\0")
    design = ("stand-in " + name).encode()
    while True:
        head = preamble + field(b"a", design + b"\0") + fixed + b"e"
        data_length = size - len(head) - 4
        if data_length % 4 == 0:
            break
        design += b"_"
    data = bytes(rng.getrandbits(8) for _ in range(data_length))
    text = head + data_length.to_bytes(4, "big") + data
    assert len(text) == size
    return text


def c_literal(data):
    parts = []
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            parts.append(chr(b))
        else:
            parts.append("\\%03o" % b)
    pieces, line, width = [], [], 0
    for p in parts:
        line.append(p)
        width += len(p)
        if width >= 4000:
            pieces.append('    "%s"' % "".join(line))
            line, width = [], 0
    if line:
        pieces.append('    "%s"' % "".join(line))
    return "\n".join(pieces)


def main():
    folder, source = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    images = [(n, srecord_image(n, s, b, v)) for n, s, b, v in SRECORD_IMAGES]
    images += [(n, fpga_image(n, s)) for n, s in FPGA_IMAGES]
    for name, data in images:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(source + ".tmp", "w") as f:
        f.write("// Generated by make_internal_images.py: stand-in emulator images.\n")
        f.write('#include "link/InternalFile.h"\n\nnamespace {\n\n')
        for i, (name, data) in enumerate(images):
            f.write("const char IMAGE_%d[] =\n%s;\n\n" % (i, c_literal(data)))
        f.write("}  // namespace\n\nconst InternalImage INTERNAL_IMAGES[] = {\n")
        for i, (name, data) in enumerate(images):
            f.write('    {"%s", reinterpret_cast<const u8*>(IMAGE_%d), %d},\n' % (name, i, len(data)))
        f.write("};\n\nconst u32 INTERNAL_IMAGE_COUNT = %d;\n" % len(images))
    os.replace(source + ".tmp", source)


if __name__ == "__main__":
    main()
