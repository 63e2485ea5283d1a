#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/HalcyraSim.h"

namespace {

constexpr u32 CODE = 0x00000000, CODE_END = 0x0000FFFF;
constexpr u32 DATA = 0x01000000, DATA_END = 0x01001FFF;
constexpr u32 CONFIG = 0x02000000, CONFIG_END = 0x020000FF;
constexpr u32 CRC32 = 2;

// A Halcyra device of type 0 until a test makes it another.
struct HalcyraDevice : sim::HalcyraBootDevice {
    HalcyraDevice() : HalcyraBootDevice(false) {}
};

// A caller's job through the exported functions only: a session on a serial
// line whose far end is a simulated Halcyra device in boot mode, judged by
// srec_cat, cmp and python's crcmod.
class HalcyraJobExportsTest : public PtyJobTest<HalcyraDevice> {
protected:
    void SetUp() override
    {
        PtyJobTest::SetUp();
        if (HasFatalFailure()) return;
        Load("-generate 0x0010 0x5432 -repeat-string 'halcyra-job;' -generate 0x01000000 0x01000101 "
             "-constant 0x5A -generate 0x02000000 0x02000018 -repeat-data 1 2 3 4 5 6 7");
    }

    // A RISC-V device of type 2, with a configuration area.
    void UseType2Device()
    {
        device.boot.bootCode = 0xC4;
        device.halcyra.longSignature = true;
        device.halcyra.deviceType = 2;
        device.halcyra.areas.push_back({2, CONFIG, CONFIG_END, 0x100, 4});
    }

    // Open through the generic boot protocol, hand-shake, change the rate.
    void Connect()
    {
        Open(PROTOCOL_GENERIC_HALCYRA, TOOL_SERIAL, peer, INTERFACE_SERIAL);
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupClock_(session, 0, 0, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
    }

    // The simulator's flash over [start, end], judged by cmp against srec_cat's cut of the input.
    void ExpectProgrammed(u32 start, u32 end)
    {
        oracle.Expected(start, end);
        folder.Write("dump.bin", ProgrammingJobOracle::Dump(device.halcyra.memory, start, end));
        RunTool("cmp " + folder.Path("dump.bin") + " " + folder.Path("cut.bin"));
    }
};

TEST_F(HalcyraJobExportsTest, TheFirstFramesCrossTheLineAsTheDeviceExpectsThem)
{
    Connect();
    const Bytes& raw = device.halcyra.raw;
    const Bytes inquiry = {0x01, 0x00, 0x01, 0x00, 0xFF, 0x03};
    const Bytes rate = {0x01, 0x00, 0x05, 0x34, 0x00, 0x01, 0xC2, 0x00, 0x04, 0x03};
    ASSERT_GE(raw.size(), inquiry.size());
    EXPECT_TRUE(std::equal(inquiry.begin(), inquiry.end(), raw.begin())) << "the first frame after the boot code";
    EXPECT_NE(std::search(raw.begin(), raw.end(), rate.begin(), rate.end()), raw.end());
    EXPECT_EQ(device.halcyra.baudrates, std::vector<u32>{115200});
    char text[64] = {};
    ASSERT_EQ(QVL_GetDeviceString_(session, 101, text), 0u);
    EXPECT_STREQ(text, "V2.5");
}

TEST_F(HalcyraJobExportsTest, AnImageMadeBySrecCatIsProgrammedByteForByte)
{
    device.halcyra.memory[0x8000] = 0x00;  // left from an earlier program: the job erases it
    Connect();
    const u32 starts[] = {CODE, DATA};
    const u32 ends[] = {CODE_END, DATA_END};
    ASSERT_EQ(QVL_AutoProcedure_(session, 0x1 | 0x10 | 0x20, image, 2, starts, ends, CRC32, 0), 0u)
        << std::hex << QVL_GetLastError_();
    ExpectProgrammed(CODE, CODE_END);
    ExpectProgrammed(DATA, DATA_END);
}

TEST_F(HalcyraJobExportsTest, AType2DeviceTakesItsConfigurationWordLastAndGivesItsCrc)
{
    UseType2Device();
    Connect();
    const u32 starts[] = {CONFIG, CODE};
    const u32 ends[] = {CONFIG + 0x17, 0x5432};
    ASSERT_EQ(QVL_RangeWriteArray_(session, image, 2, starts, ends, 0), 0u) << std::hex << QVL_GetLastError_();
    const auto& writes = device.halcyra.writes;
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes.front().start, CONFIG + 4);
    EXPECT_EQ(writes.front().end, CONFIG + 0x17);
    EXPECT_EQ(writes.back().start, CONFIG);
    EXPECT_EQ(writes.back().end, CONFIG + 3);
    ExpectProgrammed(CONFIG, CONFIG + 0x17);
    ExpectProgrammed(CODE, CODE_END);

    u32 crc = 0;
    ASSERT_EQ(QVL_RangeChecksum_(session, CRC32, CODE, CODE_END, 0, &crc), 0u) << std::hex << QVL_GetLastError_();
    char text[16];
    snprintf(text, sizeof text, "%08X", crc);
    EXPECT_EQ(text, oracle.Crc(CODE, CODE_END));
}

}  // namespace
