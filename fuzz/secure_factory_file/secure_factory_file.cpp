// Secure-factory files through the image loader. An accepted file is kept
// whole, travels through an image file unchanged, and a second one is
// refused; a refused one leaves the image empty.
#include "fuzz/common/ImageCheck.h"
#include "image/File.h"
#include "image/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const u32 length = static_cast<u32>(size);
    if (File::GetDetailFileType(data, length) != filekind::SECURE_FACTORY) return 0;
    HexBuffer image;
    if (image.LoadFileFromMemory(data, length, 0) != 0) {
        FUZZ_CHECK(image.GetSecureFactoryData().empty());
        FUZZ_CHECK(image.GetSecureFactoryVersion() == 0);
        return 0;
    }
    FUZZ_CHECK(image.GetSecureFactoryData() == std::vector<u8>(data, data + size));
    FUZZ_CHECK(image.LoadFileFromMemory(data, length, 0) != 0);
    FUZZ_CHECK(image.GetSecureFactoryData().size() == size);
    fuzz::CheckRoundTrip(image, filekind::IMAGE);
    return 0;
}
