#include <array>

#include "api/Result.h"
#include "api/Utility.h"
#include "image/File.h"
#include "image/FileKind.h"
#include "image/FileReader.h"
#include "image/HexBuffer.h"
#include "image/CryptoHelpers.h"
#include "image/HexReader.h"
#include "image/IniReader.h"
#include "image/QVE.h"
#include "image/SecuredData.h"
#include "image/TextReader.h"

namespace {

constexpr u64 ADDRESS_LIMIT = u64{1} << 32;

// Moves the text past the header line of a consolidated image: the first
// line that is not blank, judged on its first 15 characters.
void SkipConsolidatedHeader(TextReader& text)
{
    char line[16];
    while (text.ReadLine(line, sizeof line, nullptr)) {
        if (hex_TrimRight(line) != 0) return;
    }
}

}  // namespace

u32 HexBuffer::LoadFile(const std::string& path, u32 offset, u32 flags)
{
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != qvlerr::SUCCESS) return opened;
    return LoadFileFromMemory(reader.GetBuffer(), reader.GetSize(), offset, flags);
}

u32 HexBuffer::LoadFile(const std::string& path, u32 flags)
{
    return LoadFile(path, 0, flags);
}

u32 HexBuffer::LoadFileFromMemory(const u8* content, u32 size, u32 flags)
{
    return LoadFileFromMemory(content, size, 0, flags);
}

u32 HexBuffer::LoadFileFromMemory(const u8* content, u32 size, u32 offset, u32 flags)
{
    SetResult(qvlerr::SUCCESS);
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    // An image file is parsed once: detection and loading share the reader.
    IniReader ini{TextReader(content, size)};
    const u32 kind = File::GetDetailFileType(content, size, ini);
    if (offset != 0 && kind != filekind::SRECORD && kind != filekind::INTEL_HEX)
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, "This file cannot use the offset feature");
    TextReader text(content, size);
    switch (kind) {
    case filekind::SRECORD: {
        SRecReader reader(text, offset);
        return _LoadRecords(reader, flags);
    }
    case filekind::INTEL_HEX: {
        IntelHexReader reader(text, offset);
        return _LoadRecords(reader, flags);
    }
    case filekind::CONSOLIDATED_SRECORD:
    case filekind::CONSOLIDATED_HEX: {
        SkipConsolidatedHeader(text);
        SRecReader srec(text, 0);
        IntelHexReader hex(text, 0);
        AbstractHexReader& reader = kind == filekind::CONSOLIDATED_SRECORD ? static_cast<AbstractHexReader&>(srec) : hex;
        const u32 result = _LoadRecords(reader, flags);
        if (result == qvlerr::SUCCESS) romMode_ = true;
        return result;
    }
    case filekind::ENCRYPTED_HEX:
    case filekind::ENCRYPTED_IMAGE:
    case filekind::ENCRYPTED_SECURE:
        return _LoadEncrypted(content, size, flags);
    case filekind::SECURE_FACTORY:
        return _LoadSecureFactoryFile(content, size);
    case filekind::IMAGE:
    case filekind::IMAGE_SECURE:
        return _LoadImageFile(ini, kind, flags);
    default:
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    }
}

u32 HexBuffer::_LoadEncrypted(const u8* content, u32 size, u32 flags)
{
    std::string password;
    cryptoPassword_->Read(password);
    std::vector<u8> plain;
    u32 result = QVE::Decrypt(content, size, password, plain);
    EraseData(password);
    if (result == qvlerr::SUCCESS) result = LoadFileFromMemory(plain.data(), static_cast<u32>(plain.size()), 0, flags);
    EraseData(plain);
    // What came from an encrypted file is wiped when the memory goes.
    memory_->SetEraseOnRelease(true);
    return result;
}

u32 HexBuffer::_LoadImageFile(IniReader& ini, u32 kind, u32 flags)
{
    const u32 checked = _CheckQVIHeader(ini);
    if (checked != qvlerr::SUCCESS) return checked;
    if (kind == filekind::IMAGE) {
        SRecReader reader(ini.GetSectionText("FlashData0"), 0);
        const u32 result = _LoadRecords(reader, flags);
        if (result != qvlerr::SUCCESS) return result;
    } else {
        std::vector<u8> bytes;
        if (!ini.GetSectionBase64Lines("FlashDataSecure", bytes))
            return SetResultLine(qvlerr::FILE_CORRUPTED, ini.GetLastLine(), std::string());
        const u32 result = _LoadSecureFactoryFile(bytes.data(), static_cast<u32>(bytes.size()));
        if (result != qvlerr::SUCCESS) return result;
    }
    return _LoadQVIOption(ini);
}

// Records go into the memory until the text ends; a refused line or data
// that would replace data stops the load and keeps what came before.
u32 HexBuffer::_LoadRecords(AbstractHexReader& reader, u32 flags)
{
    const bool overwrite = (flags & HEX_FLAG_OVERWRITE) != 0;
    std::array<u8, 1024> data;
    for (;;) {
        u32 address = 0;
        u32 length = 0;
        u32 line = 0;
        bool ok = true;
        if (!reader.ReadRecord(address, data.data(), static_cast<u32>(data.size()), length, line, ok)) {
            if (ok) return SetResult(qvlerr::SUCCESS);
            return SetResultLine(qvlerr::FILE_CORRUPTED, line, reader.GetErrorText());
        }
        if (length == 0) continue;
        if (!overwrite && !memory_->IsBlank(address, address + length - 1))
            return SetResultAddress(qvlerr::DATA_EXISTS, address);
        memory_->Write(address, data.data(), length);
    }
}

u32 HexBuffer::LoadBinary(u32 address, const std::string& path, u32 flags)
{
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != qvlerr::SUCCESS) return opened;
    const u32 size = reader.GetSize();
    if (u64{address} + size > ADDRESS_LIMIT) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
    if (size == 0) return SetResult(qvlerr::SUCCESS);
    if ((flags & HEX_FLAG_OVERWRITE) == 0 && !memory_->IsBlank(address, static_cast<u32>(u64{address} + size - 1)))
        return SetResultAddress(qvlerr::DATA_EXISTS, address);
    memory_->Write(address, reader.GetBuffer(), size);
    return SetResult(qvlerr::SUCCESS);
}
