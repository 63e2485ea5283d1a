#include <algorithm>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "image/CryptoHelpers.h"
#include "image/FileKind.h"
#include "image/FileWriter.h"
#include "image/HexBuffer.h"
#include "image/HexWriter.h"
#include "image/LocalTime.h"
#include "image/QVE.h"
#include "image/SecuredData.h"
#include "image/TextWriter.h"

namespace {

constexpr u64 ADDRESS_LIMIT = u64{1} << 32;
constexpr u8 RECORD_LENGTH = 16;
constexpr const char* HEADER_TEXT = "Created by QVL";
// Runs are handed to a writer in pieces of at most this size, a multiple of
// 64 KiB, so that no run is copied whole (a run may cover the whole 4 GiB
// space); the writer says where a piece may end without changing the run's
// records. Runs up to this size, which is every run of a real device image,
// are handed over in one piece.
constexpr u64 PIECE_SIZE = u64{16} << 20;
// SaveBinary streams the span in chunks of this size, small enough to stay
// in the cache and to cost few page faults.
constexpr u32 BINARY_CHUNK = 128u << 10;

bool IsSupportedSaveKind(u32 kind)
{
    return kind == filekind::INTEL_HEX || kind == filekind::SRECORD || kind == filekind::IMAGE;
}

}  // namespace

u32 HexBuffer::SaveFile(const std::string& path, u32 kind, u32 flags)
{
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    const bool overwrite = (flags & HEX_FLAG_OVERWRITE) != 0;
    if ((flags & HEX_FLAG_ENCRYPTED) == 0) return _InternalSaveFile(path, kind, overwrite);
    return _SaveEncrypted(path, kind, flags);
}

u32 HexBuffer::_InternalSaveFile(const std::string& path, u32 kind, bool overwrite) const
{
    // Refused before anything is created, so an existing file stays as it is.
    if (!IsSupportedSaveKind(kind)) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    FileWriter file;
    // A failed write or flush must be reported, not lost in Close.
    file.EnableException(true);
    try {
        file.Create(path, overwrite);
        TextWriter text(file);
        const u32 result = _WriteFile(text, kind);
        if (result != qvlerr::SUCCESS) {
            file.Discard();
            return result;
        }
        file.Close();
    } catch (const fileio_error& e) {
        file.Discard();
        return SetResult(qvlerr::FILE_SAVE, e.what());
    }
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::_WriteFile(TextWriter& text, u32 kind) const
{
    if (kind == filekind::IMAGE) return _SaveFile_QVI(text);
    IntelHexWriter hex(&text, nullptr, RECORD_LENGTH);
    SRecWriter srec(&text, nullptr, RECORD_LENGTH);
    AbstractHexWriter& writer = kind == filekind::INTEL_HEX ? static_cast<AbstractHexWriter&>(hex) : srec;
    return _SaveFile_HEX(writer);
}

// The plain file is composed in memory and encrypted from there: it never
// exists on disk, not even for a moment.
u32 HexBuffer::_SaveEncrypted(const std::string& path, u32 kind, u32 flags) const
{
    std::string password;
    cryptoPassword_->Read(password);
    u32 result = qvlerr::SUCCESS;
    if (password.empty()) {
        result = SetResult(qvlerr::INVALID_PASSWORD);
    } else if (!IsSupportedSaveKind(kind)) {
        result = SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    } else {
        std::vector<u8> plain;
        TextWriter text(plain);
        result = _WriteFile(text, kind);
        if (result == qvlerr::SUCCESS) {
            result = QVE::Archive(plain.data(), static_cast<u32>(plain.size()), path + ".tmp", CurrentTime(), path,
                                  password, flags);
        }
        EraseData(plain);
    }
    EraseData(password);
    return result;
}

u32 HexBuffer::_SaveFile_HEX(AbstractHexWriter& writer) const
{
    if (!writer.Begin(HEADER_TEXT)) return SetResult(qvlerr::FILE_SAVE);
    std::vector<u8> piece;
    u32 start = 0;
    u64 size = 0;
    for (u64 from = 0; from < ADDRESS_LIMIT && memory_->Find(static_cast<u32>(from), start, size); from = u64{start} + size) {
        for (u64 done = 0; done < size;) {
            const u64 n = writer.PieceLength(static_cast<u32>(start + done), size - done, PIECE_SIZE);
            piece.resize(n);
            const u32 at = static_cast<u32>(start + done);
            memory_->Read(at, piece.data(), static_cast<u32>(n));
            if (!writer.WriteData(at, piece.data(), static_cast<u32>(n))) return SetResult(qvlerr::FILE_SAVE);
            done += n;
        }
    }
    if (!writer.End()) return SetResult(qvlerr::FILE_SAVE);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::SaveBinary(const std::string& path, u32 address, u32 count, u32 flags) const
{
    if (count != 0) {
        if (u64{address} + count > ADDRESS_LIMIT) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
        if (!IsFilled(address, count)) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    }
    FileWriter file;
    file.EnableException(true);
    try {
        file.Create(path, (flags & HEX_FLAG_OVERWRITE) != 0);
        std::vector<u8> chunk(std::min(count, BINARY_CHUNK));
        for (u64 done = 0; done < count;) {
            const u32 n = static_cast<u32>(std::min<u64>(chunk.size(), count - done));
            memory_->Read(static_cast<u32>(address + done), chunk.data(), n);
            file.Write(chunk.data(), n);
            done += n;
        }
        file.Close();
    } catch (const fileio_error& e) {
        file.Discard();
        return SetResult(qvlerr::FILE_SAVE, e.what());
    }
    return SetResult(qvlerr::SUCCESS);
}
