/*
 * Drives the exported area, range, option, checksum and parameter calls on a session whose port
 * and engine are fakes. The fixture's factories exist before the session is opened, so the open
 * picks up the recording engine. The tests then compare that engine's log, kept ranges and kept
 * image with the arguments they passed in. Codes put into the factory's result map, keyed by
 * operation name, make the engine fail on demand. Calls that work from the device's memory map get
 * hand-made areas instead of a connected device.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/Flash.h"
#include "api/Handle.h"
#include "api/core/QVL.h"
#include "api/core/Result.h"
#include "fakes/RecordingCom.h"
#include "fakes/RecordingProt.h"
#include "flashlib/image/TempFolder.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

using Log = std::vector<std::string>;
using Spans = std::vector<std::pair<u32, u32>>;

// Flattens the list to plain pairs in list order, so that one equality covers order, repeats and
// reversed pairs.
Spans SpansOf(const AddressRange& r)
{
    Spans spans;
    for (const Address& a : r.GetList()) spans.emplace_back(a.start, a.end);
    return spans;
}

// A recording engine that also keeps the ranges and the image of the last
// call that had them.
class RangeRecordingProt : public RecordingProt {
public:
    using RecordingProt::RecordingProt;

    u32 AutoProcedure(u32 p, const HexBuffer& image, const AddressRange& r, u32 o, u32 f) override
    {
        Keep(image, r);
        return RecordingProt::AutoProcedure(p, image, r, o, f);
    }
    // Keep returns void, so the comma operator runs it first and the base call supplies the return
    // value. The overrides that get an image alone leave `ranges` as an earlier call set it.
    u32 Write(const HexBuffer& image, u32 a, u32 f) override { return Keep(image), RecordingProt::Write(image, a, f); }
    u32 Verify(const HexBuffer& image, u32 a, u32 f) override { return Keep(image), RecordingProt::Verify(image, a, f); }
    u32 Read(HexBuffer& image, u32 a, u32 f) override { return Keep(image), RecordingProt::Read(image, a, f); }
    u32 RangeEraseArray(const AddressRange& r, u32 f) override
    {
        ranges = SpansOf(r);
        return RecordingProt::RangeEraseArray(r, f);
    }
    u32 RangeWriteArray(const HexBuffer& image, const AddressRange& r, u32 f) override
    {
        Keep(image, r);
        return RecordingProt::RangeWriteArray(image, r, f);
    }
    u32 RangeVerifyArray(const HexBuffer& image, const AddressRange& r, u32 f) override
    {
        Keep(image, r);
        return RecordingProt::RangeVerifyArray(image, r, f);
    }
    u32 RangeReadArray(HexBuffer& image, const AddressRange& r, u32 f) override
    {
        Keep(image, r);
        return RecordingProt::RangeReadArray(image, r, f);
    }
    u32 WriteDeviceOption(const HexBuffer& image, u32 o, u32 f) override
    {
        return Keep(image), RecordingProt::WriteDeviceOption(image, o, f);
    }
    u32 VerifyDeviceOption(const HexBuffer& image, u32 o, u32 f) override
    {
        return Keep(image), RecordingProt::VerifyDeviceOption(image, o, f);
    }
    u32 ReadDeviceOption(HexBuffer& image, u32 o, u32 f) override
    {
        return Keep(image), RecordingProt::ReadDeviceOption(image, o, f);
    }

    Spans ranges;
    // Not owned. It serves to compare identity with the buffer behind a handle and must not be
    // followed once that image is gone.
    const HexBuffer* image = nullptr;

private:
    void Keep(const HexBuffer& i) { image = &i; }
    void Keep(const HexBuffer& i, const AddressRange& r)
    {
        image = &i;
        ranges = SpansOf(r);
    }
};

// In force for as long as it lives: the constructor registers it and the destructor clears the
// registration. The destructor resets to null and not to an earlier override, so two of these must
// not overlap.
class RangeEngineFactory : public EngineFactoryOverride {
public:
    RangeEngineFactory() { SetEngineFactoryOverride(this); }
    ~RangeEngineFactory() override { SetEngineFactoryOverride(nullptr); }

    // The engine shares this factory's log and result map, so entries that a test puts into
    // `results` after the open still take effect. `last` is a second pointer to the engine for the
    // tests; the factory itself does not delete it.
    AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession&) override
    {
        last = new RangeRecordingProt(log, engine, results);
        return last;
    }
    AbstractTask* CreateGenericConnectTask(u32, u32, u32, u8*) override { return nullptr; }

    Log log;
    // From an operation name, such as "Erase", to the code the engine returns for it; the tests
    // expect 0 where there is no entry.
    std::map<std::string, u32> results;
    RangeRecordingProt* last = nullptr;
};

// Starts from the library's own record for the type and overwrites bounds and units. The checksum
// unit follows the write unit, so passing 4 sets both to 4.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size, u32 writeUnit)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 1);
    a.start = start;
    a.size = size;
    a.writeUnit = writeUnit;
    a.eraseUnit = 0x100;
    a.checksumUnit = writeUnit;
    a.readUnit = 1;
    return a;
}

// A session on a recording port whose engine is a recording engine.
class AreaExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory in `engines` registers itself on construction, so it is already in force
        // when the open creates the engine.
        session = QVL_Open(3, TOOL_SERIAL, "/dev/ttyFAKE", 0, 0, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        image = QVLHex_Create();
        other = QVLHex_Create();
        engines.log.clear();
    }
    void TearDown() override
    {
        QVLHex_Delete(image);
        QVLHex_Delete(other);
        // The members are destroyed only after TearDown, so the log and result map that the engine
        // refers to still exist while the session closes.
        QVL_Close(session, 0);
    }

    RangeRecordingProt& Engine() { return *engines.last; }
    // The session's own device record, reached past the exported layer, so that a test can lay out
    // memory areas without connecting.
    DeviceInfo& Device() { return GetFlashInstance(session)->GetDevice(); }

    RecordingComFactory ports;
    RangeEngineFactory engines;
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    QVL_HEXHANDLE* other = nullptr;
};

// Each exported call is paired with the one log line it should produce: the operation name, then
// the arguments in decimal, so area 0x11 with flags 0x1000 reads "Erase 17 4096". The image is not
// part of that line, which is why it is checked separately.
TEST_F(AreaExportsTest, EachOperationReachesTheEngineWithItsArguments)
{
    u32 out = 0;
    struct Case {
        std::function<u32()> call;
        std::string logged;
        bool withImage;
    } cases[] = {
        {[&] { return QVL_BlankCheck(session, 0x11, 7, &out); }, "BlankCheck 17 7", false},
        {[&] { return QVL_Erase(session, 0x11, 0x1000); }, "Erase 17 4096", false},
        {[&] { return QVL_Write(session, image, 0x10, 3); }, "Write 16 3", true},
        {[&] { return QVL_Verify(session, image, 0x10, 4); }, "Verify 16 4", true},
        {[&] { return QVL_Read(session, image, 0xFFFFFFFF, 5); }, "Read 4294967295 5", true},
        {[&] { return QVL_Checksum(session, 2, 0x1, 9, &out); }, "CheckSum 2 1 9", false},
        {[&] { return QVL_RangeBlankCheck(session, 0x100, 0x1FF, 6, &out); }, "RangeBlankCheck 256 511 6", false},
        {[&] { return QVL_RangeChecksum(session, 8, 0x100, 0x1FF, 6, &out); }, "RangeCheckSum 8 256 511 6", false},
        {[&] { return QVL_WriteDeviceOption(session, image, 0x1000000, 1); }, "WriteDeviceOption 16777216 1", true},
        {[&] { return QVL_VerifyDeviceOption(session, image, 2, 3); }, "VerifyDeviceOption 2 3", true},
        {[&] { return QVL_ReadDeviceOption(session, image, 4, 5); }, "ReadDeviceOption 4 5", true},
    };
    for (const auto& c : cases) {
        engines.log.clear();
        // Without the reset, a call that dropped its image could pass on the pointer kept from the
        // case before.
        Engine().image = nullptr;
        EXPECT_EQ(c.call(), 0u) << c.logged;
        EXPECT_EQ(engines.log, Log{c.logged});
        if (c.withImage) {
            // Identity, not content: the engine must get the very buffer behind the handle, as a
            // read has to fill the caller's image.
            EXPECT_EQ(Engine().image, GetHexInstance(image)) << c.logged;
        }
    }

    // The engine's failure is returned and stays the last result.
    engines.results["Erase"] = qvlerr::CANCELED;
    EXPECT_EQ(QVL_Erase(session, 1, 0), qvlerr::CANCELED);
    EXPECT_EQ(GetResult(), qvlerr::CANCELED);
}

TEST_F(AreaExportsTest, RangeArraysReachTheEngineInTheCallersOrder)
{
    // The higher pair comes first, so sorting on the way would swap the two and fail the
    // comparison.
    const u32 starts[] = {0x2000, 0};
    const u32 ends[] = {0x2FFF, 0x0FFF};
    const Spans given = {{0x2000, 0x2FFF}, {0, 0x0FFF}};
    // The logged numbers are the count of pairs and the flags. AutoProcedure logs its first
    // argument ahead of them, 0x1F as 31, and one more between them, which gives 31 2 3 1.
    struct Case {
        std::function<u32()> call;
        const char* name;
    } cases[] = {
        {[&] { return QVL_RangeEraseArray(session, 2, starts, ends, 1); }, "RangeEraseArray 2 1"},
        {[&] { return QVL_RangeWriteArray(session, image, 2, starts, ends, 1); }, "RangeWriteArray 2 1"},
        {[&] { return QVL_RangeVerifyArray(session, image, 2, starts, ends, 1); }, "RangeVerifyArray 2 1"},
        {[&] { return QVL_RangeReadArray(session, image, 2, starts, ends, 1); }, "RangeReadArray 2 1"},
        {[&] { return QVL_AutoProcedure(session, 0x1F, image, 2, starts, ends, 3, 1); }, "AutoProcedure 31 2 3 1"},
    };
    for (const auto& c : cases) {
        engines.log.clear();
        // All cases expect the same ranges, so the old ones have to go to prove that this call
        // delivered its own.
        Engine().ranges.clear();
        EXPECT_EQ(c.call(), 0u) << c.name;
        EXPECT_EQ(engines.log, Log{c.name});
        EXPECT_EQ(Engine().ranges, given) << c.name;
    }
}

// The calls with a single start and end reach the engine as the array operation with a count of 1,
// hence "RangeEraseArray 1 2" for an erase with flags 2.
TEST_F(AreaExportsTest, SingleRangesGoThroughTheArrayOperations)
{
    struct Case {
        std::function<u32()> call;
        const char* logged;
    } cases[] = {
        {[&] { return QVL_RangeErase(session, 0x1000, 0x1FFF, 2); }, "RangeEraseArray 1 2"},
        {[&] { return QVL_RangeWrite(session, image, 0x1000, 0x1FFF, 2); }, "RangeWriteArray 1 2"},
        {[&] { return QVL_RangeVerify(session, image, 0x1000, 0x1FFF, 2); }, "RangeVerifyArray 1 2"},
        {[&] { return QVL_RangeRead(session, image, 0x1000, 0x1FFF, 2); }, "RangeReadArray 1 2"},
    };
    for (const auto& c : cases) {
        engines.log.clear();
        EXPECT_EQ(c.call(), 0u) << c.logged;
        EXPECT_EQ(engines.log, Log{c.logged});
        EXPECT_EQ(Engine().ranges, (Spans{{0x1000, 0x1FFF}})) << c.logged;
    }
}

// The exported layer neither sorts, merges nor checks the pairs: overlapping,
// repeated and reversed ones reach the engine as given, the single range of
// the blank check and the range checksum too, and the engine's own code
// comes back.
TEST_F(AreaExportsTest, PairsReachTheEngineAsGivenAndItsCodeComesBack)
{
    const u32 starts[] = {0x1800, 0x1000, 0x1000, 0x3000};
    const u32 ends[] = {0x2FFF, 0x1FFF, 0x1FFF, 0x2FFF};
    const Spans given = {{0x1800, 0x2FFF}, {0x1000, 0x1FFF}, {0x1000, 0x1FFF}, {0x3000, 0x2FFF}};
    u32 out = 0;
    struct Case {
        std::function<u32()> call;
        const char* logged;
        // Empty for the blank check and the range checksum, whose bounds reach the engine as plain
        // numbers. Their log line shows the bounds instead, 0x100 and 0xFF as 256 255.
        Spans ranges;
    } cases[] = {
        {[&] { return QVL_RangeEraseArray(session, 4, starts, ends, 0); }, "RangeEraseArray 4 0", given},
        {[&] { return QVL_RangeWriteArray(session, image, 4, starts, ends, 0); }, "RangeWriteArray 4 0", given},
        {[&] { return QVL_RangeVerifyArray(session, image, 4, starts, ends, 0); }, "RangeVerifyArray 4 0", given},
        {[&] { return QVL_RangeReadArray(session, image, 4, starts, ends, 0); }, "RangeReadArray 4 0", given},
        {[&] { return QVL_AutoProcedure(session, 1, image, 4, starts, ends, 0, 0); }, "AutoProcedure 1 4 0 0", given},
        {[&] { return QVL_RangeErase(session, 0x2000, 0x1FFF, 0); }, "RangeEraseArray 1 0", {{0x2000, 0x1FFF}}},
        {[&] { return QVL_RangeBlankCheck(session, 0x100, 0xFF, 0, &out); }, "RangeBlankCheck 256 255 0", {}},
        {[&] { return QVL_RangeChecksum(session, 2, 0x100, 0xFF, 0, &out); }, "RangeCheckSum 2 256 255 0", {}},
    };
    for (const auto& c : cases) {
        // The first word of the log line is also the key of the result map: "RangeEraseArray 4 0"
        // gives "RangeEraseArray".
        const std::string operation = std::string(c.logged).substr(0, std::string(c.logged).find(' '));
        engines.results[operation] = qvlerr::NOT_SUPPORTED;
        engines.log.clear();
        Engine().ranges.clear();
        EXPECT_EQ(c.call(), qvlerr::NOT_SUPPORTED) << c.logged;
        EXPECT_EQ(GetResult(), qvlerr::NOT_SUPPORTED) << c.logged;
        EXPECT_EQ(engines.log, Log{c.logged});
        EXPECT_EQ(Engine().ranges, c.ranges) << c.logged;
    }
}

// Some rows break several arguments at once and so fix the order of the checks: the session
// handle, then the image handle, then null arrays, and a count of 0 last. A null session with null
// arrays therefore gives INVALID_HANDLE and not INVALID_ARGUMENT.
TEST_F(AreaExportsTest, ArgumentChecksRunInOrderAndNothingReachesTheEngine)
{
    const u32 starts[] = {0x1000, 0x3000};
    const u32 ends[] = {0x1FFF, 0x3FFF};
    // A live handle of the wrong kind, to show that a handle is checked for what it stands for and
    // not just for null.
    QVL_FLASHHANDLE* stale = reinterpret_cast<QVL_FLASHHANDLE*>(image);
    struct Case {
        const char* what;
        std::function<u32()> call;
        u32 result;
    } cases[] = {
        {"no session, no arrays", [&] { return QVL_RangeEraseArray(nullptr, 2, nullptr, nullptr, 0); },
         qvlerr::INVALID_HANDLE},
        {"an image handle as session", [&] { return QVL_Erase(stale, 1, 0); }, qvlerr::INVALID_HANDLE},
        {"no image before the arrays", [&] { return QVL_RangeWriteArray(session, nullptr, 0, nullptr, nullptr, 0); },
         qvlerr::INVALID_HANDLE},
        {"a session handle as image",
         [&] { return QVL_Write(session, reinterpret_cast<QVL_HEXHANDLE*>(session), 1, 0); }, qvlerr::INVALID_HANDLE},
        {"no end array", [&] { return QVL_RangeEraseArray(session, 2, starts, nullptr, 0); },
         qvlerr::INVALID_ARGUMENT},
        {"no arrays and count 0", [&] { return QVL_RangeReadArray(session, image, 0, nullptr, nullptr, 0); },
         qvlerr::INVALID_ARGUMENT},
        {"count 0", [&] { return QVL_RangeEraseArray(session, 0, starts, ends, 0); }, qvlerr::INVALID_ADDRESS},
        {"procedure arrays missing", [&] { return QVL_AutoProcedure(session, 1, image, 2, nullptr, ends, 0, 0); },
         qvlerr::INVALID_ARGUMENT},
        {"no blank answer", [&] { return QVL_BlankCheck(session, 1, 0, nullptr); }, qvlerr::INVALID_ARGUMENT},
        {"no checksum answer", [&] { return QVL_Checksum(session, 1, 1, 0, nullptr); }, qvlerr::INVALID_ARGUMENT},
        {"no range blank answer", [&] { return QVL_RangeBlankCheck(session, 0, 0xFF, 0, nullptr); },
         qvlerr::INVALID_ARGUMENT},
        {"no option image", [&] { return QVL_ReadDeviceOption(session, nullptr, 1, 0); }, qvlerr::INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(GetResult(), c.result) << c.what;
        EXPECT_TRUE(engines.log.empty()) << c.what;
        engines.log.clear();
    }

    // A procedure without ranges gets an empty list.
    EXPECT_EQ(QVL_AutoProcedure(session, 1, image, 0, nullptr, nullptr, 0, 0), 0u);
    // A count of 0 with null arrays is accepted here, while the range array calls answer
    // INVALID_ARGUMENT to the same arguments.
    EXPECT_EQ(engines.log, (Log{"AutoProcedure 1 0 0 0"}));
}

TEST_F(AreaExportsTest, CheckAreaOverFindsTheFirstAddressOutsideTheAreas)
{
    // Code flash 0..0xFFF and data flash right after it; a gap; then 0x3000..0x3FFF
    // and an internal area.
    Device().memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x1000, 4));
    // Begins where the code flash ends, so data in 0xFF0..0x100F crosses from one area into the
    // next without leaving the map.
    Device().memory.AddArea(Area(AREA_DATA_FLASH_1, 0x1000, 0x1000, 4));
    Device().memory.AddArea(Area(AREA_DATA_FLASH_2, 0x3000, 0x1000, 4));
    // Part of the map, but no place for image data: 0x8010 lies inside it and is still reported as
    // outside.
    Device().memory.AddArea(Area(AREA_INTERNAL, 0x8000, 0x100, 0));
    struct Case {
        const char* what;
        u32 start;
        u32 count;
        u32 result;
        // Names the first address outside and not the start of the block: 0x20 bytes from 0x1FF0
        // run to 0x200F, and 0x2000 is the first one past the data flash.
        const char* detail;
    } cases[] = {
        {"inside one area", 0x10, 0x20, 0, ""},
        {"into the area that follows", 0xFF0, 0x20, 0, ""},
        {"starting in the gap", 0x2800, 0x10, qvlerr::DATA_OUTSIDE_AREA, "Address: 0x00002800"},
        {"running into the gap", 0x1FF0, 0x20, qvlerr::DATA_OUTSIDE_AREA, "Address: 0x00002000"},
        {"over the gap into another area", 0x1FF0, 0x1020, qvlerr::DATA_OUTSIDE_AREA, "Address: 0x00002000"},
        {"past the last area", 0x3FF0, 0x20, qvlerr::DATA_OUTSIDE_AREA, "Address: 0x00004000"},
        {"in the internal area", 0x8010, 0x10, qvlerr::DATA_OUTSIDE_AREA, "Address: 0x00008010"},
    };
    for (const auto& c : cases) {
        QVL_HEXHANDLE* one = QVLHex_Create();
        // Four bytes inside the code flash, so the image holds acceptable data besides the block
        // under test.
        ASSERT_EQ(QVLHex_FillData(one, 0x20, 4, 0x11, 0), 0u);
        // The first case fills 0x10..0x2F, which covers the bytes already at 0x20, hence the
        // overwrite flag.
        ASSERT_EQ(QVLHex_FillData(one, c.start, c.count, 0x22, HEX_FLAG_OVERWRITE), 0u);
        EXPECT_EQ(QVL_CheckAreaOver(session, one), c.result) << c.what;
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.what;
        QVLHex_Delete(one);
    }
    // An image without data is an error here and not a pass.
    EXPECT_EQ(QVL_CheckAreaOver(session, image), qvlerr::NO_DATA_IN_RANGE) << "an empty image";
    EXPECT_EQ(QVL_CheckAreaOver(session, nullptr), qvlerr::INVALID_HANDLE);
}

TEST_F(AreaExportsTest, HasAreaDataLooksAtTheSelectedAreasOnly)
{
    Device().memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x1000, 4));
    Device().memory.AddArea(Area(AREA_DATA_FLASH_1, 0xF1000, 0x1000, 4));
    EXPECT_EQ(QVL_HasAreaData(session, image, AREA_SELECT_ALL), qvlerr::NO_DATA_IN_RANGE);
    // One byte in the data flash, 0xF1000..0xF1FFF, is enough, and its value 0x00 shows that
    // presence counts and not content.
    ASSERT_EQ(QVLHex_FillData(image, 0xF1800, 1, 0x00, 0), 0u);
    EXPECT_EQ(QVL_HasAreaData(session, image, AREA_DATA_FLASH_1), 0u);
    EXPECT_EQ(QVL_HasAreaData(session, image, AREA_SELECT_MEMORY), 0u);
    EXPECT_EQ(QVL_HasAreaData(session, image, AREA_CODE_FLASH_1), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(QVL_HasAreaData(session, image, AREA_SELECT_OPTIONS), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(QVL_HasAreaData(nullptr, image, AREA_DATA_FLASH_1), qvlerr::INVALID_HANDLE);
}

// The sum is taken from the image over the range that the device map gives for the selector. The
// engine has no part in it, unlike in QVL_Checksum, which is why the log must stay empty.
TEST_F(AreaExportsTest, HexChecksumSumsOneAreaOfTheDeviceMap)
{
    Device().memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x100, 4));
    Device().memory.AddArea(Area(AREA_DATA_FLASH_1, 0xF1000, 0x1000, 4));
    const u8 bytes[] = {1, 2};
    ASSERT_EQ(QVLHex_SetData(image, 0xF1000, 2, bytes, 0), 0u);
    u32 sum = 0;
    EXPECT_EQ(QVL_HexChecksum(session, image, 1, AREA_DATA_FLASH_1, 0, nullptr), qvlerr::INVALID_ARGUMENT);
    // A selector of two areas has two address ranges.
    EXPECT_EQ(QVL_HexChecksum(session, image, 1, AREA_CODE_FLASH_1 | AREA_DATA_FLASH_1, 0, &sum),
              qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(QVL_HexChecksum(session, nullptr, 1, AREA_DATA_FLASH_1, 0, &sum), qvlerr::INVALID_HANDLE);
    ASSERT_EQ(QVL_HexChecksum(session, image, 1, AREA_DATA_FLASH_1, 0xDEAD, &sum), 0u);
    EXPECT_EQ(sum, 1u + 2 + (0x2000u - 2) * 0xFF);
    EXPECT_TRUE(engines.log.empty());
}

TEST_F(AreaExportsTest, RangeCopyHexCopiesTheRangesDataIntoTheOtherImage)
{
    Device().memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x1000, 4));
    const u8 bytes[] = {0xA1, 0xA2};
    // Starts one byte into a write unit: 0x11 and 0x12 lie in the unit 0x10..0x13.
    ASSERT_EQ(QVLHex_SetData(image, 0x11, 2, bytes, 0), 0u);
    // Inside the code flash but beyond the range 0x0..0xFF, so it must not turn up in the copy.
    ASSERT_EQ(QVLHex_SetData(image, 0x800, 2, bytes, 0), 0u);
    const u32 starts[] = {0x0};
    const u32 ends[] = {0xFF};
    const u32 reversedEnds[] = {0x0};
    const u32 reversedStarts[] = {0x10};

    EXPECT_EQ(QVL_RangeCopyHex(session, image, other, 1, nullptr, ends, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(QVL_RangeCopyHex(session, image, nullptr, 1, starts, ends, 0), qvlerr::INVALID_HANDLE);
    EXPECT_EQ(QVL_RangeCopyHex(session, image, other, 1, reversedStarts, reversedEnds, 0), qvlerr::INVALID_ADDRESS)
        << "a reversed pair is no span inside an area";
    ASSERT_EQ(QVL_RangeCopyHex(session, image, other, 1, starts, ends, 0), 0u);

    // The data of the range, widened to the write unit; nothing outside it.
    const HexBuffer& copy = *GetHexInstance(other);
    EXPECT_TRUE(copy.IsFilled(0x10, 4));
    EXPECT_FALSE(copy.IsFilled(0x0F, 1));
    EXPECT_FALSE(copy.IsFilled(0x14, 1));
    EXPECT_FALSE(copy.IsFilled(0x800, 1));
    u8 read[4] = {};
    ASSERT_EQ(QVLHex_GetData(other, 0x10, 4, read, 0), 0u);
    // read[1] is address 0x11, the first byte copied. read[0] is 0x10, which the widening added
    // and filled with 0xFF.
    EXPECT_EQ(read[1], 0xA1);
    EXPECT_EQ(read[0], 0xFF);
}

TEST_F(AreaExportsTest, ParameterFileThroughTheSession)
{
    TempFolder folder;
    const std::string path = folder.Path("device.ini");
    EXPECT_EQ(QVL_SaveParameter(session, nullptr), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(QVL_LoadParameter(session, nullptr), qvlerr::INVALID_ARGUMENT);
    // Nothing has filled the device record yet, and saving is refused in that state. The next
    // three statements bring it into one that can be saved.
    EXPECT_EQ(QVL_SaveParameter(session, path.c_str()), qvlerr::INVALID_STATE);

    Device().protocolCode = 1;
    Device().memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x1000, 4));
    Device().SetLoadComplete();
    ASSERT_EQ(QVL_SaveParameter(session, path.c_str()), 0u);

    // A failing set-up after the load does not replace the load's result.
    engines.results["FinishSetup"] = qvlerr::INVALID_STATE;
    engines.log.clear();
    ASSERT_EQ(QVL_LoadParameter(session, path.c_str()), 0u);
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_EQ(engines.log, Log{"FinishSetup"});
    // The map already held one area, so a count of 1 after the load shows that the loaded areas
    // replace the old ones and are not added to them.
    EXPECT_EQ(Device().memory.GetAreas().size(), 1u);

    // A failed load leaves the engine alone.
    engines.log.clear();
    EXPECT_EQ(QVL_LoadParameter(session, folder.Path("absent.ini").c_str()), qvlerr::FILE_NOT_FOUND);
    EXPECT_TRUE(engines.log.empty());
}

}  // namespace
