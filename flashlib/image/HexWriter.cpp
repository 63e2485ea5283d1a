/*
 * Formats the bytes of a record as one line of hex digits for whichever sink is set, and sizes the
 * pieces of a long run.
 */
#include "image/HexWriter.h"

#include <algorithm>
#include <cstring>

#include "image/IniWriter.h"
#include "image/TextWriter.h"

bool AbstractHexWriter::WriteLine(const char* lead, const u8* bytes, u32 count)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    const size_t leadLength = std::strlen(lead);
    line_.resize(leadLength + 2 * size_t{count});
    std::memcpy(line_.data(), lead, leadLength);
    char* out = line_.data() + leadLength;
    for (u32 i = 0; i < count; ++i) {
        *out++ = DIGITS[bytes[i] >> 4];
        *out++ = DIGITS[bytes[i] & 0xF];
    }
    return ini_ != nullptr ? ini_->WriteLine(line_) : text_->WriteLine(line_);
}

u64 AbstractHexWriter::PieceLength(u32, u64 left, u64 limit) const
{
    // With 48-byte records and a limit of 65536 the piece is 65520 bytes, so no record is split.
    if (left <= limit || recordLength_ == 0) return std::min(left, limit);
    return limit - limit % recordLength_;
}
