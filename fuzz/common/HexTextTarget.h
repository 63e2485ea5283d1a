#pragma once

#include "fuzz/common/ImageCheck.h"
#include "image/File.h"
#include "image/HexBuffer.h"

namespace fuzz {

// Loads the input as a caller's file would be loaded when its content is of
// one of the two kinds (plain or consolidated); an image that loads is saved
// as `saveKind` and loaded again.
inline void LoadHexText(const u8* data, size_t size, u32 plainKind, u32 consolidatedKind, u32 saveKind)
{
    const u32 length = static_cast<u32>(size);
    const u32 kind = File::GetDetailFileType(data, length);
    if (kind != plainKind && kind != consolidatedKind) return;
    HexBuffer image;
    if (image.LoadFileFromMemory(data, length, 0) == 0) CheckRoundTrip(image, saveKind);

    // Loading the same text again over it refuses the first data record,
    // unless the text holds none.
    if (kind == plainKind && !image.GetMemory().IsBlank(0, 0xFFFFFFFF)) {
        FUZZ_CHECK(image.LoadFileFromMemory(data, length, 0) != 0);
    }
}

}  // namespace fuzz
