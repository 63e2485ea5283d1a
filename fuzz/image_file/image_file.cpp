// Image files (INI text with the memory as S-records or as an embedded
// secure-factory file) through the image loader. The checksum trailer is
// recomputed first, so that mutations reach the sections behind it.
#include "fuzz/common/ImageCheck.h"
#include "fuzz/common/IniChecksum.h"
#include "image/File.h"
#include "image/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const std::string text = fuzz::WithFixedChecksum(data, size);
    const u8* bytes = reinterpret_cast<const u8*>(text.data());
    const u32 length = static_cast<u32>(text.size());
    const u32 kind = File::GetDetailFileType(bytes, length);
    if (kind != filekind::IMAGE && kind != filekind::IMAGE_SECURE) return 0;
    HexBuffer image;
    if (image.LoadFileFromMemory(bytes, length, 0) == 0) fuzz::CheckRoundTrip(image, filekind::IMAGE);
    return 0;
}
