#include <gtest/gtest.h>

#include <vector>

#include "RecordFolder.h"
#include "recorder/RecordFio.h"

using namespace recorder;

class RecordFio : public RecordFolder {};

TEST_F(RecordFio, ShortReadsAtTheEndAndClosing)
{
    KtwQynFio never;
    EXPECT_TRUE(never.Close());
    EXPECT_FALSE(never.Seek(0));
    EXPECT_FALSE(never.Write("x", 1));
    EXPECT_EQ(never.Read(nullptr, 1, nullptr), 0u);

    Put(Path("k.bin"), std::vector<uint8_t>(1000, 7));
    KtwQynFio f;
    ASSERT_TRUE(f.Open(Path("k.bin"), false));
    std::vector<uint8_t> buffer(1048576);
    bool eof = false;
    EXPECT_EQ(f.Read(buffer.data(), buffer.size(), &eof), 1000u);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(f.EndOfFile());
    EXPECT_EQ(f.Read(buffer.data(), buffer.size(), &eof), 0u);
    // Beyond 4 GiB: a 64-bit position.
    EXPECT_TRUE(f.Seek(uint64_t(5) << 30));
    EXPECT_EQ(f.Read(buffer.data(), 4, &eof), 0u);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());

    ASSERT_TRUE(f.Open(Path("k.bin"), true));
    f.Close();
    EXPECT_TRUE(Bytes(Path("k.bin")).empty()) << "opening for writing truncates";
    EXPECT_FALSE(f.Open(Path("missing/k.bin"), false));
    EXPECT_TRUE(f.Close());
}
