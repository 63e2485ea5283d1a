#include <cstring>

#include "image/HexReader.h"

namespace {

constexpr u64 ADDRESS_LIMIT = u64{1} << 32;
// Length, two address bytes, type and checksum.
constexpr u32 RECORD_OVERHEAD = 5;

}  // namespace

// All bytes of a record, its checksum included, add up to 0.
bool IntelHexReader::_CheckLine(u32 count, u8 sum)
{
    if (count < 2 || sum != 0) {
        errorText_ = CHECKSUM_ERROR;
        return false;
    }
    return true;
}

bool IntelHexReader::ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok)
{
    if (!OpenRecord(length, lineNumber, ok)) return false;
    if (line_[0] == ';') {
        ok = true;
        return true;
    }
    if (line_[0] != ':') return false;
    u8 sum = 0;
    const u32 count = DecodeLine(1, sum);
    if (count == 0 || !_CheckLine(count, sum)) return false;
    // Every field of the record must come from this line; a shorter line
    // would leave bytes of an earlier one in the fields.
    if (count < RECORD_OVERHEAD) return false;
    const u32 declared = bytes_[0];
    const u8 type = bytes_[3];
    const u64 full = u64{offset_} + extendedBase_ + (u32{bytes_[1]} << 8 | bytes_[2]);
    if (full >= ADDRESS_LIMIT && offset_ != 0) {
        errorText_ = OFFSET_ERROR;
        return false;
    }
    address = static_cast<u32>(full);
    // A length byte may claim fewer bytes than the line holds, the rest being
    // no record data; one that claims more would take bytes of an earlier line.
    const bool lengthFits = declared <= count - RECORD_OVERHEAD;
    switch (type) {
    case 0x00:
        if (endSeen_ || !lengthFits || declared > capacity || full + declared > ADDRESS_LIMIT) return false;
        std::memcpy(data, bytes_ + 4, declared);
        length = declared;
        break;
    case 0x01:
        endSeen_ = true;
        break;
    case 0x02:
    case 0x04:
        if (declared != 2 || !lengthFits) return false;
        extendedBase_ = (u32{bytes_[4]} << 8 | bytes_[5]) * (type == 0x02 ? 16u : 65536u);
        break;
    case 0x03:
    case 0x05:
        break;
    default:
        return false;
    }
    ok = true;
    return true;
}
