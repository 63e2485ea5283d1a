// Key files and secure-factory files held by the image.
#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "image/KeyFile.h"
#include "image/OptBuffer.h"
#include "image/SecureFactoryFile.h"

namespace {

// The option type that holds the key type of each root public key.
struct KeyTypeSlot {
    u32 keyOption;
    u32 typeOption;
};
// Loading root key 771, for example, also writes its key type to option 849.
constexpr KeyTypeSlot kRootKeyTypes[] = {{768, 848}, {771, 849}, {772, 850}, {773, 851}};

}  // namespace

u32 HexBuffer::_GetKeyData(const std::string& path, u8& keyType, std::vector<u8>& key) const
{
    // _LoadRecordText sets romMode_ after a consolidated image; while it is set, the key file is
    // not even opened.
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    return KeyFile::Read(path, keyType, key);
}

// Stores the key type beside a root public key. For a type outside the table nothing is written
// and the result is still SUCCESS, as such keys have no type option.
u32 HexBuffer::_SetKeyType(u32 type, u8 keyType)
{
    SetResult(qvlerr::SUCCESS);
    for (const KeyTypeSlot& slot : kRootKeyTypes) {
        if (slot.keyOption == type) return options_->Write(slot.typeOption, 1, &keyType);
    }
    return qvlerr::SUCCESS;
}

u32 HexBuffer::LoadKey(u32 type, const std::string& path, u32)
{
    u8 keyType = 0;
    std::vector<u8> key;
    const u32 read = _GetKeyData(path, keyType, key);
    if (read != qvlerr::SUCCESS) return read;
    _SetKeyType(type, keyType);
    return options_->Write(type, key);
}

u32 HexBuffer::LoadUserKey(u32 index, const std::string& path, u32)
{
    // A key already held under this index is kept; it is never replaced by a load.
    if (userKeys_.count(index) != 0) return SetResult(qvlerr::DATA_EXISTS);
    u8 keyType = 0;
    std::vector<u8> key;
    const u32 read = _GetKeyData(path, keyType, key);
    if (read != qvlerr::SUCCESS) return read;
    // LoadKey accepts key type 0, but a user key needs a type of its own.
    if (keyType == 0) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    userKeys_[index] = UserKeyInfo{keyType, std::move(key)};
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::_LoadSecureFactoryFile(const u8* content, u32 size)
{
    // Only one block is held at a time, so a second load is refused before its content is checked.
    if (!secureFactoryData_.empty()) return SetResult(qvlerr::DATA_EXISTS, "Secure factory programming data");
    u32 version = 0;
    const u32 checked = SecureFactoryFile::Check(content, size, version);
    if (checked != qvlerr::SUCCESS) {
        secureFactoryData_.clear();
        secureFactoryVersion_ = 0;
        return checked;
    }
    // Copied, because _LoadImageFile passes a local buffer that is gone once it returns.
    secureFactoryData_.assign(content, content + size);
    secureFactoryVersion_ = version;
    return SetResult(qvlerr::SUCCESS);
}
