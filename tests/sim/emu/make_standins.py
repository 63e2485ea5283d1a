#!/usr/bin/python3
"""Stand-in files for the emulator downloads, built from their formats.

  monitor OUT                     monitor program: S1 records at 0x1000 (32
                                  bytes) and an S2 record at 0x20000 (16 bytes)
  firmware BASE VERSION MCU SUB   BASE/update/upd.ini -> BASE/settings.ini ->
                                  BASE/fw/BfwVeska.mot (and the Veska Lite
                                  names): version and target-MCU words at the
                                  version address, then data, S7 at the end
  durra BASE SEED                 BASE/update/upd.ini -> BASE/settings.ini ->
                                  BASE/fw/fw.mot, a Durra image of both
                                  levels with their fields and markers, in
                                  250-byte records (one runs from the
                                  emulation level into the flash-tool level),
                                  Windows line ends and separators; and
                                  BASE/checkbytes.bin, each level's check byte
                                  for that seed by srec_cat's negative checksum
  bitstream OUT KIND LENGTH       a design file of LENGTH bitstream bytes;
                                  KIND veska gives the name and ID field and
                                  counts the header in the length
S-records are written by srec_cat.
"""
import os
import struct
import subprocess
import sys


def srec_cat(*args):
    subprocess.run(["srec_cat", *args], check=True)


def monitor(out):
    srec_cat("-generate", "0x1000", "0x1020", "-constant", "0x5A",
             "-generate", "0x20000", "0x20010", "-constant", "0xA5",
             "-o", out, "-motorola", "-output-block-size=16")


def firmware(base, version, mcu, sub):
    os.makedirs(os.path.join(base, "update"), exist_ok=True)
    os.makedirs(os.path.join(base, "fw"), exist_ok=True)
    words = struct.pack(">IHH", int(version, 0), int(mcu, 0), int(sub, 0))
    for name, first in (("BfwVeska.mot", 0xFFF88000), ("BfwVeskaL.mot", 0xFFFA0000)):
        data = ["0x%02X" % b for b in words]
        srec_cat("-generate", "0x%X" % first, "0x%X" % (first + 8), "-repeat-data", *data,
                 "-generate", "0x%X" % (first + 8), "0x%X" % (first + 0x1000), "-repeat-string", "standin",
                 "-execution-start-address=0", "-o", os.path.join(base, "fw", name), "-motorola",
                 "-disable=data-count", "-output-block-size=4")
    with open(os.path.join(base, "update", "upd.ini"), "w") as f:
        f.write("[ENVIRONMENT]\nFirmwareSettings=settings.ini\n")
    with open(os.path.join(base, "settings.ini"), "w") as f:
        f.write("[FILES]\nBFWFileNameVeska=fw/BfwVeska.mot\nBFWFileNameVeskaL=fw/BfwVeskaL.mot\n")


def durra(base, seed):
    os.makedirs(os.path.join(base, "update"), exist_ok=True)
    os.makedirs(os.path.join(base, "fw"), exist_ok=True)
    w = bytearray(b"\xFF" * 0x40000)
    for a in range(0x10000, 0x2FFF8):
        w[a] = (a * 13 + (a >> 9)) & 0xFF
    w[0x10000:0x1001C] = struct.pack(">IHH16sI", 0x01020304, 0x11, 0x22, b"EML-FIRMWARE-V12", 2)
    w[0x2FFF8:0x2FFFC] = struct.pack(">I", 0xAAAAAAAA)
    for a in range(0x30000, 0x3FFF8):
        w[a] = (a * 7 + 1) & 0xFF
    w[0x3FF80:0x3FF98] = struct.pack(">I16sI", 0x00050006, b"YWJ-FIRMWARE-V05", 2)
    w[0x3FFF8:0x3FFFC] = struct.pack(">I", 0xBBBBBBBB)
    window = os.path.join(base, "window.bin")
    with open(window, "wb") as f:
        f.write(w)
    srec_cat(window, "-binary", "-crop", "0x10000", "0x3FFFC", "-execution-start-address=0x10000",
             "-o", os.path.join(base, "fw", "fw.mot"), "-Motorola", "-disable=data-count",
             "-output-block-size=250")
    with open(os.path.join(base, "fw", "fw.mot"), "rb") as f:
        records = f.read()
    with open(os.path.join(base, "fw", "fw.mot"), "wb") as f:
        f.write(records.replace(b"\n", b"\r\n"))
    sums = b""
    for first, end in ((0x10000, 0x2FFFF), (0x30000, 0x3FFFF)):
        sums += subprocess.run(["srec_cat", "(", window, "-binary", "-crop", hex(first), hex(end),
                                "-fill", "0xFF", hex(first), hex(end), "-generate", "0x50000", "0x50001",
                                "-constant", seed, ")", "-checksum-negative-big-endian", "0x60000", "1", "1",
                                "-crop", "0x60000", "0x60001", "-offset", "-0x60000", "-o", "-", "-binary"],
                               check=True, capture_output=True).stdout
    os.remove(window)
    with open(os.path.join(base, "checkbytes.bin"), "wb") as f:
        f.write(sums)
    with open(os.path.join(base, "update", "upd.ini"), "w", newline="\r\n") as f:
        f.write("[ENVIRONMENT]\nFirmwareSettings=settings.ini\n")
    with open(os.path.join(base, "settings.ini"), "w", newline="\r\n") as f:
        f.write("[FILES]\nBFWFileNameDurra=fw\\fw.mot\n")


def bitstream(out, kind, length):
    length = int(length, 0)
    design = b"standin;UserID=0x1234ABCD\0" if kind == "veska" else b"standin\0"
    header = bytes([0x00, 0x09]) + bytes(9) + bytes([0x00, 0x01])
    for tag, text in ((b"a", design), (b"b", b"part\0"), (b"c", b"date\0"), (b"d", b"time\0")):
        header += tag + struct.pack(">H", len(text)) + text
    header += b"e"
    counted = length + len(header) + 4 if kind == "veska" else length
    body = bytes((i * 13) & 0xFF for i in range(length))
    with open(out, "wb") as f:
        f.write(header + struct.pack(">I", counted) + body)


if __name__ == "__main__":
    commands = {"monitor": monitor, "firmware": firmware, "durra": durra, "bitstream": bitstream}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
