// Loads an Intel HEX or S-record file through the exported functions and
// saves it again, as a user program of the library does:
//   bench_image_convert INPUT OUTPUT binary|hex|srec
// The binary form needs data without gaps; it spans the first data block.
// Written in C, as the smallest user of the exported interface: the process
// pays for loading the library and nothing else.
#include <stdio.h>
#include <string.h>

#include "api/core/QVL.h"

enum { OVERWRITE = 0x200, KIND_SRECORD = 1, KIND_INTEL_HEX = 2 };

static int Fail(const char* step, uint32_t code)
{
    fprintf(stderr, "%s failed: 0x%08X\n", step, (unsigned)code);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s INPUT OUTPUT binary|hex|srec\n", argv[0]);
        return 2;
    }
    QVL_HEXHANDLE* image = QVLHex_Create();
    if (image == NULL) return Fail("QVLHex_Create", 0);
    uint32_t code = QVLHex_LoadFile(image, argv[1], 0);
    if (code != 0) return Fail("QVLHex_LoadFile", code);
    if (strcmp(argv[3], "binary") == 0) {
        uint32_t start = 0;
        uint32_t size = 0;
        code = QVLHex_FindDataBlock(image, 0, 0xFFFFFFFF, &start, &size, 1);
        if (code != 0) return Fail("QVLHex_FindDataBlock", code);
        code = QVLHex_SaveBinary(image, argv[2], start, size, OVERWRITE);
        if (code != 0) return Fail("QVLHex_SaveBinary", code);
    } else {
        const uint32_t kind = strcmp(argv[3], "srec") == 0 ? KIND_SRECORD : KIND_INTEL_HEX;
        code = QVLHex_SaveFile(image, argv[2], kind, OVERWRITE);
        if (code != 0) return Fail("QVLHex_SaveFile", code);
    }
    QVLHex_Delete(image);
    return 0;
}
