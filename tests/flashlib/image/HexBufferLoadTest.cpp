#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "ToolRunner.h"
#include "api/core/Result.h"
#include "image/HexBuffer.h"

namespace {

// Records that follow each other go into the image together; the first one
// meeting data already held is the one reported, and all before it stay.
TEST(HexBufferLoadTest, DataAlreadyHeldStopsAtTheRecordThatMeetsIt)
{
    const std::string text =
        ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
        ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
        ":10002000202122232425262728292A2B2C2D2E2F58\r\n"
        ":10003000303132333435363738393A3B3C3D3E3F48\r\n"
        ":00000001FF\r\n";
    struct Case {
        u32 held;  // address of one byte set before the load
        const char* detail;
        u32 loadedEnd;  // the records below this address were loaded
    } cases[] = {
        {0x00, "Address: 0x00000000", 0x00},
        {0x25, "Address: 0x00000020", 0x20},
        {0x3F, "Address: 0x00000030", 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        HexBuffer image;
        const u8 mark = 0xEE;
        ASSERT_EQ(image.SetData(c.held, 1, &mark, 0), 0u);
        EXPECT_EQ(image.LoadFileFromMemory(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), 0),
                  qvlerr::DATA_EXISTS);
        EXPECT_EQ(GetResultInternalMessage(), c.detail);
        std::vector<u8> bytes(0x40);
        ASSERT_EQ(image.GetData(0, 0x40, bytes.data(), 0), 0u);
        for (u32 a = 0; a < 0x40; ++a) {
            const u8 expected = a == c.held ? mark : a < c.loadedEnd ? static_cast<u8>(a) : 0xFF;
            EXPECT_EQ(bytes[a], expected) << a;
        }
    }

    // A record that repeats addresses of the record before it is refused too.
    HexBuffer image;
    const std::string twice = ":02001000AABB89\r\n:02001100BBCC66\r\n:00000001FF\r\n";
    EXPECT_EQ(image.LoadFileFromMemory(reinterpret_cast<const u8*>(twice.data()), static_cast<u32>(twice.size()), 0),
              qvlerr::DATA_EXISTS);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000011");
    EXPECT_TRUE(image.IsFilled(0x10, 2));
}

// Files larger than the steps in which the loader gathers records and gives
// back the file's memory load to the bytes srec_cat reads from them.
TEST(HexBufferLoadTest, LargeFilesLoadWhole)
{
    TempFolder folder;
    const char* forms[] = {"-intel", "-motorola"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        const std::string in = folder.Path("big.in");
        const std::string reference = folder.Path("big.ref");
        RunTool("srec_cat -generate 0x100 0x90100 -random -generate 0x100000 0x100020 -constant 0x5A -execution-start-address 0 -o " + in + " " +
                form);
        RunTool("srec_cat " + in + " " + form + " -crop 0x100 0x100020 -offset -0x100 -fill 0xFF 0 0xFFF20 -o " +
                reference + " -binary");
        HexBuffer image;
        ASSERT_EQ(image.LoadFile(in, 0), 0u) << GetResultInternalMessage();
        std::vector<u8> bytes(0xFFF20);
        ASSERT_EQ(image.GetData(0x100, static_cast<u32>(bytes.size()), bytes.data(), 0), 0u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), folder.Read("big.ref"));
        EXPECT_EQ(image.GetDataRange(0, 0xFFFFFFFF).GetCount(), 2u);
    }
}

// Lines longer than the file's reading window are cut where the readers
// cut them and passed over to their end: a record whose line goes on with
// blanks past the window loads, a comment line of any length is a comment,
// and the lines after them keep their numbers.
TEST(HexBufferLoadTest, LinesLongerThanTheWindowAreReadAsCut)
{
    TempFolder folder;
    const std::string blanks(300 << 10, ' ');
    const std::string text = ":021000000102EB" + blanks + "\r\n;" + std::string(300 << 10, 'c') + "\r\n" +
                             ":021002000304E5\r\n:0210040005Z6EB\r\n:00000001FF\r\n";
    HexBuffer image;
    EXPECT_EQ(image.LoadFile(folder.Write("long.hex", text), 0), qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 4");
    const u8 loaded[] = {1, 2, 3, 4};
    u32 at = 0;
    EXPECT_TRUE(image.CompareWithBlank(loaded, 0x1000, 4, at)) << std::hex << at;

    // One record line of many windows is refused at once as its cut head.
    std::string joined;
    for (int i = 0; i < 20000; ++i) joined += ":10000000000102030405060708090A0B0C0D0E0F78";
    HexBuffer one;
    EXPECT_EQ(one.LoadFile(folder.Write("one.hex", joined + "\r\n"), 0), qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 1");
    EXPECT_TRUE(one.IsBlank(0, 0xFFFFFFFF, 0));
}

}  // namespace
