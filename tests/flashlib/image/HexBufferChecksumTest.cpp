/*
 * Checks HexBuffer's checksums, first on four-byte spans with fixed results, then on a larger span
 * against values computed by python. The type argument is a single-bit number that picks the
 * algorithm, and both ends of the address range are inclusive. Addresses without data count as
 * 0xFF in each kind tested.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "api/core/Result.h"
#include "image/HexBuffer.h"

namespace {

TEST(HexBufferChecksumTest, WorkedValues)
{
    HexBuffer h;
    u32 v = 0;
    // Four addresses without data are four 0xFF bytes.
    ASSERT_EQ(h.CalcChecksum(2, 0, 3, v), 0u);
    // The CRC register starts as 0xFFFFFFFF, and four 0xFF bytes cancel it to zero.
    EXPECT_EQ(v, 0x00000000u);
    ASSERT_EQ(h.CalcChecksum(8, 0, 3, v), 0u);
    EXPECT_EQ(v, 0x99CFu);
    const u8 bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(h.SetData(0, 4, bytes, 0), 0u);
    ASSERT_EQ(h.CalcChecksum(8, 0, 3, v), 0u);
    EXPECT_EQ(v, 0xE5E2u);  // fed as 04 03 02 01
    ASSERT_EQ(h.CalcChecksum(1, 2, 2, v), 0u);
    // Start and end are both 2, so the sum covers one byte, the 3 stored there.
    EXPECT_EQ(v, 3u);
}

TEST(HexBufferChecksumTest, RefusedArguments)
{
    HexBuffer h;
    // The marker must survive the refusals below: a refused call leaves the result alone.
    u32 v = 0x1234;
    for (u32 type : {0u, 3u, 16u, 128u}) EXPECT_EQ(h.CalcChecksum(type, 0, 3, v), qvlerr::INVALID_ARGUMENT) << type;
    // Addresses 0 to 5 are six bytes, not a whole number of the four-byte words type 8 works on.
    EXPECT_EQ(h.CalcChecksum(8, 0, 5, v), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(h.CalcChecksum(1, 4, 3, v), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(v, 0x1234u);
}

// Every kind over data with gaps, against python's crcmod and zlib fed the
// same span with 0xFF in the gaps.
TEST(HexBufferChecksumTest, MatchesAnIndependentImplementation)
{
    HexBuffer h;
    const std::vector<u8> data = Pattern(0x3000, 7);
    // Data covers offsets 0x10 to 0x100F and 0x1800 to 0x2FFF, leaving gaps before, between and
    // after the two blocks.
    ASSERT_EQ(h.SetData(0x20000 + 0x10, 0x1000, data.data(), 0), 0u);
    ASSERT_EQ(h.SetData(0x20000 + 0x1800, 0x1800, data.data() + 0x1800, 0), 0u);
    const u32 start = 0x20000;
    const u32 end = 0x20000 + 0x3FFF;
    std::vector<u8> span(end - start + 1);
    ASSERT_EQ(h.GetData(start, static_cast<u32>(span.size()), span.data(), 0), 0u);
    TempFile file(span);
    // The six values are printed in the order of the types in the loop below. w reverses the bytes
    // of each four-byte word for type 8, and the last XOR undoes zlib's final inversion for type
    // 64.
    const std::string script =
        "import sys, zlib, crcmod.predefined as p\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "w = b''.join(d[i:i + 4][::-1] for i in range(0, len(d), 4))\n"
        "print(sum(d) & 0xFFFFFFFF, p.mkCrcFun('crc-32-mpeg')(d), (-sum(d)) & 0xFFFF,\n"
        "      p.mkCrcFun('xmodem')(w), sum(d) & 0xFFFF, zlib.crc32(d) ^ 0xFFFFFFFF)\n";
    TempFile program(ToBytes(script));
    std::istringstream expected(RunTool("/usr/bin/python3 " + program.path + " " + file.path));
    for (u32 type : {1u, 2u, 4u, 8u, 32u, 64u}) {
        u64 want = 0;
        expected >> want;
        u32 v = 0;
        ASSERT_EQ(h.CalcChecksum(type, start, end, v), 0u);
        EXPECT_EQ(v, want) << "type " << type;
    }
}

}  // namespace
