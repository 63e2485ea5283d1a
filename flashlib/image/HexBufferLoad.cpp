#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "image/FileChunkReader.h"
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
// The most data bytes a record may deliver.
constexpr u32 RECORD_CAPACITY = 1024;
// Records gather into runs of about this size before they are written.
constexpr u32 RUN_SIZE = 64 * 1024;

// Records that follow each other without a gap, gathered so that the check
// for data already held and the write are done once per run, not once per
// record. The reader delivers each record straight behind the run.
class RecordRun {
public:
    RecordRun(MemBuffer& memory, bool overwrite)
        : memory_(memory), overwrite_(overwrite), buffer_(std::make_unique_for_overwrite<u8[]>(RUN_SIZE + RECORD_CAPACITY))
    {
    }

    // Where the next record's data go; RECORD_CAPACITY bytes of room.
    u8* Tail() { return buffer_.get() + size_; }

    // Takes the record delivered at Tail. false when data already held stop
    // the load; refused is then the address of the first record that met
    // them, and every record before it has been written.
    bool Add(u32 address, u32 length, u32& refused)
    {
        if (size_ != 0 && u64{start_} + size_ != address) {
            const u32 at = size_;
            if (!Flush(refused)) return false;
            std::memmove(buffer_.get(), buffer_.get() + at, length);
        }
        if (size_ == 0) start_ = address;
        starts_.push_back(size_);
        size_ += length;
        return size_ < RUN_SIZE || Flush(refused);
    }

    bool Flush(u32& refused)
    {
        if (size_ == 0) return true;
        u32 kept = size_;
        u32 first = 0;
        u64 held = 0;
        const u32 last = static_cast<u32>(u64{start_} + size_ - 1);
        if (!overwrite_ && memory_.Find(start_, last, first, held)) {
            // Records do not overlap inside a run: the one holding the first
            // occupied address is the first one refused.
            kept = *(std::upper_bound(starts_.begin(), starts_.end(), first - start_) - 1);
            refused = start_ + kept;
        }
        memory_.Write(start_, buffer_.get(), kept);
        const bool whole = kept == size_;
        size_ = 0;
        starts_.clear();
        return whole;
    }

private:
    MemBuffer& memory_;
    const bool overwrite_;
    // Left uninitialised: a small file touches only the memory it fills.
    std::unique_ptr<u8[]> buffer_;
    // Offsets of the records in the run.
    std::vector<u32> starts_;
    u32 start_ = 0;
    u32 size_ = 0;
};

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
    return _LoadContent(reader.GetBuffer(), reader.GetSize(), offset, flags, &reader);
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
    return _LoadContent(content, size, offset, flags, nullptr);
}

u32 HexBuffer::_LoadContent(const u8* content, u32 size, u32 offset, u32 flags, const FileReader* source)
{
    SetResult(qvlerr::SUCCESS);
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    // An image file is parsed once: detection and loading share the reader.
    IniReader ini{TextReader(content, size)};
    const u32 kind = File::GetDetailFileType(content, size, ini);
    if (offset != 0 && kind != filekind::SRECORD && kind != filekind::INTEL_HEX)
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, "This file cannot use the offset feature");
    switch (kind) {
    case filekind::SRECORD:
    case filekind::INTEL_HEX:
    case filekind::CONSOLIDATED_SRECORD:
    case filekind::CONSOLIDATED_HEX:
        return _LoadRecordText(kind, content, size, offset, flags, source);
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

u32 HexBuffer::_LoadRecordText(u32 kind, const u8* content, u32 size, u32 offset, u32 flags, const FileReader* source)
{
    std::optional<FileChunkReader> chunks;
    if (source != nullptr) chunks.emplace(*source, AbstractHexReader::LINE_SIZE - 1);
    TextReader text = chunks ? TextReader(*chunks) : TextReader(content, size);
    const bool consolidated = kind == filekind::CONSOLIDATED_SRECORD || kind == filekind::CONSOLIDATED_HEX;
    if (consolidated) SkipConsolidatedHeader(text);
    SRecReader srec(text, offset);
    IntelHexReader hex(text, offset);
    const bool srecord = kind == filekind::SRECORD || kind == filekind::CONSOLIDATED_SRECORD;
    const u32 result = _LoadRecords(srecord ? static_cast<AbstractHexReader&>(srec) : hex, flags);
    // A text cut short by a read error is reported as that error.
    if (chunks && chunks->Failed()) return SetResult(qvlerr::FILE_OPEN, source->GetLastError());
    if (result == qvlerr::SUCCESS && consolidated) romMode_ = true;
    return result;
}

// Records go into the memory until the text ends; a refused line or data
// that would replace data stops the load and keeps what came before.
u32 HexBuffer::_LoadRecords(AbstractHexReader& reader, u32 flags)
{
    RecordRun run(*memory_, (flags & HEX_FLAG_OVERWRITE) != 0);
    u32 refused = 0;
    for (;;) {
        u32 address = 0;
        u32 length = 0;
        u32 line = 0;
        bool ok = true;
        if (!reader.ReadRecord(address, run.Tail(), RECORD_CAPACITY, length, line, ok)) {
            if (!run.Flush(refused)) return SetResultAddress(qvlerr::DATA_EXISTS, refused);
            if (ok) return SetResult(qvlerr::SUCCESS);
            return SetResultLine(qvlerr::FILE_CORRUPTED, line, reader.GetErrorText());
        }
        if (length != 0 && !run.Add(address, length, refused)) return SetResultAddress(qvlerr::DATA_EXISTS, refused);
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
