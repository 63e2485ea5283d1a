#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/MrlUartPeer.h"
#include "sim/mrl/MrlBridgeSim.h"

namespace {

constexpr u32 SELECTOR_LYX = 0x31;
constexpr u32 OTP_START = 0x07F80000;
constexpr u32 OTP_BYTES = 0x40;

// A caller's job through the exported functions only: an LYX3Q7 device on a
// serial line takes its boot loader, bridges to its Bluetooth LE companion,
// which takes the programming program and then writes its OTP store.
class MrlBridgeJobExportsTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        QvlJobSession::SetUp();
        if (HasFatalFailure()) return;
        Open(PROTOCOL_MRL, TOOL_SERIAL, peer, INTERFACE_SERIAL_BRIDGE);
    }

    sim::MrlBridgeSim device;
    MrlUartPeer peer{[this](const std::vector<u8>& chunk) { return device.Feed(chunk); },
                     [this] { return device.Tick(); }};
};

TEST_F(MrlBridgeJobExportsTest, TheCompanionTakesItsProgramAndItsOtpIsWrittenAndVerified)
{
    ASSERT_EQ(QVL_Connect_(session, SELECTOR_LYX, 0, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(device.soc.uploaded.size(), 0x800u);  // the stand-in pindrel.bin
    EXPECT_TRUE(Said("Bridge completed. (" + sim::MrlBridgeSim::VERSION + ")"));

    // The program goes padded to whole 8-byte units, with one byte of meta data.
    std::ifstream file(MRL_SDK_DIR "Resource/MRLKx/corvane_k1.bin", std::ios::binary);
    const std::vector<u8> corvane{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(corvane.size(), 0xD05u);
    ASSERT_EQ(device.firmware.size(), 0xD09u);
    EXPECT_TRUE(std::equal(corvane.begin(), corvane.end(), device.firmware.begin()));
    EXPECT_EQ(std::vector<u8>(device.firmware.begin() + 0xD05, device.firmware.end()), std::vector<u8>(4, 0));

    ASSERT_NO_FATAL_FAILURE(Load("-generate " + std::to_string(OTP_START) + " " +
                                 std::to_string(OTP_START + OTP_BYTES) + " -repeat-string 'OTP record '"));
    ASSERT_EQ(QVL_Write_(session, image, AREA_CONFIG_OTP, OPT_VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_GetLastError_();
    const std::string text = "OTP record OTP record OTP record OTP record OTP record OTP record ";
    for (u32 i = 0; i < OTP_BYTES; ++i) ASSERT_EQ(device.otp[i], static_cast<u8>(text[i])) << i;

    device.otp[0x21] ^= 0xFF;
    EXPECT_EQ(QVL_Verify_(session, image, AREA_CONFIG_OTP, 0), 0xE300010Au);
}

TEST_F(MrlBridgeJobExportsTest, TheBridgeOffersOneBaudRate)
{
    tag_QVL_BaudrateInfo info{};
    u32 rates[2] = {};
    ASSERT_EQ(QVL_GetBaudrateInfo_(session, &info, rates), 0u);
    const u8 settable = info.settable;
    const u32 count = info.count, defaultRate = info.defaultRate;
    EXPECT_EQ(settable, 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(defaultRate, 115200u);
    EXPECT_EQ(rates[0], 115200u);
}

}  // namespace
