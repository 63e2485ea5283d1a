#include <cstring>

#include "image/HexReader.h"

namespace {

constexpr u64 ADDRESS_LIMIT = u64{1} << 32;

// Address width of each record type; 0 for S4, which has no layout.
constexpr u32 ADDRESS_WIDTH[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

// The count byte gives the bytes after it, and the last byte is the ones'
// complement of the sum of all others.
bool SRecReader::_CheckLine(u32 count, u8 sum)
{
    const u8 last = bytes_[count - 1];
    if (count < 2 || bytes_[0] != count - 1 || last != static_cast<u8>(~(sum - last))) {
        errorText_ = CHECKSUM_ERROR;
        return false;
    }
    return true;
}

bool SRecReader::ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok)
{
    if (!OpenRecord(length, lineNumber, ok)) return false;
    if (line_[0] != 'S' || line_.size() < 2) return false;
    u8 sum = 0;
    const u32 count = DecodeLine(2, sum);
    if (count == 0 || !_CheckLine(count, sum)) return false;
    if (line_[1] < '0' || line_[1] > '9') return false;
    const u32 type = static_cast<u32>(line_[1] - '0');
    if (type == 4) {
        address = offset_;
        ok = true;
        return true;
    }
    const u32 width = ADDRESS_WIDTH[type];
    // The count byte, the address field and the checksum must all be on the
    // line, or the address would take bytes of an earlier line.
    if (count < width + 2) return false;
    u64 field = 0;
    for (u32 i = 0; i < width; ++i) field = field << 8 | bytes_[1 + i];
    const u64 full = field + offset_;
    if (full >= ADDRESS_LIMIT && offset_ != 0) {
        errorText_ = OFFSET_ERROR;
        return false;
    }
    address = static_cast<u32>(full);
    switch (type) {
    case 1:
    case 2:
    case 3: {
        const u32 n = count - 2 - width;
        if (endSeen_ || n > capacity || full + n > ADDRESS_LIMIT) return false;
        std::memcpy(data, bytes_ + 1 + width, n);
        length = n;
        break;
    }
    case 7:
    case 8:
    case 9:
        endSeen_ = true;
        break;
    default:  // S0 header, S5 and S6 record counts
        break;
    }
    ok = true;
    return true;
}
