/*
 * Checks the serial path on which a caller's own program takes the place of the boot loader, and
 * the baud rates offered there. SetUp opens the session over a peer that passes the line's traffic
 * to the simulated device, but does not connect. The program file has to be loaded before the
 * connect call, which sends it; the simulator keeps the uploaded bytes and loader commands apart,
 * so a test can tell which of the two ran.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/MrlUartPeer.h"
#include "sim/MrlUartSim.h"

namespace {

constexpr u32 SELECTOR_0 = 0x30;
constexpr u32 SELECTOR_1 = 0x31;
constexpr u32 BOOT_IMAGE_EXECUTABLE = 1;

// An MRL device on a serial line, reached through the exported functions
// only, before any boot loader runs on it.
class MrlUartUserImageTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        QvlJobSession::SetUp();
        if (HasFatalFailure()) return;
        Open(PROTOCOL_MRL, TOOL_SERIAL, peer, INTERFACE_SERIAL);
    }

    // Declared before `peer`, which is built on it and so must be destroyed first.
    sim::MrlUartSim device;
    MrlUartPeer peer{device};
};

TEST_F(MrlUartUserImageTest, ALoadedExecutableGoesThroughTheBootRomInsteadOfTheLoader)
{
    std::vector<u8> program(0x1234);
    // Byte values run 7, 38, 69 and so on, modulo 256. As 31 is odd, 256 neighbours all differ, so
    // a lost or shifted piece shows up in the comparison.
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<u8>(i * 31 + 7);
    const std::string path = folder.Path("app.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(program.data()),
                                                static_cast<std::streamsize>(program.size()));
    ASSERT_EQ(QVL_LoadBootImageFile_(session, BOOT_IMAGE_EXECUTABLE, path.c_str()), 0u);

    // Only the LYX3Q7 selector downloads a user's program.
    EXPECT_EQ(QVL_Connect_(session, SELECTOR_0, 0, 0), 0xE2000105u);
    // The refusal comes before any program byte is sent, and the same session can still connect
    // with the other selector.
    EXPECT_TRUE(device.uploaded.empty());

    ASSERT_EQ(QVL_Connect_(session, SELECTOR_1, 0, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(device.uploaded, program);
    EXPECT_TRUE(device.commands.empty());  // no loader command follows
}

TEST_F(MrlUartUserImageTest, BaudRatesAreTheSerialListWithItsDefault)
{
    tag_QVL_BaudrateInfo info{};
    u32 rates[12] = {};
    ASSERT_EQ(QVL_GetBaudrateInfo_(session, &info, rates), 0u);
    const u8 settable = info.settable, listFlag = info.listFlag;
    const u32 lowest = info.lowest, highest = info.highest, count = info.count, defaultRate = info.defaultRate;
    EXPECT_EQ(settable, 1);
    EXPECT_EQ(listFlag, 0);
    EXPECT_EQ(lowest, 9600u);
    EXPECT_EQ(highest, 1000000u);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(defaultRate, 115200u);
    // Ten rates, then the eleventh slot, which must keep its initial 0.
    EXPECT_EQ(std::vector<u32>(rates, rates + 11), (std::vector<u32>{9600, 14400, 19200, 28800, 38400, 57600, 115200,
                                                                      230400, 500000, 1000000, 0}));
}

}  // namespace
