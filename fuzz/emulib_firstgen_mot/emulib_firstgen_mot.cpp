// Feeds fuzzed bytes as the older emulators' S-record firmware file to its
// strict reader: a loaded image holds no more bytes than the text could
// carry, its flash-tool flag is set whenever it holds a byte above the
// emulation level, and a refused file leaves no image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firstgen/MotImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LineReader in(text);
    firstgen::MotImage image;
    const bool loaded = firstgen::Load_Mot_NoxaDurra(in, EmuArea{0, 0x40000}, &image);
    if (!loaded && (image.window.GivenCount() != 0 || image.isExist_ywj || image.outsideWindow)) {
        __builtin_trap();
    }
    if (image.window.GivenCount() > size / 2 || (image.window.GivenFrom(0x30000) && !image.isExist_ywj)) {
        __builtin_trap();
    }
    uint64_t runs = 0;
    image.window.Runs(firstgen::kMotBlockMax, [&](uint32_t address, const uint8_t*, uint32_t length) {
        if (length == 0 || length > firstgen::kMotBlockMax || uint64_t(address) + length > 0x40000) {
            __builtin_trap();
        }
        runs += length;
        return true;
    });
    if (runs != image.window.GivenCount()) {
        __builtin_trap();
    }
    for (int level : {0, 2}) {
        firstgen::FieldsOf(image, level);
    }
    return 0;
}
