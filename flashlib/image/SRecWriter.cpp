/*
 * Writes S-records: Begin puts out the header, WriteData splits the bytes into data records, and
 * End closes the set. They are meant to be called in that order, and each returns false when a
 * record cannot be written.
 */
#include <algorithm>
#include <cstring>

#include "image/HexWriter.h"

namespace {

constexpr u32 MAX_COUNT = 255;

}  // namespace

bool SRecWriter::_WriteRecord(u8 type, u32 width, u32 address, const u8* data, u32 length)
{
    // The count covers address, data and checksum but not itself: 16 data bytes with a 4-byte
    // address give 16 + 4 + 1 = 21. It has to fit in one byte.
    const u32 count = length + width + 1;
    if (count > MAX_COUNT) return false;
    u8 record[1 + MAX_COUNT];
    record[0] = static_cast<u8>(count);
    for (u32 i = 0; i < width; ++i) record[1 + i] = static_cast<u8>(address >> (8 * (width - 1 - i)));
    if (length != 0) std::memcpy(record + 1 + width, data, length);
    u8 sum = 0;
    for (u32 i = 0; i < count; ++i) sum = static_cast<u8>(sum + record[i]);
    record[count] = static_cast<u8>(~sum);
    const char lead[3] = {'S', static_cast<char>('0' + type), '\0'};
    return WriteLine(lead, record, count + 1);
}

bool SRecWriter::_WriteS0(const std::string& header)
{
    const u32 n = static_cast<u32>(std::min<size_t>(header.size(), MAX_COUNT));
    return _WriteRecord(0, 2, 0, reinterpret_cast<const u8*>(header.data()), n);
}

bool SRecWriter::Begin(const std::string& header)
{
    return _WriteS0(header);
}

bool SRecWriter::WriteData(u32 address, const u8* bytes, u32 length)
{
    if (length == 0) return true;
    if (recordLength_ == 0) return false;
    // With a recordLength_ of 16, 40 bytes go out as 16, 16 and 8.
    for (u64 done = 0; done < length;) {
        const u32 chunk = static_cast<u32>(std::min<u64>(recordLength_, length - done));
        if (!_WriteS3(static_cast<u32>(address + done), bytes + done, chunk)) return false;
        done += chunk;
    }
    return true;
}

bool SRecWriter::End()
{
    return _WriteS7();
}
