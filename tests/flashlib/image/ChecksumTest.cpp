/*
 * Checks every sum in two ways, one byte at a time and in bulk pieces, against fixed check values
 * and against results computed by Python. A table of kinds drives the tests, and its order links
 * the lines the script prints to the sums that read them. Sums are reused between runs, which
 * works because both feeding helpers call Initialize first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "image/Checksum.h"

namespace {

struct SumKind {
    const char* name;
    // A factory, so that each test loop gets an object of its own.
    std::function<std::unique_ptr<AbstractSum>()> make;
    // The digits 0x31 to 0x39 add up to 477, or 0x01DD; SUB16 gives 0x10000 - 0x01DD = 0xFE23.
    u32 check;           // over "123456789"
    const char* oracle;  // python expression over the bytes `d`
};

const std::vector<SumKind>& Kinds()
{
    static const std::vector<SumKind> kinds = {
        {"ADD16", [] { return std::make_unique<Sum_ADD16>(); }, 0x01DD, "sum(d) & 0xFFFF"},
        {"ADD32", [] { return std::make_unique<Sum_ADD32>(); }, 0x01DD, "sum(d) & 0xFFFFFFFF"},
        {"SUB16", [] { return std::make_unique<Sum_SUB16>(); }, 0xFE23, "-sum(d) & 0xFFFF"},
        {"CRC16/XMODEM", [] { return std::make_unique<Sum_CRC16>(); }, 0x31C3, "crc.Crc16Xmodem.calc(d)"},
        {"CRC16/IBM-3740", [] { return std::make_unique<Sum_CRC16>(0xFFFF); }, 0x29B1, "crc.Crc16Ibm3740.calc(d)"},
        {"CRC32/MPEG-2", [] { return std::make_unique<Sum_CRC32>(); }, 0x0376E6E7, "crc.Crc32Mpeg2.calc(d)"},
        {"CRC32/JAMCRC", [] { return std::make_unique<Sum_CRC32L>(); }, 0x340BC6D9, "crc.Crc32Jamcrc.calc(d)"},
    };
    return kinds;
}

u32 ByteWise(AbstractSum& sum, const std::vector<u8>& data)
{
    sum.Initialize();
    for (u8 b : data) sum.doCalc(b);
    return sum.value;
}

// Bulk feeding in uneven pieces, so that the sixteen-byte steps start at every
// alignment and leave tails of every length.
u32 InPieces(AbstractSum& sum, const std::vector<u8>& data)
{
    sum.Initialize();
    static const u64 pieces[] = {0, 1, 7, 15, 16, 17, 31, 3, 64, 5, 4097};
    u64 at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        // Each round through the table adds one to every size, so the 0 becomes 1 in the second
        // round. The minimum cuts the last piece: of the 9256 fixture bytes, 554 are left for a
        // piece of 4099.
        const u64 n = std::min<u64>(pieces[i % std::size(pieces)] + i / std::size(pieces), data.size() - at);
        sum.Calc(data.data() + at, n);
        at += n;
    }
    return sum.value;
}

std::vector<u8> Fixture()
{
    // Every byte value, then a pseudo-random run long enough that the
    // additive sums wrap at 16 bits.
    std::vector<u8> data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<u8>(i));
    u32 x = 0x12345678;
    for (int i = 0; i < 9000; ++i) {
        // The seed is fixed and u32 arithmetic wraps, so every run gets the same data.
        x = x * 1103515245u + 12345u;
        data.push_back(static_cast<u8>(x >> 23));
    }
    return data;
}

TEST(ChecksumTest, CheckValuesOfTheNineDigits)
{
    const std::string digits = "123456789";
    const std::vector<u8> data(digits.begin(), digits.end());
    for (const SumKind& kind : Kinds()) {
        auto sum = kind.make();
        EXPECT_EQ(ByteWise(*sum, data), kind.check) << kind.name;
        EXPECT_EQ(InPieces(*sum, data), kind.check) << kind.name;
    }
    // The complement of the JAMCRC check value 0x340BC6D9.
    EXPECT_EQ(GetCRC32_IEEE8023(data.data(), data.size()), 0xCBF43926u);
}

TEST(ChecksumTest, AgreesWithIndependentCatalogue)
{
    const std::vector<u8> data = Fixture();
    TempFile file(data);
    std::ostringstream script;
    script << "import crccheck.crc as crc, zlib\n"
           << "d = open('" << file.path << "', 'rb').read()\n";
    // The script stands inside double quotes for the shell, so its Python strings use single ones.
    for (const SumKind& kind : Kinds()) script << "print(" << kind.oracle << ")\n";
    script << "print(zlib.crc32(d))\n";
    std::istringstream printed(RunTool("/usr/bin/python3 -c \"" + script.str() + "\""));

    for (const SumKind& kind : Kinds()) {
        u64 expected = 0;
        ASSERT_TRUE(printed >> expected) << kind.name;
        auto sum = kind.make();
        EXPECT_EQ(ByteWise(*sum, data), expected) << kind.name;
        EXPECT_EQ(InPieces(*sum, data), expected) << kind.name;
    }
    u64 zlibCrc = 0;
    // Printed last, hence read after all the kinds.
    ASSERT_TRUE(printed >> zlibCrc);
    EXPECT_EQ(GetCRC32_IEEE8023(data.data(), data.size()), zlibCrc);
}

TEST(ChecksumTest, InitializeRestartsAndEmptyInputKeepsStartValue)
{
    const std::vector<u8> one = {0x01};
    Sum_SUB16 sub;
    sub.Initialize();
    EXPECT_EQ(sub.value, 0u);
    // 0 - 1 wraps within 16 bits, although value is a u32.
    EXPECT_EQ(ByteWise(sub, one), 0xFFFFu);

    Sum_CRC16 crc(0xFFFF);
    crc.Initialize();
    crc.Calc(one.data(), 0);
    EXPECT_EQ(crc.value, 0xFFFFu);

    for (const SumKind& kind : Kinds()) {
        auto sum = kind.make();
        const std::vector<u8> data = Fixture();
        const u32 first = ByteWise(*sum, data);
        EXPECT_EQ(ByteWise(*sum, data), first) << kind.name;
    }
    // With length 0 the null pointer is acceptable.
    EXPECT_EQ(GetCRC32_IEEE8023(nullptr, 0), 0u);
}

} // namespace
