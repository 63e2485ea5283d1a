#!/usr/bin/python3
"""Checks a dump of an MRL external flash written with boot ROM headers:
two identical product headers whose CRC-16 (binascii.crc_hqx from 0xFFFF)
covers the bytes before it, the 0xFF gap up to the update image address, and
an image header whose length and CRC-32 (zlib.crc32) describe the user's
bytes that follow it. Arguments: dump, user binary, the group's product
header form (T or VW). Prints "ok" or the first fault and exits non-zero."""
import binascii
import struct
import sys
import zlib


def main(dump_path, user_path, form):
    dump = open(dump_path, "rb").read()
    user = open(user_path, "rb").read()
    product = dump[0:0x1000]
    if product != dump[0x1000:0x2000]:
        return "the two product headers differ"
    if product[0:2] != b"Pp":
        return "no product header"
    at = 18 if form == "T" else 22
    update = struct.unpack_from("<I", product, 6)[0]
    if product[at:at + 2] != b"\xAA\x11":
        return "no write-command marker"
    n = struct.unpack_from("<H", product, at + 2)[0]
    end = at + 4 + n
    if struct.unpack_from("<H", product, end)[0] != binascii.crc_hqx(product[:end], 0xFFFF):
        return "product header CRC-16"
    if any(b != 0xFF for b in product[end + 2:]):
        return "product header tail not erased"
    start = max(0x2000, update)
    if any(b != 0xFF for b in dump[0x2000:start]):
        return "gap before the image header not 0xFF"
    image = dump[start:start + 0x400]
    if image[0:2] != b"Qq":
        return "no image header at 0x%X" % start
    length, crc = struct.unpack_from("<II", image, 2)
    if length != len(user):
        return "image length %d, user image %d" % (length, len(user))
    if crc != zlib.crc32(user):
        return "image CRC-32"
    if struct.unpack_from("<I", image, 30)[0] != 0x400 or image[10:26].rstrip(b"\0") != b"3.24.0.0":
        return "image header fields"
    if dump[start + 0x400:start + 0x400 + length] != user:
        return "user bytes after the image header"
    return None


if __name__ == "__main__":
    fault = main(*sys.argv[1:4])
    print(fault or "ok")
    sys.exit(1 if fault else 0)
