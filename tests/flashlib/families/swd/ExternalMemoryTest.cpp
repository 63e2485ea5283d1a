/*
 * Follows an external flash loader from its configuration file to programmed flash. The first
 * tests parse parameter areas and copy them into the public info record without a target. The
 * others connect to the simulated row 1 device, let Configure add the external area to its memory
 * map, and then write through the engine or start and stop the loader directly. What reached the
 * target is read back from the simulator's loader command list and external flash.
 */
#include "families/swd/ExternalMemory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "api/ExternalLoaderConfiguration.h"
#include "api/Flash.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "fakes/ExternalLoaderFile.h"
#include "flashlib/families/swd/SwdFixture.h"
#include "image/HexBuffer.h"

namespace {

// Each case edits a fresh default area, which describes 0x4000 bytes as four sectors of 0x1000, so
// no edit carries over into the next case.
TEST(ExternalLoaderConfigurationTest, ParameterAreaChecks)
{
    struct Case {
        const char* what;
        void (*edit)(ParameterArea&);
        u32 result;
        const char* detail;
    };
    // The third case has two faults, a sum of 0x3000 and version 2, and pins the order: the sector
    // sum is reported before the version. In the fourth, 0x80000000 * 2 wraps to 0 in 32 bits and
    // 0x1000 * 4 adds 0x4000, so a 32-bit sum would wrongly match the size.
    const Case cases[] = {
        {"valid", [](ParameterArea&) {}, 0, ""},
        {"version 2", [](ParameterArea& a) { a.Half(0x002, 2); }, 0xE3000008, "The file format version is invalid."},
        {"sum short, version 2 too", [](ParameterArea& a) { a.Half(0x002, 2); a.Sectors({{0x1000, 3}}); },
         0xE3000008, "The memory area information is invalid."},
        {"sum that matches only after wrapping", [](ParameterArea& a) { a.Sectors({{0x80000000, 2}, {0x1000, 4}}); },
         0xE3000008, "The memory area information is invalid."},
    };
    for (const Case& c : cases) {
        ParameterArea area;
        c.edit(area);
        ExternalLoaderConfiguration configuration;
        ExternalLoaderConfigurationParameter p;
        EXPECT_EQ(configuration.ParseParameterArea(area.bytes.data(), p), c.result) << c.what;
        // Finding the detail at position 0 is a prefix test, so the message may go on after it.
        EXPECT_EQ(GetResultInternalMessage().rfind(c.detail, 0), 0u) << c.what << ": " << GetResultInternalMessage();
    }
    ParameterArea full;
    // 32 * 0x200 is again 0x4000, so the sum check passes and the list has to end by its count
    // alone.
    std::vector<std::pair<u32, u32>> sectors(32, {0x200, 1});
    full.Sectors(sectors);
    ExternalLoaderConfigurationParameter p;
    ExternalLoaderConfiguration configuration;
    EXPECT_EQ(configuration.ParseParameterArea(full.bytes.data(), p), 0u) << "32 sectors without an end marker";
    EXPECT_EQ(p.sectors.size(), 32u);
    EXPECT_EQ(p.text1, "Octal flash");
}

TEST(ExternalLoaderConfigurationTest, InfoRecordOfAFile)
{
    const std::string file = WriteConfiguration(ParameterArea(), 0x200, "info");
    tag_QVL_ExternalLoaderInfo info;
    // The 0xEE fill shows which fields the call writes: unused sector entries keep it, and after a
    // failed load the start address does too.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(Flash::GetExternalLoaderInfo(file.c_str(), &info), 0u);
    EXPECT_STREQ(info.text1, "Octal flash");
    EXPECT_STREQ(info.text3, "16 KiB");
    EXPECT_EQ(info.text2[63], 0);
    EXPECT_EQ(u32{info.startAddress}, 0x60000000u);
    EXPECT_EQ(u32{info.size}, 0x4000u);
    EXPECT_EQ(u32{info.writeUnit}, 0x100u);
    EXPECT_EQ(info.sectorListCount, 1);
    EXPECT_EQ(u32{info.sectorSizes[0]}, 0x1000u);
    EXPECT_EQ(u32{info.sectorCounts[0]}, 4u);
    EXPECT_EQ(u32{info.sectorSizes[1]}, 0xEEEEEEEEu) << "the rest is left as it was";
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_NE(Flash::GetExternalLoaderInfo("/nonexistent.hex", &info), 0u);
    EXPECT_EQ(u32{info.startAddress}, 0xEEEEEEEEu);
}

class ExternalMemoryTest : public SwdFixture {
protected:
    void SetUp() override
    {
        // The simulated external flash is 0x4000 bytes of 0xFF, the same size the default
        // parameter area describes.
        Row1WithExternalFlash();
        settings.executableDirectory = SWD_RESOURCE_ROOT;
    }
    // Returns the first failure, either from reading the file or from adding its area to the
    // device's memory map; the second step is skipped when the first fails. The tests call it
    // after Connect.
    u32 Configure(const std::string& file)
    {
        u32 result = device.externalLoader.LoadFile(file);
        if (result == 0) result = device.CreateExternalMemoryInfo();
        return result;
    }
};

TEST_F(ExternalMemoryTest, ExternalFlashIsProgrammedAndVerifiedThroughTheLoader)
{
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_TRUE(device.externalMemory);
    EXPECT_EQ(engine->GetDeviceInfo(19), 1u);
    ASSERT_EQ(Configure(WriteConfiguration(ParameterArea(), 0x200, "loader")), 0u) << GetResultInternalMessage();
    const AddressRange external = device.memory.GetAreaAddress(AREA_EXTERNAL_FLASH, MemoryInfo::Any);
    ASSERT_EQ(external.GetCount(), 1u);
    // Ends are inclusive: 0x60000000 + 0x4000 - 1.
    EXPECT_EQ(external.GetList().front().end, 0x60003FFFu);

    HexBuffer image;
    std::vector<u8> data(0x2100);
    // Mixing in the high byte makes the 256-byte pages differ, so a page written to the wrong
    // place is noticed: offset 0 holds 0x00, offset 0x100 holds 0x01 and offset 0x1000 holds 0x10.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i ^ (i >> 8));
    ASSERT_EQ(image.SetData(0x60000000, static_cast<u32>(data.size()), data.data(), 0), 0u);
    ASSERT_EQ(engine->Write(image, AREA_EXTERNAL_FLASH, OPT_VERIFY_AFTER_WRITE), 0u) << GetResultInternalMessage();
    EXPECT_EQ(std::vector<u8>(sim.externalFlash.begin(), sim.externalFlash.begin() + 0x2100), data);
    EXPECT_EQ(sim.Dump(0x20004000, 4), (std::vector<u8>{0, 7, 14, 21})) << "library behind the loader";
    EXPECT_EQ(sim.Register(15), 0x20003000u);
    EXPECT_EQ(sim.Register(13), 0x20002280u);

    u32 erases = 0;
    std::vector<u32> programBuffers;
    // Code 2 is a sector erase and code 4 a program call, whose a2 is the RAM buffer it takes the
    // data from.
    for (const auto& c : sim.loaderCommands) {
        if (c.code == 2) ++erases;
        if (c.code == 4) programBuffers.push_back(c.a2);
    }
    // 0x2100 bytes touch the sectors at 0x60000000, 0x60001000 and 0x60002000.
    EXPECT_EQ(erases, 3u);
    // Two buffers 0x1000 apart take turns, so the last 0x100 bytes use the first one again.
    EXPECT_EQ(programBuffers, (std::vector<u32>{0x20000100, 0x20001100, 0x20000100}));

    // The on-chip flash library is placed again after the loader had the RAM.
    HexBuffer internal;
    const std::vector<u8> bytes(0x80, 0x3C);
    ASSERT_EQ(internal.SetData(0, 0x80, bytes.data(), 0), 0u);
    ASSERT_EQ(engine->Write(internal, AREA_CODE_FLASH_1, 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(sim.Dump(0, 0x80), bytes);
}

TEST_F(ExternalMemoryTest, LoaderFailuresKeepTheirCodes)
{
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Configure(WriteConfiguration(ParameterArea(), 0x200, "fail")), 0u);
    sim.loaderReturnOverride = 0;
    ASSERT_EQ(ExternalMemory::SetupLibraryWithLoader(session), 0u) << GetResultInternalMessage();
    const size_t commands = sim.loaderCommands.size();
    EXPECT_EQ(ExternalMemory::SetupLibraryWithLoader(session), 0u);
    EXPECT_EQ(sim.loaderCommands.size(), commands) << "a running loader is left alone";
    // A nonzero return from the loader becomes 0xE1000012, and the raw value survives only in the
    // message, as eight hex digits.
    sim.loaderReturnOverride = 0xBAD;
    EXPECT_EQ(ExternalMemory::RunEraseSector(session, 0x60000000, 0x1000, 100), 0xE1000012u);
    EXPECT_EQ(GetResultInternalMessage(), "T_Flash_EraseSector returned error code: 00000BAD");
    // The override is still 0xBAD during the cleanup. The earlier write failure must come out all
    // the same, and the loader must count as unloaded.
    SetResult(0xE1000011, "write");
    EXPECT_EQ(ExternalMemory::UnsetLibraryWithLoader(session, 0xE1000011), 0xE1000011u);
    EXPECT_EQ(GetResult(), 0xE1000011u);
    EXPECT_FALSE(device.loaderLoaded);
}

TEST_F(ExternalMemoryTest, LibrarySizesAreBoundedByTheFileAndTheDeviceRam)
{
    ASSERT_EQ(Connect(), 0u);
    struct Case {
        u32 librarySize;
        u32 maxSize;
        u32 result;
    };
    // The library goes to 0x20004000 and RAM ends at 0x20008000, which leaves 0x4000 bytes. The
    // second case would fit there and is refused by the file's own limit alone.
    const Case cases[] = {
        {0x1000, 0x1000, 0},            // ends exactly at the largest size
        {0x1001, 0x1000, 0xE2000004},   // one byte more
        {0x4001, 0x10000, 0xE2000004},  // more than the RAM behind the loader holds
    };
    for (const Case& c : cases) {
        ParameterArea area;
        area.Word(0x008, c.maxSize);
        ASSERT_EQ(Configure(WriteConfiguration(area, c.librarySize, "size")), 0u);
        // Without this, a loader left running by an earlier case would be left alone and the size
        // never checked.
        device.loaderLoaded = false;
        EXPECT_EQ(ExternalMemory::SetupLibraryWithLoader(session), c.result) << std::hex << c.librarySize;
    }
}

TEST_F(ExternalMemoryTest, MemoryOutsideEveryWindowIsRefused)
{
    ASSERT_EQ(Connect(), 0u);
    ParameterArea area;
    // From 0x63FFF000 the 0x4000 bytes run to 0x64002FFF, past the 0x64000000 boundary.
    area.Word(0x0CC, 0x63FFF000);
    EXPECT_EQ(Configure(WriteConfiguration(area, 0x200, "window")), 0xE300010Fu);
    // The added bits are ones the device lookup ignores, so the ID still finds row 1, which has a
    // loader, unlike row 0.
    EXPECT_TRUE(ExternalMemory::IsUsedLoaderSetting(FlashLibraryDeviceId(1) | 0xF000F001));
    EXPECT_FALSE(ExternalMemory::IsUsedLoaderSetting(FlashLibraryDeviceId(0)));
}

}  // namespace
