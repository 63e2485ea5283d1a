// Feeds fuzzed bytes as the older emulators' S-record firmware file to its
// strict reader: a loaded image has no empty or oversized block, its
// flash-tool flag agrees with its blocks, it holds no more bytes than the
// text could carry, and a refused file leaves no image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firstgen/MotImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    firstgen::MotImage image;
    const bool loaded = firstgen::Load_Mot_NoxaDurra(text, &image);
    if (!loaded && (!image.blocks.empty() || image.isExist_ywj)) {
        __builtin_trap();
    }
    size_t bytes = 0;
    bool flashTool = false;
    for (const auto& b : image.blocks) {
        if (b.data.empty() || b.data.size() > firstgen::kMotBlockMax) {
            __builtin_trap();
        }
        bytes += b.data.size();
        flashTool = flashTool || b.address >= 0x30000;
    }
    if (bytes > size / 2 || flashTool != image.isExist_ywj) {
        __builtin_trap();
    }
    for (int level : {0, 2}) {
        firstgen::FieldsOf(image, level);
    }
    return 0;
}
