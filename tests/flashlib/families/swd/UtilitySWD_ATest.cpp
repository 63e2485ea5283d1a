/*
 * Checks the layer between the device table and a running flash library. A masked device ID
 * selects a row, the row gives the RAM layout and the library image, LoadFLM places and starts
 * that image, and SetFLMArea initialises it for one flash area. The table and image tests need no
 * target, and the others read the row through the device code in `device`. LoadFLM must come
 * before SetFLMArea, and for areas the memory map made by Connect is needed too.
 */
#include "families/swd/UtilitySWD_A.h"

#include <fstream>
#include <iterator>

#include "families/swd/BootSWD_A.h"
#include "families/swd/FlashLibrary.h"
#include "flashlib/families/swd/SwdFixture.h"

namespace {

TEST(SwdDeviceTable, IdsMatchUnderTheMask)
{
    const u32 row0 = FlashLibraryDeviceId(0);
    struct Case {
        u32 id;
        bool match;
    };
    // Bits 28 to 31, bits 12 to 15 and bit 0 do not take part in the match. A change in bit 16,
    // 27, 1 or 11 makes the ID unknown.
    const Case cases[] = {
        {row0, true},           {row0 | 0xF0000000, true}, {row0 ^ 0x0000F000, true}, {row0 ^ 1, true},
        {row0 ^ 0x00010000, false}, {row0 ^ 0x08000000, false}, {row0 ^ 0x2, false}, {row0 ^ 0x800, false},
    };
    for (const Case& c : cases) EXPECT_EQ(UtilitySWD_A::IsFlashLibraryDevice(c.id), c.match) << std::hex << c.id;
    EXPECT_EQ(UtilitySWD_A::GetFLMFileName(FlashLibraryDeviceId(18)), "COMET_CM33.hex");
    EXPECT_EQ(UtilitySWD_A::GetDeviceName(row0), "LYX");
    EXPECT_EQ(UtilitySWD_A::GetDeviceName(0x12345678), "");
    EXPECT_FALSE(UtilitySWD_A::SupportDFLCTL(FlashLibraryDeviceId(12)));
    EXPECT_EQ(UtilitySWD_A::GetAreaMapType(FlashLibraryDeviceId(12)), 4u);
}

TEST(SwdFlashLibraries, ImagesHaveTheSizesOfTheTableAndAreThumbCode)
{
    const std::pair<const char*, u32> images[] = {
        {"FerroC_CM23.hex", 2476}, {"FerroC_CM4.hex", 1708},    {"FerroD_CM23.hex", 2276}, {"FerroD_CM23_B.hex", 2332},
        {"FerroD_CM23_C.hex", 1256}, {"KilnF_CM4.hex", 1124}, {"COMET_CM33.hex", 1888},
    };
    for (const auto& [name, size] : images) {
        u32 got = 0;
        u32 entry = 0;
        const u8* data = FlashLibrary::GetFlashLibraryData(name, &got, &entry);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(got, size) << name;
        // Entry 1 is offset 0 with the Thumb bit set.
        EXPECT_EQ(entry, 1u);
        // The build's own object copy, which objdump shows as Thumb code.
        const std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
        std::ifstream bin(std::string(SWD_IMAGE_DIR) + "/flm_" + stem + ".bin", std::ios::binary);
        const std::vector<u8> file((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file, std::vector<u8>(data, data + got)) << name;
    }
    u32 size = 5;
    u32 entry = 77;
    // Names are case sensitive. On a miss the size is set to 0 and the entry is left alone.
    EXPECT_EQ(FlashLibrary::GetFlashLibraryData("ferroc_cm23.hex", &size, &entry), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(entry, 77u);
}

class UtilitySwdTest : public SwdFixture {};

TEST_F(UtilitySwdTest, RamLayoutOfARowAndOfNoDevice)
{
    SetSignature(FlashLibraryDeviceId(12));
    // The first data buffer lies 0x100 above the command buffer and the second 0x80 further on.
    EXPECT_EQ(UtilitySWD_A::GetCmdDataBuffAddr(session, true), 0x20004100u);
    EXPECT_EQ(UtilitySWD_A::GetCmdDataBuffAddr(session, false), 0x20004180u);
    EXPECT_FALSE(UtilitySWD_A::IsRamOverflow(session, 1256)) << "2024 of 2048 bytes";
    // The layout takes 768 bytes before the image, so 768 + 1280 fills the 2048 exactly and one
    // byte more is too much. Adding 768 to 0xFFFFFF80 in 32 bits would give 0x280, which looks
    // like a fit.
    EXPECT_FALSE(UtilitySWD_A::IsRamOverflow(session, 1280));
    EXPECT_TRUE(UtilitySWD_A::IsRamOverflow(session, 1281));
    EXPECT_TRUE(UtilitySWD_A::IsRamOverflow(session, 0xFFFFFF80)) << "no wrap into a fit";
    // Three bytes make no valid device code, so the lookups fall back to 0: both data buffers end
    // up at 0 + 0x100 and no image size fits.
    device.deviceCode = {1, 2, 3};
    u32 speed = 9;
    UtilitySWD_A::GetSwdSpeedInfo(session, &speed);
    EXPECT_EQ(speed, 0u);
    EXPECT_EQ(UtilitySWD_A::GetCmdBuffAddr(session), 0u);
    EXPECT_EQ(UtilitySWD_A::GetCmdDataBuffAddr(session, true), 0x100u);
    EXPECT_EQ(UtilitySWD_A::GetCmdDataBuffAddr(session, false), 0x100u);
    EXPECT_TRUE(UtilitySWD_A::IsRamOverflow(session, 1));
}

TEST_F(UtilitySwdTest, LoadFlmPlacesTheImageAndStartsItOnce)
{
    Row0();
    SetSignature(sim.targetId);
    ASSERT_EQ(UtilitySWD_A::LoadFLM(session), 0u);
    u32 size = 0;
    u32 entry = 0;
    const u8* image = FlashLibrary::GetFlashLibraryData("FerroC_CM23.hex", &size, &entry);
    // Command block, two buffers of 0x1000 and the stack add up to 0x20002280, and the image
    // starts 0x80 above that.
    const u32 stackTop = 0x20000000 + 0x100 + 0x2000 + 0x180;
    EXPECT_EQ(sim.Dump(stackTop + 0x80, size), std::vector<u8>(image, image + size));
    EXPECT_EQ(sim.Register(0), 0x20000000u);
    EXPECT_EQ(sim.Register(9), stackTop);
    EXPECT_EQ(sim.Register(13), stackTop);
    // Load address stackTop + 0x80 plus entry 1, whose low bit marks Thumb code.
    EXPECT_EQ(sim.Register(15), stackTop + 0x81);
    // Register 16 is xPSR; this value sets its Thumb bit, without which the core would fault on
    // the first instruction.
    EXPECT_EQ(sim.Register(16), 0x01000000u);
    EXPECT_FALSE(sim.Halted());
    const u32 accesses = sim.accesses;
    ASSERT_EQ(UtilitySWD_A::LoadFLM(session), 0u);
    EXPECT_EQ(sim.accesses, accesses) << "a loaded library is left alone";
}

TEST_F(UtilitySwdTest, TheLibraryIsInitialisedPerAreaAndReleasedWithoutHidingAFailure)
{
    Row0();
    SetSignature(sim.targetId);
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    ASSERT_EQ(UtilitySWD_A::LoadFLM(session), 0u);
    // Three calls give three commands: initialise for code flash, nothing for the repeat, then
    // release and initialise again for data flash.
    ASSERT_EQ(UtilitySWD_A::SetFLMArea(session, AREA_CODE_FLASH_1), 0u);
    ASSERT_EQ(UtilitySWD_A::SetFLMArea(session, AREA_CODE_FLASH_1), 0u);
    ASSERT_EQ(UtilitySWD_A::SetFLMArea(session, AREA_DATA_FLASH_1), 0u);
    ASSERT_EQ(sim.commands.size(), 3u);
    EXPECT_EQ(sim.commands[0].code, 1);
    EXPECT_EQ(sim.commands[0].a2, 0x80u);
    EXPECT_EQ(sim.commands[1].code, 2);
    EXPECT_EQ(sim.commands[2].code, 1);
    EXPECT_EQ(sim.commands[2].a1, 0x40100000u);
    EXPECT_EQ(sim.commands[2].a2, 4u);
    // The release command now fails, but the failure passed in must remain both the return value
    // and the stored result with its message.
    sim.failCommand = 2;
    SetResult(0xE1000011, "kept");
    EXPECT_EQ(UtilitySWD_A::UnsetFLMArea(session, 0xE1000011), 0xE1000011u);
    EXPECT_EQ(GetResult(), 0xE1000011u);
    EXPECT_EQ(GetResultInternalMessage(), "kept");
}

}  // namespace
