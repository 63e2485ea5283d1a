// Intel HEX files, plain and consolidated, through the image loader.
#include "fuzz/common/HexTextTarget.h"
#include "image/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::LoadHexText(data, size, filekind::INTEL_HEX, filekind::CONSOLIDATED_HEX, filekind::INTEL_HEX);
    return 0;
}
