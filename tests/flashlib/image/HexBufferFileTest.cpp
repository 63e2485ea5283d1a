/*
 * Saves and loads HexBuffer images as Intel HEX, S-record and raw binary files, and checks the
 * results against srec_cat, srec_cmp, objcopy and exact expected text. Data mostly travels from a
 * file or a fill into an image, out through SaveFile or SaveBinary, and is then read back from the
 * temporary folder. Other tests cover what remains after a failure: which data the image keeps,
 * which files exist and what the result message says. Loading over data already held needs
 * HEX_FLAG_OVERWRITE, so tests that load several files use a fresh image, clear it or pass the
 * flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "ToolRunner.h"
#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "image/HexWriter.h"
#include "image/TextWriter.h"

namespace {

// The kind numbers SaveFile takes to choose the output format.
constexpr u32 KIND_SRECORD = 1;
constexpr u32 KIND_INTEL_HEX = 2;

// GoogleTest builds a new fixture object for each test, so folder and image start out fresh every
// time.
class HexBufferFileTest : public ::testing::Test {
protected:
    std::string Shell(const std::string& command) { return RunTool(command); }
    // srec_cmp compares the data at its addresses and not the text, so files with different record
    // lengths or address forms can be equal. It exits with 0 on equality; a command that cannot
    // run also counts as different.
    bool Same(const std::string& a, const char* aForm, const std::string& b, const char* bForm)
    {
        return std::system(("srec_cmp " + a + " " + aForm + " " + b + " " + bForm + " >/dev/null 2>&1").c_str()) == 0;
    }

    TempFolder folder;
    HexBuffer image;
};

// Files srec_cat makes, in every address form, load into an image whose
// saved Intel HEX and S-record hold the same data, and whose binary of the
// first block equals srec_cat's.
TEST_F(HexBufferFileTest, RoundTripsAgainstSrecCat)
{
    // output is what srec_cat needs to write the input file, including the address length, while
    // format is what the tools need to read it again.
    struct Case {
        const char* name;
        const char* generate;
        const char* format;
        const char* output;
        u32 binaryStart;
        u32 binaryEnd;  // exclusive
    } cases[] = {
        {"linear", "-generate 0 0x4000 -random -generate 0x1FFF0 0x20010 -constant 0xA5", "-intel", "-intel", 0, 0x4000},
        {"segment", "-generate 0x100 0x300 -random -generate 0x18000 0x18100 -random", "-intel",
         "-intel -address-length=3", 0x18000, 0x18100},
        {"top", "-generate 0xFFFFFE00 0xFFFFFFF0 -random", "-intel", "-intel", 0xFFFFFE00, 0xFFFFFFF0},
        {"s1", "-generate 0x100 0x1000 -random -generate 0x2000 0x2003 -random", "-motorola",
         "-motorola -address-length=2", 0x100, 0x1000},
        {"s2", "-generate 0x10000 0x11000 -random", "-motorola", "-motorola -address-length=3", 0x10000, 0x11000},
        {"s3", "-generate 0x7FFFFF00 0x80000100 -random -generate 0xFFFF0000 0xFFFF0100 -random", "-motorola",
         "-motorola -address-length=4", 0x7FFFFF00, 0x80000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.Path(std::string(c.name) + ".in");
        // S-records end with a start-address record only when one is given.
        Shell(std::string("srec_cat ") + c.generate + " -execution-start-address 0 -o " + in + " " + c.output);
        // A new image for each case: the address ranges overlap, for example linear and s1 at
        // 0x100, and loading without the overwrite flag would stop with DATA_EXISTS.
        HexBuffer h;
        ASSERT_EQ(h.LoadFile(in, 0), 0u) << GetResultInternalMessage();
        const std::string hex = folder.Path(std::string(c.name) + ".hex");
        const std::string srec = folder.Path(std::string(c.name) + ".srec");
        const std::string bin = folder.Path(std::string(c.name) + ".bin");
        ASSERT_EQ(h.SaveFile(hex, KIND_INTEL_HEX, 0), 0u);
        ASSERT_EQ(h.SaveFile(srec, KIND_SRECORD, 0), 0u);
        // SaveBinary takes a length, so the exclusive end needs no correction: the top case saves
        // 0x1F0 bytes.
        ASSERT_EQ(h.SaveBinary(bin, c.binaryStart, c.binaryEnd - c.binaryStart, 0), 0u);
        EXPECT_TRUE(Same(in, c.format, hex, "-intel"));
        EXPECT_TRUE(Same(in, c.format, srec, "-motorola"));
        const std::string reference = folder.Path(std::string(c.name) + ".ref");
        // The crop keeps the first block and the negative offset moves it to address 0, so the
        // reference does not begin with padding. For the segment case this is -crop 98304 98560
        // -offset -98304, a file of 256 bytes.
        Shell(std::string("srec_cat ") + in + " " + c.format + " -crop " + std::to_string(c.binaryStart) + " " +
              std::to_string(c.binaryEnd) + " -offset -" + std::to_string(c.binaryStart) + " -o " + reference +
              " -binary");
        EXPECT_EQ(folder.Read(std::string(c.name) + ".bin"), folder.Read(std::string(c.name) + ".ref"));
        // objcopy reads the saved Intel HEX to the same bytes.
        if (c.binaryStart == 0) {
            Shell("objcopy -I ihex -O binary " + hex + " " + folder.Path("objcopy.bin"));
            // objcopy also writes the linear case's second block near 0x20000 and the gap before
            // it, so its output is cut to the first block.
            EXPECT_EQ(folder.Read("objcopy.bin").substr(0, c.binaryEnd), folder.Read(std::string(c.name) + ".bin"));
        }
    }
}

TEST_F(HexBufferFileTest, SavedTextIsExact)
{
    const std::vector<u8> two = {1, 2};
    ASSERT_EQ(image.SetData(0x1000, 2, two.data(), 0), 0u);
    ASSERT_EQ(image.SaveFile(folder.Path("a.hex"), KIND_INTEL_HEX, 0), 0u);
    // The first record sets the upper address half to 0. In the data record 02 + 10 + 00 + 00 + 01
    // + 02 is 0x15, and its two's complement is the checksum EB.
    EXPECT_EQ(folder.Read("a.hex"), ":020000040000FA\r\n:021000000102EB\r\n:00000001FF\r\n");
    ASSERT_EQ(image.SaveFile(folder.Path("a.srec"), KIND_SRECORD, 0), 0u);
    // S-records use the one's complement instead: 07 + 10 + 01 + 02 is 0x1A, which gives E5.
    EXPECT_EQ(folder.Read("a.srec"),
              "S0110000437265617465642062792051564C28\r\nS307000010000102E5\r\nS70500000000FA\r\n");

    HexBuffer empty;
    ASSERT_EQ(empty.SaveFile(folder.Path("e.hex"), KIND_INTEL_HEX, 0), 0u);
    // Without data there is no address record either, just the end record.
    EXPECT_EQ(folder.Read("e.hex"), ":00000001FF\r\n");
}

// The block's last byte is at 0xFFFFFFFF, so start plus length is 0 in 32 bits; a loop bounded by
// that sum would save nothing or run on.
TEST_F(HexBufferFileTest, BlockReachingTheTopIsSavedWhole)
{
    std::vector<u8> data(0x20);
    for (u32 i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i);
    ASSERT_EQ(image.SetData(0xFFFFFFE0, 0x20, data.data(), 0), 0u);
    ASSERT_EQ(image.SaveFile(folder.Path("top.hex"), KIND_INTEL_HEX, 0), 0u);
    EXPECT_EQ(folder.Read("top.hex"),
              ":02000004FFFFFC\r\n"
              ":10FFE000000102030405060708090A0B0C0D0E0F99\r\n"
              ":10FFF000101112131415161718191A1B1C1D1E1F89\r\n"
              ":00000001FF\r\n");
    ASSERT_EQ(image.SaveFile(folder.Path("top.srec"), KIND_SRECORD, 0), 0u);
    HexBuffer back;
    ASSERT_EQ(back.LoadFile(folder.Path("top.srec"), 0), 0u);
    u32 at = 0;
    // The compared span starts 0xE0 bytes below the block, so data that strayed to lower addresses
    // would show as well.
    EXPECT_TRUE(back.CompareWithBlank(image, 0xFFFFFF00, 0x100, at)) << std::hex << at;
}

// A run longer than the pieces the save hands to its writer, starting off
// the record grid, is saved with the records of one WriteData of the whole
// run: the pieces must not restart the grid.
TEST_F(HexBufferFileTest, LongRunsKeepTheRecordsOfOneWrite)
{
    const u32 length = (16u << 20) + 0x123;
    std::vector<u8> data(length);
    // i * 13 repeats every 256 bytes; the shifted term changes the pattern every 512, so a piece
    // placed 512 bytes off would not match.
    for (u32 i = 0; i < length; ++i) data[i] = static_cast<u8>(i * 13 + (i >> 9));
    struct Case {
        u32 kind;
        // Both starts lie 3 past a multiple of 16. The Intel HEX run also crosses a 64 KiB
        // boundary after 0x7FFD bytes, where a new upper address is needed.
        u32 start;
    } cases[] = {{KIND_INTEL_HEX, 0x0FFF8003}, {KIND_SRECORD, 0x00000003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << std::hex << c.start);
        HexBuffer h;
        ASSERT_EQ(h.SetData(c.start, length, data.data(), 0), 0u);
        // Both cases save under the same name, so the second one has to overwrite.
        ASSERT_EQ(h.SaveFile(folder.Path("long"), c.kind, HEX_FLAG_OVERWRITE), 0u);
        std::vector<u8> expected;
        TextWriter text(expected);
        IntelHexWriter hex(&text, nullptr, 16);
        SRecWriter srec(&text, nullptr, 16);
        // The two writers are different types, so one operand is cast to the common base to give
        // the conditional a single type.
        AbstractHexWriter& writer = c.kind == KIND_INTEL_HEX ? static_cast<AbstractHexWriter&>(hex) : srec;
        ASSERT_TRUE(writer.Begin("Created by QVL"));
        ASSERT_TRUE(writer.WriteData(c.start, data.data(), length));
        ASSERT_TRUE(writer.End());
        std::ifstream saved(folder.Path("long"), std::ios::binary);
        // One byte more than expected is requested, so a file that is too long is noticed. On a
        // match the read comes up short, and gcount gives the true length.
        std::vector<u8> written(expected.size() + 1);
        saved.read(reinterpret_cast<char*>(written.data()), static_cast<std::streamsize>(written.size()));
        written.resize(static_cast<size_t>(saved.gcount()));
        EXPECT_TRUE(written == expected);
    }
}

TEST_F(HexBufferFileTest, FailedSavesLeaveNoFileAndKeepTheOldOne)
{
    const std::vector<u8> data = Pattern(0x10000, 3);
    ASSERT_EQ(image.SetData(0, 0x10000, data.data(), 0), 0u);
    const std::string old = folder.Write("old.hex", "keep me");

    // Kind 5 does not exist: refused before a file is touched.
    EXPECT_EQ(image.SaveFile(old, 5, HEX_FLAG_OVERWRITE), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    // That no new.hex was left behind is checked by the folder listing near the end of the test.
    EXPECT_EQ(image.SaveFile(folder.Path("new.hex"), 5, 0), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    // Without the overwrite flag an existing file stays.
    EXPECT_EQ(image.SaveFile(old, KIND_INTEL_HEX, 0), qvlerr::FILE_SAVE);
    EXPECT_NE(GetResultInternalMessage().find("old.hex"), std::string::npos);
    // A write or flush that fails part-way is reported, and the old file
    // survives whole.
    {
        // The limit holds for this block. The image has 65536 bytes, so both the S-record text and
        // the binary pass 1000 bytes part-way through writing.
        FileSizeLimit limit(1000);
        EXPECT_EQ(image.SaveFile(old, KIND_SRECORD, HEX_FLAG_OVERWRITE), qvlerr::FILE_SAVE);
        EXPECT_EQ(image.SaveBinary(old, 0, 0x10000, HEX_FLAG_OVERWRITE), qvlerr::FILE_SAVE);
    }
    EXPECT_EQ(folder.Read("old.hex"), "keep me");
    // A small file whose only write is the final flush.
    HexBuffer small;
    // 64 bytes become four data records of 45 characters, an address record of 17 and an end
    // record of 13: 210 in all, above the limit of 100 used here.
    ASSERT_EQ(small.FillData(0, 64, 0x11, 0), 0u);
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(small.SaveFile(old, KIND_INTEL_HEX, HEX_FLAG_OVERWRITE), qvlerr::FILE_SAVE);
    }
    EXPECT_EQ(folder.Read("old.hex"), "keep me");
    // The list must hold old.hex alone, so failed saves may not leave temporary files either.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"old.hex"});

    // The same call succeeds without the limit, which shows that the limit caused the failures
    // above.
    EXPECT_EQ(image.SaveFile(old, KIND_INTEL_HEX, HEX_FLAG_OVERWRITE), 0u);
    EXPECT_NE(folder.Read("old.hex"), "keep me");
}

TEST_F(HexBufferFileTest, EncryptedSaveNeedsAPassword)
{
    ASSERT_EQ(image.FillData(0, 16, 0, 0), 0u);
    // The password is checked before a file is created, as the empty folder on the next line
    // shows.
    EXPECT_EQ(image.SaveFile(folder.Path("x.hex"), KIND_INTEL_HEX, HEX_FLAG_ENCRYPTED), qvlerr::INVALID_PASSWORD);
    EXPECT_TRUE(folder.Names().empty());
    ASSERT_EQ(image.SetCryptoPassword("secret", 0), 0u);
    // Only the encrypted file appears: no plain intermediate beside it.
    EXPECT_EQ(image.SaveFile(folder.Path("x.hex"), KIND_INTEL_HEX, HEX_FLAG_ENCRYPTED), 0u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"x.hex"});
    // rfind with position 0 can match only at the start, so this tests that the file begins with
    // the header.
    EXPECT_EQ(folder.Read("x.hex").rfind("[Header]\r\nType=Quillon Encrypted File\r\n", 0), 0u);
}

TEST_F(HexBufferFileTest, SaveBinaryNeedsDataAtEveryAddress)
{
    ASSERT_EQ(image.FillData(0x100, 0x10, 0x42, 0), 0u);
    // Data ends at 0x10F and the request at 0x110; one missing byte is enough to refuse the save.
    EXPECT_EQ(image.SaveBinary(folder.Path("b.bin"), 0x100, 0x11, 0), qvlerr::NO_DATA_IN_RANGE);
    // 0xFFFFFFF0 + 0x11 is 0x100000001, past the end of the space. This error comes before the one
    // for missing data.
    EXPECT_EQ(image.SaveBinary(folder.Path("b.bin"), 0xFFFFFFF0, 0x11, 0), qvlerr::ADDRESS_OUTSIDE_32BIT);
    EXPECT_TRUE(folder.Names().empty());
    ASSERT_EQ(image.SaveBinary(folder.Path("b.bin"), 0x104, 0x8, 0), 0u);
    EXPECT_EQ(folder.Read("b.bin"), std::string(8, '\x42'));
}

TEST_F(HexBufferFileTest, LoadFailuresKeepWhatCameBefore)
{
    // The third record's bytes add up to 0x1CB, so its checksum would have to be 35 and not FF.
    const std::string bad = folder.Write("bad.hex", ":020000000102FB\r\n:02001000AABB89\r\n:02002000CCDDFF\r\n:00000001FF\r\n");
    EXPECT_EQ(image.LoadFile(bad, 0), qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 3 (Checksum Error)");
    EXPECT_EQ(image.GetDataRange(0, 0xFFFFFFFF).GetCount(), 2u);

    const std::string good = folder.Write("good.hex", ":02001000AABB89\r\n:00000001FF\r\n");
    // The file holds the same bytes the image already has at 0x10; equal values still count as
    // existing data.
    EXPECT_EQ(image.LoadFile(good, 0), qvlerr::DATA_EXISTS);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000010");
    EXPECT_EQ(image.LoadFile(good, HEX_FLAG_OVERWRITE), 0u);

    const std::string truncated = folder.Write("cut.hex", ":02001000AABB89\r\n");
    EXPECT_EQ(image.LoadFile(truncated, HEX_FLAG_OVERWRITE), qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 2");

    EXPECT_EQ(image.LoadFile(folder.Path("missing.hex"), 0), qvlerr::FILE_NOT_FOUND);
    EXPECT_EQ(image.LoadFile(folder.Write("text.txt", "hello\r\n"), 0), qvlerr::FILE_TYPE_NOT_SUPPORTED);
}

TEST_F(HexBufferFileTest, OffsetMovesHexAndSRecordData)
{
    const std::string srec = folder.Write("o.srec", "S1050100AABB94\r\nS9030000FC\r\n");
    ASSERT_EQ(image.LoadFile(srec, 0x1000, 0), 0u);
    u8 out[2] = {};
    // The flag makes a gap an error, so data loaded at another address cannot pass as 0xFF. The
    // record's 0x100 plus the offset 0x1000 gives 0x1100.
    ASSERT_EQ(image.GetData(0x1100, 2, out, HEX_FLAG_DATA_REQUIRED), 0u);
    EXPECT_EQ(out[1], 0xBB);
    const std::vector<u8> content = ToBytes(":02001000AABB89\r\n:00000001FF\r\n");
    HexBuffer other;
    ASSERT_EQ(other.LoadFileFromMemory(content.data(), static_cast<u32>(content.size()), 0x20, 0), 0u);
    // Record address 0x10 plus offset 0x20.
    EXPECT_TRUE(other.IsFilled(0x30, 2));
}

TEST_F(HexBufferFileTest, ConsolidatedImagesPutTheImageInROMMode)
{
    const std::string file = folder.Write("c.hex", "/Consolidated HEX;\r\n:02001000AABB89\r\n:00000001FF\r\n");
    ASSERT_EQ(image.LoadFile(file, 0), 0u);
    EXPECT_TRUE(image.IsROMMode());
    EXPECT_TRUE(image.IsFilled(0x10, 2));
    // ROM mode refuses a further load even with the overwrite flag, and refuses saving, but
    // FillData below still works.
    EXPECT_EQ(image.LoadFile(file, HEX_FLAG_OVERWRITE), qvlerr::ROM_MODE);
    EXPECT_EQ(image.SaveFile(folder.Path("x.hex"), KIND_INTEL_HEX, 0), qvlerr::ROM_MODE);
    EXPECT_EQ(image.FillData(0x100, 1, 0, 0), 0u);
    // Clear also ends ROM mode, which the load of the S-record form below depends on.
    image.Clear();
    EXPECT_FALSE(image.IsROMMode());

    const std::string srec =
        folder.Write("c.srec", "S0130000436F6E736F6C696461746564204845580E\r\nS1050100AABB94\r\nS9030000FC\r\n");
    ASSERT_EQ(image.LoadFile(srec, 0), 0u);
    EXPECT_TRUE(image.IsROMMode());
    EXPECT_TRUE(image.IsFilled(0x100, 2));
    // A separate image is needed: image is in ROM mode again, and the error wanted here is the one
    // for the offset.
    HexBuffer other;
    EXPECT_EQ(other.LoadFile(srec, 0x10, 0), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "This file cannot use the offset feature");
}

TEST_F(HexBufferFileTest, LoadBinary)
{
    const std::string file = folder.Write("b.bin", "ABCD");
    // Four bytes from 0xFFFFFFFD would end one past the top; from 0xFFFFFFFC they fit exactly.
    // This failed load must store nothing, or the next one would meet existing data.
    EXPECT_EQ(image.LoadBinary(0xFFFFFFFD, file, 0), qvlerr::ADDRESS_OUTSIDE_32BIT);
    ASSERT_EQ(image.LoadBinary(0xFFFFFFFC, file, 0), 0u);
    EXPECT_TRUE(image.IsFilled(0xFFFFFFFC, 4));
    // Thirteen bytes reach 0xFFFFFFFC and meet the held data with their last byte. The message
    // gives the start of the load, not the colliding address, and none of the other twelve bytes
    // is stored.
    EXPECT_EQ(image.LoadBinary(0xFFFFFFF0, folder.Write("long.bin", std::string(13, 'x')), 0), qvlerr::DATA_EXISTS);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0xFFFFFFF0");
    EXPECT_TRUE(image.IsBlank(0xFFFFFFF0, 0xFFFFFFFB));
    EXPECT_EQ(image.LoadBinary(0, folder.Path("none.bin"), 0), qvlerr::FILE_NOT_FOUND);
}

}  // namespace
