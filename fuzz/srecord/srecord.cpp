// Motorola S-record files, plain and consolidated, through the image loader.
#include "fuzz/common/HexTextTarget.h"
#include "image/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::LoadHexText(data, size, filekind::SRECORD, filekind::CONSOLIDATED_SRECORD, filekind::SRECORD);
    return 0;
}
