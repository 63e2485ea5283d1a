/*
 * Checks both bit orders of the CRC-32 against published values for one text, then that a run cut
 * in two gives the CRC of the whole when the first part's result starts the second.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/Checksum.h"
#include "image/Crc32.h"

namespace {

const u8* Bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

TEST(Crc32Test, CatalogueCheckValuesAndRunsSplitAnywhere)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc32Lsb(0, Bytes(check), check.size()), 0xCBF43926u);  // CRC-32/ISO-HDLC
    EXPECT_EQ(Crc32Msb(0, Bytes(check), check.size()), 0xFC891918u);  // CRC-32/BZIP2
    EXPECT_EQ(GetCRC32_IEEE8023(Bytes(check), check.size()), 0xCBF43926u);

    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += char(i * 31 + 7);
    const u32 msb = Crc32Msb(0, Bytes(long_text), long_text.size());
    const u32 lsb = Crc32Lsb(0, Bytes(long_text), long_text.size());
    // The cuts lie on both sides of eight bytes and leave a single byte at either end, as 1 + 999
    // and 999 + 1.
    for (size_t split : {1u, 7u, 8u, 9u, 500u, 999u}) {
        EXPECT_EQ(Crc32Msb(Crc32Msb(0, Bytes(long_text), split), Bytes(long_text) + split, long_text.size() - split),
                  msb) << split;
        EXPECT_EQ(Crc32Lsb(Crc32Lsb(0, Bytes(long_text), split), Bytes(long_text) + split, long_text.size() - split),
                  lsb) << split;
    }
}

}  // namespace
