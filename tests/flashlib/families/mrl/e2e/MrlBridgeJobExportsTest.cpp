#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "sim/MrlUartPeer.h"
#include "sim/mrl/MrlBridgeSim.h"

namespace {

constexpr u32 INTERFACE_BRIDGE = 100;
constexpr u32 SELECTOR_LYX = 0x31;
constexpr u32 OTP_START = 0x07F80000;
constexpr u32 OTP_BYTES = 0x40;

// A caller's job through the exported functions only: an LYX3Q7 device on a
// serial line takes its boot loader, bridges to its Bluetooth LE companion,
// which takes the programming program and then writes its OTP store.
class MrlBridgeJobExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        session = open(PROTOCOL_MRL, TOOL_SERIAL, peer.SlavePath().c_str(), INTERFACE_BRIDGE, 0,
                       &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        ASSERT_NE(session, nullptr) << std::hex << getLastError();
    }

    void TearDown() override
    {
        if (session != nullptr) close(session, 0);
        if (image != nullptr) deleteHex(image);
    }

    bool Said(const std::string& text) const
    {
        for (const auto& m : recorder.OfKind(5)) {
            if (m.text == text) return true;
        }
        return false;
    }

    QvlLibrary lib;
    TempFolder folder;
    CallbackRecorder recorder;
    sim::MrlBridgeSim device;
    MrlUartPeer peer{[this](const std::vector<u8>& chunk) { return device.Feed(chunk); },
                     [this] { return device.Tick(); }};
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    decltype(&QVL_Open) open = QVL_FN(lib, QVL_Open);
    decltype(&QVL_Close) close = QVL_FN(lib, QVL_Close);
    decltype(&QVL_GetLastError) getLastError = QVL_FN(lib, QVL_GetLastError);
    decltype(&QVL_Connect) connect = QVL_FN(lib, QVL_Connect);
    decltype(&QVL_Write) write = QVL_FN(lib, QVL_Write);
    decltype(&QVL_Verify) verify = QVL_FN(lib, QVL_Verify);
    decltype(&QVL_GetBaudrateInfo) getBaudrateInfo = QVL_FN(lib, QVL_GetBaudrateInfo);
    decltype(&QVLHex_Create) createHex = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) deleteHex = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_LoadFile) loadHex = QVL_FN(lib, QVLHex_LoadFile);
};

TEST_F(MrlBridgeJobExportsTest, TheCompanionTakesItsProgramAndItsOtpIsWrittenAndVerified)
{
    ASSERT_EQ(connect(session, SELECTOR_LYX, 0, 0), 0u) << std::hex << getLastError();
    EXPECT_EQ(device.soc.uploaded.size(), 0x800u);  // the stand-in pindrel.bin
    EXPECT_TRUE(Said("Bridge completed. (" + sim::MrlBridgeSim::VERSION + ")"));

    // The program goes padded to whole 8-byte units, with one byte of meta data.
    std::ifstream file(MRL_SDK_DIR "Resource/MRLKx/corvane_k1.bin", std::ios::binary);
    const std::vector<u8> corvane{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(corvane.size(), 0xD05u);
    ASSERT_EQ(device.firmware.size(), 0xD09u);
    EXPECT_TRUE(std::equal(corvane.begin(), corvane.end(), device.firmware.begin()));
    EXPECT_EQ(std::vector<u8>(device.firmware.begin() + 0xD05, device.firmware.end()), std::vector<u8>(4, 0));

    const std::string input = folder.Path("otp.hex");
    RunTool("srec_cat -generate " + std::to_string(OTP_START) + " " + std::to_string(OTP_START + OTP_BYTES) +
            " -repeat-string 'OTP record ' -o " + input + " -intel");
    image = createHex();
    ASSERT_EQ(loadHex(image, input.c_str(), 0), 0u);
    ASSERT_EQ(write(session, image, AREA_CONFIG_OTP, OPT_VERIFY_AFTER_WRITE), 0u) << std::hex << getLastError();
    const std::string text = "OTP record OTP record OTP record OTP record OTP record OTP record ";
    for (u32 i = 0; i < OTP_BYTES; ++i) ASSERT_EQ(device.otp[i], static_cast<u8>(text[i])) << i;

    device.otp[0x21] ^= 0xFF;
    EXPECT_EQ(verify(session, image, AREA_CONFIG_OTP, 0), 0xE300010Au);
}

TEST_F(MrlBridgeJobExportsTest, TheBridgeOffersOneBaudRate)
{
    tag_QVL_BaudrateInfo info{};
    u32 rates[2] = {};
    ASSERT_EQ(getBaudrateInfo(session, &info, rates), 0u);
    const u8 settable = info.settable;
    const u32 count = info.count, defaultRate = info.defaultRate;
    EXPECT_EQ(settable, 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(defaultRate, 115200u);
    EXPECT_EQ(rates[0], 115200u);
}

}  // namespace
