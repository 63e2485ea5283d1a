// Key files, read as the option data of a key type and as a numbered user
// key. A refused file changes nothing; an accepted one gives the same key
// both ways.
#include "fuzz/common/ImageCheck.h"
#include "image/FileKind.h"

namespace {
constexpr u32 kKeyOption = 130;  // a DLM key option
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ScratchFile file("key");
    file.Write(data, size);

    HexBuffer image;
    const u32 asOption = image.LoadKey(kKeyOption, file.Path(), 0);
    if (asOption != 0) FUZZ_CHECK(image.GetAvailableOptionType().empty());

    const u32 asUserKey = image.LoadUserKey(5, file.Path(), 0);
    if (asUserKey != 0) {
        FUZZ_CHECK(image.GetUserKeys().empty());
    } else {
        FUZZ_CHECK(asOption == 0);
        FUZZ_CHECK(image.GetUserKeys().at(5).key == image.GetOptionData(kKeyOption));
        // The same index again is refused and keeps the first key.
        FUZZ_CHECK(image.LoadUserKey(5, file.Path(), 0) != 0);
        FUZZ_CHECK(image.GetUserKeys().size() == 1);
        fuzz::CheckRoundTrip(image, filekind::IMAGE);
    }
    return 0;
}
