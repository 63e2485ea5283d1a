#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/jlink/FakeJLinkLibrary.h"
#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/mrl/MrlSwdLoader.h"

namespace {

constexpr u32 SELECTOR_0 = 0x30;
constexpr u32 SELECTOR_CHIP_ERASE = 0x31;
constexpr u32 SWD_SPEED = 4000000;
constexpr u32 AREA_EXTERNAL = AREA_EXTERNAL_FLASH;
constexpr u32 WITH_HEADERS = OPT_FLASH_IMAGE_HEADERS;
constexpr u32 VERIFY_AFTER_WRITE = OPT_VERIFY_AFTER_WRITE;
constexpr u32 USER_SIZE = 0x5000;
constexpr u32 CHIP_ID_REGISTERS = 0x50040200;  // one byte of the ID per word
constexpr u8 CHIP_ID_MRLWX[4] = {0x32, 0x39, 0x32, 0x34};  // "2924"
constexpr u32 OP_ERASE = PROCEDURE_ERASE_ALL, OP_WRITE = PROCEDURE_WRITE, OP_VERIFY = PROCEDURE_VERIFY;
constexpr u32 SKIP_ERASE = AUTO_SKIP_ERASE, ALL_AREAS = AUTO_EVERY_AREA;

// A caller's job through the exported functions only: an MRLWx device behind
// the stand-in J-Link, whose core runs the simulated boot loader each time
// the host lets it go.
class MrlSwdJobExportsTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.IsLoaded());
        QvlJobSession::SetUp();
        // Fatal assertions return only from the function they are in, so a failed base SetUp must
        // be noticed here.
        if (HasFatalFailure()) return;
        FAKE_JLINK(fake, FakeJLink_AddProbe)(123456, "J-Link Stand-in PLUS", "MyProbe", 1);
        FAKE_JLINK(fake, FakeJLink_SetIsHalted)(1);
        for (u32 i = 0; i < 4; ++i) FAKE_JLINK(fake, FakeJLink_WriteTarget)(CHIP_ID_REGISTERS + 4 * i, &CHIP_ID_MRLWX[i], 1);
        // The hook keeps a raw pointer to `loader`; it has to be set before connecting, when the
        // loader first runs, and unset before `loader` is destroyed.
        FAKE_JLINK(fake, FakeJLink_SetOnGo)(&sim::MrlSwdLoader::OnGo, &loader);
        loader.otp[0xC14] = 5;  // an MRLW1
    }

    void TearDown() override
    {
        // The hook stays in place while the base class is torn down, so the core can still run if
        // that lets it go.
        QvlJobSession::TearDown();
        FAKE_JLINK(fake, FakeJLink_SetOnGo)(nullptr, nullptr);
    }

    void Open() { OpenPort(PROTOCOL_MRL, TOOL_JLINK, "123456", INTERFACE_SWD); }

    void Connect(u32 selector)
    {
        Open();
        ASSERT_EQ(QVL_Connect_(session, selector, SWD_SPEED, 0), 0u) << std::hex << QVL_GetLastError_();
    }

    void Load()
    {
        QvlJobSession::Load("-generate 0 " + std::to_string(USER_SIZE) + " -repeat-string 'MRL user image '");
        // Converts the same input file to plain binary with an outside tool, which gives the tests
        // expected bytes that did not pass through the library.
        RunTool("srec_cat " + input + " -intel -o " + folder.Path("user.bin") + " -binary");
    }

    std::vector<u8> Target(u32 address, u32 count) const
    {
        std::vector<u8> bytes(count);
        FAKE_JLINK(fake, FakeJLink_ReadTarget)(address, bytes.data(), count);
        return bytes;
    }

    std::string DumpFlash(u32 count)
    {
        const std::string path = folder.Path("flash.bin");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed to a tool.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(loader.flash.data()), count);
        return path;
    }

    // Looks through the whole history since the test began or last cleared `commands`; it says
    // nothing about order.
    bool Ran(u8 code) const { return std::count(loader.commands.begin(), loader.commands.end(), code) > 0; }

    bool FlashIsBlank() const
    {
        return std::all_of(loader.flash.begin(), loader.flash.end(), [](u8 b) { return b == 0xFF; });
    }

    // Must stay above `loader`, whose callbacks use it, so that it is constructed first and
    // destroyed last.
    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    sim::MrlSwdLoader loader{
        [this](u32 address, u8* bytes, u32 count) { FAKE_JLINK(fake, FakeJLink_ReadTarget)(address, bytes, count); },
        [this](u32 address, const u8* bytes, u32 count) {
            FAKE_JLINK(fake, FakeJLink_WriteTarget)(address, bytes, count);
        }};
};

