#include <gtest/gtest.h>

#include <filesystem>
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
    ASSERT_TRUE(f.Open(Path("k.bin")));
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

    EXPECT_FALSE(f.Open(Path("missing/k.bin")));
    EXPECT_TRUE(f.Close());
}

// A file is created for writing only under a name that nothing holds; an
// existing file is neither opened nor changed.
TEST_F(RecordFio, CreatingNeverOpensAnExistingFile)
{
    Put(Path("k.bin"), std::vector<uint8_t>(10, 7));
    std::filesystem::create_directory(Path("d"));
    KtwQynFio f;
    bool taken = false;
    EXPECT_FALSE(f.Create(Path("k.bin"), &taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>(10, 7));
    EXPECT_FALSE(f.Create(Path("d"), &taken));
    EXPECT_TRUE(taken);
    EXPECT_FALSE(f.Create(Path("missing/n.bin"), &taken));
    EXPECT_FALSE(taken) << "a missing folder is no name taken";

    ASSERT_TRUE(f.Create(Path("n.bin"), &taken));
    EXPECT_TRUE(f.Write("abc", 3));
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Bytes(Path("n.bin")), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // Whether a file could take a path's place: nothing there, or a file
    // that opens for writing; looking changes nothing.
    EXPECT_TRUE(CanReplace(Path("k.bin")));
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>(10, 7));
    EXPECT_TRUE(CanReplace(Path("none.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("none.bin")));
    EXPECT_FALSE(CanReplace(Path("d")));
}
