#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/jlink/FakeJLinkLibrary.h"
#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/mrl/MistrelSim.h"

namespace {

constexpr u32 SELECTOR_0 = 0x30;
constexpr u32 SWD_SPEED = 4000000;
constexpr u32 CHIP_ID_REGISTERS = 0x50003200;  // one byte of the ID per word
constexpr u8 CHIP_ID_MRLK1[4] = {0x32, 0x36, 0x33, 0x32};
constexpr u32 REVISION_A = 0x50003214, REVISION_B = 0x500032F8;
constexpr u32 FLASH_SIZE = 0x100000, ERASE_SECTOR = 0x1000;  // the stand-in SDK's QSPI flash
constexpr u32 IMAGE_END = 0x5000;
constexpr u32 OTP = 0x07F80000;

// A caller's job through the exported functions only: an MRLK1 behind the
// stand-in J-Link, running the simulated programming firmware that the
// library places in its RAM and talks to through the RAM mailbox.
class MrlKxSwdJobExportsTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.IsLoaded());
        QvlJobSession::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked for here before going on.
        if (HasFatalFailure()) return;
        FAKE_JLINK(fake, FakeJLink_AddProbe)(123456, "J-Link Stand-in PLUS", "MyProbe", 1);
        FAKE_JLINK(fake, FakeJLink_SetIsHalted)(1);
        for (u32 i = 0; i < 4; ++i) {
            // The four ID bytes go to 0x50003200, 0x50003204, 0x50003208 and 0x5000320C, one to a
            // word.
            FAKE_JLINK(fake, FakeJLink_WriteTarget)(CHIP_ID_REGISTERS + 4 * i, &CHIP_ID_MRLK1[i], 1);
        }
        const u8 a = 'A', e = 'E';  // revision 00, the model with OTP
        FAKE_JLINK(fake, FakeJLink_WriteTarget)(REVISION_A, &a, 1);
        FAKE_JLINK(fake, FakeJLink_WriteTarget)(REVISION_B, &e, 1);
        // Both hooks carry a raw pointer to `firmware`, which is why TearDown has to unset them.
        FAKE_JLINK(fake, FakeJLink_SetOnGo)(&sim::MistrelSim::OnGo, &firmware);
        FAKE_JLINK(fake, FakeJLink_SetOnWrite)(&sim::MistrelSim::OnWrite, &firmware);
    }

    void TearDown() override
    {
        // The base class is torn down while the hooks are still set, so target activity it causes
        // still meets the simulator; only then are they unhooked.
        QvlJobSession::TearDown();
        FAKE_JLINK(fake, FakeJLink_SetOnGo)(nullptr, nullptr);
        FAKE_JLINK(fake, FakeJLink_SetOnWrite)(nullptr, nullptr);
    }

    std::vector<u8> ReadFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    bool Ran(u8 action) const
    {
        // `actions` is not cleared in this fixture, so this tells that an action ran at some time
        // in the test, not when or how often.
        return std::count(firmware.actions.begin(), firmware.actions.end(), action) > 0;
    }

    // Declared before `firmware`, whose callbacks use it: members are destroyed in reverse order,
    // so the fake outlives the simulator.
    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    sim::MistrelSim firmware{
        [this](u32 address, u8* bytes, u32 count) { FAKE_JLINK(fake, FakeJLink_ReadTarget)(address, bytes, count); },
        [this](u32 address, const u8* bytes, u32 count) {
            FAKE_JLINK(fake, FakeJLink_WriteTarget)(address, bytes, count);
        },
        FLASH_SIZE, ERASE_SECTOR};
};

TEST_F(MrlKxSwdJobExportsTest, AnImageIsProgrammedIntoTheExternalFlashAndTheOtpIsWrittenAndVerified)
{
    OpenPort(PROTOCOL_MRL, TOOL_JLINK, "123456", INTERFACE_SWD);
    ASSERT_EQ(QVL_Connect_(session, SELECTOR_0, SWD_SPEED, 0), 0u) << std::hex << QVL_GetLastError_();
    const std::vector<u8> mistrel = ReadFile(MRL_SDK_DIR "Resource/MRLKx/mistrel_k1.bin");
    ASSERT_FALSE(mistrel.empty());
    std::vector<u8> placed(mistrel.size());
    // Reads the fake target's memory directly, so the check does not depend on the library's own
    // read path.
    FAKE_JLINK(fake, FakeJLink_ReadTarget)(0x07FC0000, placed.data(), u32(placed.size()));
    EXPECT_EQ(placed, mistrel) << "the firmware is written at its load address";
    EXPECT_TRUE(Ran(0x93)) << "the SPI flash was identified";

    // External flash: erased, programmed and read back as srec_cat made it.
    firmware.flash[0x4800] = 0x00;  // old content the erase must clear
    // The end of a srec_cat range is exclusive: this generates 0x5000 bytes, at 0 to 0x4FFF.
    Load("-generate 0 " + std::to_string(IMAGE_END) + " -repeat-string 'MRLKx probe image '");
    RunTool("srec_cat " + input + " -intel -o " + folder.Path("image.bin") + " -binary");
    const std::vector<u8> expected = ReadFile(folder.Path("image.bin"));
    ASSERT_EQ(expected.size(), IMAGE_END);
    ASSERT_EQ(QVL_Write_(session, image, AREA_EXTERNAL_FLASH, OPT_VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Ran(0x94) && Ran(0x91) && Ran(0x90));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), firmware.flash.begin()));

    // The exported range calls take an inclusive end, here 0x4FFF, while QVLHex_GetData_ below
    // takes a start and a byte count.
    const u32 start = 0, end = IMAGE_END - 1;
    const auto back = QVLHex_Create_();
    ASSERT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, 0), 0u) << std::hex << QVL_GetLastError_();
    std::vector<u8> read(IMAGE_END);
    ASSERT_EQ(QVLHex_GetData_(back, start, IMAGE_END, read.data(), 0), 0u);
    QVLHex_Delete_(back);
    EXPECT_EQ(read, expected);

    // OTP: two write units, written and read back for the verify.
    QVLHex_Delete_(image);
    // The deleted handle is dropped before Load supplies the OTP image in its place.
    image = nullptr;
    Load("-generate 0x07F80000 0x07F80010 -repeat-string 'OTP-0123'");
    // Inclusive again: 0x07F8000F is the last of the 16 bytes, where the generator was given the
    // exclusive end 0x07F80010.
    const u32 otpStart = OTP, otpEnd = OTP + 15;
    ASSERT_EQ(QVL_RangeWriteArray_(session, image, 1, &otpStart, &otpEnd, OPT_VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Ran(0x81) && Ran(0x80));
    const std::string text = "OTP-0123OTP-0123";
    for (u32 i = 0; i < 16; ++i) {
        // The simulator's OTP is indexed from 0, so host address 0x07F80000 + i is entry i. Asking
        // for the count first tells a byte that was never written from one with a wrong value.
        ASSERT_EQ(firmware.otp.count(i), 1u) << i;
        EXPECT_EQ(firmware.otp[i], u8(text[i])) << "OTP byte " << i << " at the loader's address";
    }
}

}  // namespace
