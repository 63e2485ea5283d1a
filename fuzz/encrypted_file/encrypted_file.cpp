// Encrypted files through the image loader, with the password the seeds
// were made with. A file that loads is saved encrypted again and reloaded.
#include "fuzz/common/ImageCheck.h"
#include "image/File.h"
#include "image/FileKind.h"

namespace {
const std::string kPassword = "fuzz-password";
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const u32 length = static_cast<u32>(size);
    const u32 kind = File::GetDetailFileType(data, length);
    if (kind != filekind::ENCRYPTED_HEX && kind != filekind::ENCRYPTED_IMAGE && kind != filekind::ENCRYPTED_SECURE)
        return 0;
    HexBuffer image;
    image.SetCryptoPassword(kPassword, 0);
    if (image.LoadFileFromMemory(data, length, 0) != 0) return 0;
    // What the file held decides the plain kind to save it as.
    const bool plain = kind == filekind::ENCRYPTED_HEX && image.GetAvailableOptionType().empty() &&
                       image.GetSecureFactoryData().empty();
    fuzz::CheckRoundTrip(image, plain ? filekind::SRECORD : filekind::IMAGE, HEX_FLAG_ENCRYPTED, kPassword);
    return 0;
}