TEST_F(MrlSwdJobExportsTest, TheLoaderIsPlacedInRamAndAnImageWithHeadersIsProgrammedAndVerifies)
{
    Connect(SELECTOR_0);
    // Calls filters the record by its leading text; comparing the full list also shows that the
    // device was selected exactly once.
    EXPECT_EQ(fake.Calls("JLINKARM_ExecCommand Device"), (std::vector<std::string>{
                                                              "JLINKARM_ExecCommand Device = Cortex-M33 512"}));
    EXPECT_EQ(fake.Calls("JLINKARM_ExecCommand CORESIGHT").size(), 1u);
    std::ifstream file(MRL_SDK_DIR "Resource/MRLWx/pindrel.bin", std::ios::binary);
    const std::vector<u8> pindrel{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(pindrel.size(), 0x800u);
    // The run flag is the only byte of the image the host changes.
    std::vector<u8> placed = Target(0, 0x800);
    std::vector<u8> expected = pindrel;
    // The file's byte at 0x104 is replaced by the run flag the host sets, so the comparison
    // demands that value.
    expected[0x104] = 1;
    // These two words change while the loader works, so they are copied from the expected image to
    // leave them out of the comparison. Every other byte of the 0x800 must match.
    for (u32 i = 0x108; i < 0x10C; ++i) placed[i] = expected[i];  // the command number moved on
    for (u32 i = 0x114; i < 0x118; ++i) placed[i] = expected[i];  // the last answer
    EXPECT_EQ(placed, expected);

    Load();
    ASSERT_EQ(QVL_Write_(session, image, AREA_EXTERNAL, WITH_HEADERS | VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Ran(0x15) && Ran(0x1A) && Ran(0x16));
    // 0x0C is the chip erase, which SELECTOR_0 does not offer, so the write has to manage without
    // it.
    EXPECT_FALSE(Ran(0x0C));
    // 0x3400 + 0x5000 = 0x8400 bytes: everything in front of the user data and the data itself.
    const std::string dump = DumpFlash(0x3400 + USER_SIZE);
    EXPECT_EQ(RunTool("/usr/bin/python3 " SIM_DIR "/check_mrl_image.py " + dump + " " + folder.Path("user.bin") + " VW"),
              "ok\n");
    EXPECT_EQ(QVL_Verify_(session, image, AREA_EXTERNAL, WITH_HEADERS), 0u) << std::hex << QVL_GetLastError_();
    // XOR with 0xFF changes the byte whatever its value; flash offset 0x3500 is user byte 0x100.
    loader.flash[0x3400 + 0x100] ^= 0xFF;
    EXPECT_EQ(QVL_Verify_(session, image, AREA_EXTERNAL, WITH_HEADERS), 0xE300010Au);
}

TEST_F(MrlSwdJobExportsTest, EraseOfEveryAreaUsesTheChipEraseOnlyWhenTheSelectorOffersIt)
{
    Connect(SELECTOR_0);
    loader.flash[0x10] = 0;
    // Together with the byte at 0x10 this dirties both ends of the 8 MiB range, so an erase that
    // stops short is noticed.
    loader.flash[0x7FFFFF] = 0;
    ASSERT_EQ(QVL_Erase_(session, 0xFFFFFFFF, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_FALSE(Ran(0x0C));
    EXPECT_TRUE(Ran(0x15));
    EXPECT_TRUE(FlashIsBlank());
    // The selector is given at connect time, so trying the other one takes a new session. The
    // simulated loader and its flash live on across the two.
    QVL_Close_(session, 0);
    session = nullptr;

    // Without this the 0x15 recorded in the first half would fail the check below that it did not
    // run.
    loader.commands.clear();
    loader.flash[0x10] = 0;
    Connect(SELECTOR_CHIP_ERASE);
    ASSERT_EQ(QVL_Erase_(session, 0xFFFFFFFF, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Ran(0x0C));
    EXPECT_FALSE(Ran(0x15));
    EXPECT_TRUE(FlashIsBlank());
}

TEST_F(MrlSwdJobExportsTest, AutoProcedureErasesWritesAndVerifiesOrFindsNothingToDo)
{
    Connect(SELECTOR_CHIP_ERASE);
    Load();
    loader.flash[0x7F0000] = 0;  // outside the image: only the chip erase clears it
    // The end is inclusive, so the range spans 0x800000 bytes, far more than the 0x5000 in the
    // image.
    const u32 start = 0, end = 0x7FFFFF;
    ASSERT_EQ(QVL_AutoProcedure_(session, OP_ERASE | OP_WRITE | OP_VERIFY, image, 1, &start, &end, 0, ALL_AREAS),
              0u)
        << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Ran(0x0C));
    EXPECT_EQ(loader.flash[0x7F0000], 0xFF);
    std::ifstream file(folder.Path("user.bin"), std::ios::binary);
    const std::vector<u8> user{std::istreambuf_iterator<char>(file), {}};
    // No header option was passed, so the user's bytes start at flash offset 0 instead of 0x3400.
    EXPECT_TRUE(std::equal(user.begin(), user.end(), loader.flash.begin()));

    // Verify alone finds the changed byte; nothing to erase and no data to
    // write is no operation at all.
    loader.flash[0x200] ^= 0xFF;
    EXPECT_EQ(QVL_AutoProcedure_(session, OP_VERIFY, image, 1, &start, &end, 0, ALL_AREAS), 0xE300010Au);
    QVLHex_Delete_(image);
    // An image without data leaves the write nothing to do, and SKIP_ERASE takes away the erase.
    // The call then reports an error code rather than success.
    image = QVLHex_Create_();
    EXPECT_EQ(QVL_AutoProcedure_(session, OP_ERASE | OP_WRITE, image, 1, &start, &end, 0, ALL_AREAS | SKIP_ERASE),
              0xE3000110u);
}

TEST_F(MrlSwdJobExportsTest, BaudRatesAreTheProbeListUpToTheFamilyLimit)
{
    // Opening is enough for this query; no device is connected.
    Open();
    tag_QVL_BaudrateInfo info{};
    // Zeroed and larger than the list: seven rates are expected, and the eighth slot compared
    // below must still be 0, which shows that nothing was stored behind them.
    u32 rates[16] = {};
    ASSERT_EQ(QVL_GetBaudrateInfo_(session, &info, rates), 0u);
    // EXPECT_EQ takes its arguments by reference; the copies keep it from binding to the fields of
    // the exported struct.
    const u8 settable = info.settable;
    const u32 lowest = info.lowest, highest = info.highest, count = info.count, defaultRate = info.defaultRate;
    EXPECT_EQ(settable, 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(lowest, 1500000u);
    EXPECT_EQ(highest, 25000000u);
    EXPECT_EQ(defaultRate, 6000000u);
    EXPECT_EQ(std::vector<u32>(rates, rates + 8),
              (std::vector<u32>{1500000, 3000000, 6000000, 12500000, 15000000, 20000000, 25000000, 0}));
}

TEST_F(MrlSwdJobExportsTest, AUserImageIsDownloadedOnlyThroughTheSerialBootRom)
{
    Open();
    const std::string path = folder.Path("app.bin");
    // The content does not matter: loading the file succeeds, and the refusal comes only at
    // connect.
    std::ofstream(path, std::ios::binary) << "an application";
    ASSERT_EQ(QVL_LoadBootImageFile_(session, 1, path.c_str()), 0u);
    // The same selector number, 0x31, accepts a user program on a serial line, so what is refused
    // here is the SWD link and not the selector.
    EXPECT_EQ(QVL_Connect_(session, SELECTOR_CHIP_ERASE, SWD_SPEED, 0), 0xE2000105u);
    EXPECT_TRUE(loader.commands.empty());
}

}  // namespace
