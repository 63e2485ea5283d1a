#!/usr/bin/python3
"""Writes the stand-in SDK tree the MRL tests install beside their programs:
Resource/<group>/ with a boot loader image carrying its debug mailbox record,
the programming firmware images and a flash configuration file per group.
The images hold no real program; the simulators only receive them."""
import os
import struct
import sys

# Mailbox addresses the stand-in loader publishes in its "DBGP" record.
COMMAND_BUFFER = 0x20004000
DATA_BUFFER = 0x20005000
RECORD_OFFSET = 0x100


def loader(name, size=0x800):
    body = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    text = ("stand-in %s" % name).encode()
    body[0x10:0x10 + len(text)] = text
    record = b"DBGP" + struct.pack("<IIIII", 0, 0, COMMAND_BUFFER, DATA_BUFFER, 0)
    body[RECORD_OFFSET:RECORD_OFFSET + len(record)] = record
    return bytes(body)


def firmware(name, size):
    body = bytearray((i * 13 + 5) & 0xFF for i in range(size))
    text = ("stand-in %s" % name).encode()
    body[0:len(text)] = text
    return bytes(body)


# One external flash per group: JEDEC ID, size, and either the version 1
# erase sector size or the version 2 sector list.
CONFIG_V2 = """[Header]
Type=Quillon Flash Configuration File
Version=2
Number=2

[Device 1]
Name=STANDIN_OQSPI_8M
JEDEC ID=C22817
Size=800000
ACTIVE_FW_IMAGE_ADDRESS=2000
UPDATE_FW_IMAGE_ADDRESS=3000
FLASH_BURSTCMDA_REG_VALUE=A8A500EB
FLASH_BURSTCMDB_REG_VALUE=00000066
FLASH_CTRLMODE_REG_VALUE=00000F01
FLASH_WRITE_CONFIG_COMMAND=0107C2B4
Sector0=1000,16
Sector1=10000,127

[Device 2]
Name=STANDIN_QSPI_1M
JEDEC ID=EF4014
Size=100000
Sector0=1000,256
"""

CONFIG_V1 = """[Header]
Type=Quillon Flash Configuration File
Version=1
Number=1

[Device 1]
Name=STANDIN_QSPI_1M
JEDEC ID=EF4014
Size=100000
ERASE_SECTOR_SIZE=1000
ACTIVE_FW_IMAGE_ADDRESS=2000
UPDATE_FW_IMAGE_ADDRESS=2000
FLASH_BURSTCMDA_REG_VALUE=A8A500EB
FLASH_BURSTCMDB_REG_VALUE=00000066
FLASH_WRITE_CONFIG_COMMAND=
"""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    temporary = path + ".tmp"
    with open(temporary, mode) as f:
        f.write(data)
    os.replace(temporary, path)


def main(root):
    resource = os.path.join(root, "Resource")
    for group, config in (("MRLPx", CONFIG_V1), ("MRLTx", CONFIG_V1), ("MRLVx", CONFIG_V1),
                          ("MRLWx", CONFIG_V2), ("LYX3Q7", CONFIG_V2), ("MRLKx", CONFIG_V1)):
        write(os.path.join(resource, group, "flash_configurations"), config)
        if group != "MRLKx":
            write(os.path.join(resource, group, "pindrel.bin"), loader("pindrel " + group))
    for name, size in (("mistrel_k1.bin", 0x1800), ("mistrel_k1_01.bin", 0x1800), ("mistrel_k2.bin", 0x2000),
                       ("mistrel_k3.bin", 0x2000), ("corvane_k1.bin", 0x0D05)):
        write(os.path.join(resource, "MRLKx", name), firmware(name, size))


if __name__ == "__main__":
    main(sys.argv[1])
