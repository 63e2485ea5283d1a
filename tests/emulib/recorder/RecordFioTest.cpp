#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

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

// A file opened for writing is written whole: the existing file keeps its
// bytes until the new one replaces it, and is then as empty as "wb" leaves
// it. One dropped leaves the old file; a folder is never opened.
TEST_F(RecordFio, WritingReplacesTheFileWhole)
{
    Put(Path("k.bin"), std::vector<uint8_t>(10, 7));
    KtwQynFio f;
    ASSERT_TRUE(f.Create(Path("k.bin")));
    EXPECT_TRUE(f.Write("abc", 3));
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>(10, 7));
    EXPECT_TRUE(f.Replace());
    EXPECT_EQ(Bytes(Path("k.bin")), (std::vector<uint8_t>{'a', 'b', 'c'}));

    ASSERT_TRUE(f.Create(Path("k.bin")));
    EXPECT_TRUE(f.Close());
    EXPECT_TRUE(f.Replace());
    EXPECT_TRUE(Bytes(Path("k.bin")).empty());

    Put(Path("k.bin"), {1});
    ASSERT_TRUE(f.Create(Path("k.bin")));
    EXPECT_TRUE(f.Write("abc", 3));
    f.Discard();
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>{1});
    EXPECT_EQ(Files(), std::set<std::string>{"k.bin"});

    std::filesystem::create_directory(Path("d"));
    EXPECT_FALSE(f.Create(Path("d")));
    EXPECT_FALSE(f.Create(Path("missing/n.bin")));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Files(), (std::set<std::string>{"d", "k.bin"}));
}

#ifdef _WIN32
// A record that a save holds for a moment once it is in place (the saver's
// handle can write and delete it and shares neither) is loaded once the
// save lets go of it; one that another program holds for good still fails,
// after about a second.
TEST_F(RecordFio, AReadWaitsOutASaveThatHoldsTheRecord)
{
    Put(Path("k.bin"), std::vector<uint8_t>(10, 7));
    for (const bool forGood : {false, true}) {
        SCOPED_TRACE(forGood ? "held for good" : "held by a save");
        const HANDLE holder = CreateFileA(Path("k.bin").c_str(), GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::thread letGo([&] {
            if (!forGood) {
                Sleep(100);
                CloseHandle(holder);
            }
        });
        KtwQynFio f;
        const auto from = std::chrono::steady_clock::now();
        EXPECT_EQ(f.Open(Path("k.bin")), !forGood);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        letGo.join();
        if (forGood) {
            CloseHandle(holder);
            EXPECT_GE(seconds, 0.9);
            EXPECT_LT(seconds, 2.0);
        } else {
            uint8_t byte = 0;
            EXPECT_EQ(f.Read(&byte, 1, nullptr), 1u);
            EXPECT_EQ(byte, 7);
        }
    }
}
#endif
