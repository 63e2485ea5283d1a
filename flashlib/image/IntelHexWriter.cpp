/*
 * Cuts memory into Intel HEX data records and writes them as text lines. WriteData puts a type 04
 * record before the first piece of each new 64 KiB page, and upperAddress_ remembers the page last
 * announced. Begin clears that memory, so it must run before the first WriteData of a file.
 */
#include <algorithm>
#include <cstring>

#include "image/HexWriter.h"

namespace {

constexpr u32 MAX_RECORD_LENGTH = 255;

}  // namespace

bool IntelHexWriter::_WriteRecord(u8 type, u16 address, const u8* data, u8 length)
{
    u8 record[5 + MAX_RECORD_LENGTH];
    record[0] = length;
    record[1] = static_cast<u8>(address >> 8);
    record[2] = static_cast<u8>(address);
    record[3] = type;
    if (length != 0) std::memcpy(record + 4, data, length);
    u8 sum = 0;
    for (u32 i = 0; i < 4u + length; ++i) sum = static_cast<u8>(sum + record[i]);
    // The negated sum makes the whole record add up to 0: a sum of 0x21 gives 0xDF.
    record[4 + length] = static_cast<u8>(-sum);
    return WriteLine(":", record, 5u + length);
}

bool IntelHexWriter::_Write04(u32 upper)
{
    const u8 data[2] = {static_cast<u8>(upper >> 24), static_cast<u8>(upper >> 16)};
    return _WriteRecord(0x04, 0, data, 2);
}

bool IntelHexWriter::Begin(const std::string&)
{
    upperAddress_ = NO_UPPER;
    return true;
}

bool IntelHexWriter::WriteData(u32 address, const u8* bytes, u32 length)
{
    if (length == 0) return true;
    if (recordLength_ == 0) return false;
    for (u64 done = 0; done < length;) {
        const u32 a = static_cast<u32>(address + done);
        // A record must not cross a 64 KiB page, as it carries only 16 address bits: 16 bytes at
        // 0x1FFF8 become two records of 8.
        const u32 chunk = static_cast<u32>(
            std::min<u64>({recordLength_, length - done, 0x10000 - (a & 0xFFFF)}));
        if ((a & 0xFFFF0000) != upperAddress_) {
            upperAddress_ = a & 0xFFFF0000;
            if (!_Write04(upperAddress_)) return false;
        }
        if (!_Write00(static_cast<u16>(a), bytes + done, static_cast<u8>(chunk))) return false;
        done += chunk;
    }
    return true;
}

u64 IntelHexWriter::PieceLength(u32 address, u64 left, u64 limit) const
{
    // A longer rest is cut at the last page boundary within the limit: 0x8000 with limit 0x20000
    // gives 0x18000. A limit of at least 0x10000 keeps the result above 0.
    if (left <= limit) return left;
    return ((u64{address} + limit) & ~u64{0xFFFF}) - address;
}

bool IntelHexWriter::End()
{
    return _Write01();
}
