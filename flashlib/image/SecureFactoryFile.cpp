/*
 * Checks that a secure-factory image in memory is well formed, without interpreting its contents.
 * The magic and format version decide where the header ends; the record area is then walked by its
 * word counts until it ends exactly at the end of the buffer. A size test comes before the reads
 * it covers, so a truncated image gives an error code instead of a read past the end.
 */
#include "image/SecureFactoryFile.h"

#include <cstring>

#include "api/core/Result.h"

namespace {

constexpr char kNotEnoughData[] = "Not enough data";
constexpr u64 kVersion1HeaderEnd = 268;       // magic, version, one 260-byte block
constexpr u64 kVersion2LengthAt = 152;        // after blocks of 84 and 60 bytes
constexpr u64 kVersion2FixedBlocks = 184;     // up to and including the 28-byte block, without L

u32 ReadU32B(const u8* p)
{
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

}  // namespace

u32 SecureFactoryFile::Check(const u8* content, u64 size, u32& version)
{
    if (size < 4) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
    if (std::memcmp(content, "sfpr", 4) != 0) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    if (size < 8) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
    const u32 format = ReadU32B(content + 4);
    // Offsets are 64-bit: a variable-block length near 2^32 must not wrap.
    u64 headerEnd = 0;
    if (format == VERSION_1) {
        headerEnd = kVersion1HeaderEnd;
    } else if (format == VERSION_2) {
        if (size < kVersion2LengthAt + 4) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
        // L sits at 8 + 84 + 60 = 152; with L = 16 the header ends at 184 + 16 = 200.
        headerEnd = kVersion2FixedBlocks + ReadU32B(content + kVersion2LengthAt);
    } else {
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, "Unsupported Format Version");
    }
    if (size < headerEnd + 4) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
    // Trailing bytes are refused too: a 300-byte version 1 file must state 300 - 268 - 4 = 28
    // here.
    if (ReadU32B(content + headerEnd) != size - headerEnd - 4) return SetResult(qvlerr::FILE_CORRUPTED, "TLV length error");
    u64 at = headerEnd + 4;
    while (at < size) {
        if (size - at < 4) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
        // The mask drops the tag byte: 0x01000002 means 2 words, so 8 value bytes.
        const u64 valueSize = u64{ReadU32B(content + at) & 0x00FFFFFF} * 4;
        at += 4;
        if (size - at < valueSize) return SetResult(qvlerr::FILE_CORRUPTED, kNotEnoughData);
        at += valueSize;
    }
    // Set only after the whole walk, so a failed check leaves the caller's value alone.
    version = format;
    return SetResult(0);
}
