/*
 * Exercises sessions over a debug probe through the library's exported functions, with a fake
 * probe library behind them. The fixture registers one probe with the fake; OpenSession opens it
 * by serial number and clears the fake's logs. An exchange test queues the target's answer first,
 * then makes one sendRecv call and compares what the fake logged with an exact list. The last test
 * stands outside the fixture because it needs the fake out of the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ResultCodes.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/jlink/FakeJLinkLibrary.h"
#include "flashlib/libqvl/QvlLibrary.h"

namespace {

using Lines = std::vector<std::string>;
constexpr u32 PROTOCOL = 1;
constexpr u32 TOOL_JLINK = 100;

// The flash library with the stand-in probe library already in the process,
// where the library's search by bare name finds it.
class JLinkExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.IsLoaded());
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        // The number 123456 comes back as text in the probe list, and OpenSession passes the same
        // text to choose the probe.
        FAKE_JLINK(fake, FakeJLink_AddProbe)(123456, "J-Link Stand-in PLUS", "MyProbe", 1);
        FAKE_JLINK(fake, FakeJLink_SetFirmwareString)("J-Link Stand-in V1");
    }

    QVL_FLASHHANDLE* OpenSession(u32 interfaceType)
    {
        QVL_FLASHHANDLE* handle =
            open(PROTOCOL, TOOL_JLINK, "123456", interfaceType, 0, &CallbackRecorder::OnInformation, nullptr);
        // ASSERT macros need a void function, so a failed open is only recorded here and the null
        // handle goes back to the test, which must check it.
        EXPECT_NE(handle, nullptr) << std::hex << getLastError();
        if (handle != nullptr) {
            EXPECT_EQ(setDrvConfig(handle, 1, nullptr), 0u);
        }
        // Drops what opening logged, so a test can compare the log with its own exchange alone.
        fake.ClearLogs();
        return handle;
    }

    void AddTargetStep(u32 consume, const std::vector<u8>& reply)
    {
        FAKE_JLINK(fake, FakeJLink_AddTargetStep)(consume, reply.data(), static_cast<u32>(reply.size()));
    }

    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    // Members are built from top to bottom and the pointers below are looked up in lib, so it has
    // to stand above them.
    QvlLibrary lib;
    CallbackRecorder recorder;
    decltype(&QVL_Open) open = QVL_FN(lib, QVL_Open);
    decltype(&QVL_Close) close = QVL_FN(lib, QVL_Close);
    decltype(&QVL_SetDrvConfig) setDrvConfig = QVL_FN(lib, QVL_SetDrvConfig);
    decltype(&QVL_DrvSendRecv) sendRecv = QVL_FN(lib, QVL_DrvSendRecv);
    decltype(&QVL_GetCommList) getCommList = QVL_FN(lib, QVL_GetCommList);
    decltype(&QVL_GetLastError) getLastError = QVL_FN(lib, QVL_GetLastError);
};

TEST_F(JLinkExportsTest, ListsTheProbeBySerialNumber)
{
    tag_QVL_CommListInfo records[4] = {};
    ASSERT_EQ(getCommList(TOOL_JLINK, 4, records), 1u);
    EXPECT_STREQ(records[0].name, "123456");
    EXPECT_STREQ(records[0].description, "J-Link Stand-in PLUS");
    EXPECT_EQ(records[0].available, 1);
}

TEST_F(JLinkExportsTest, UartSessionCarriesBytesThroughTheProbe)
{
    QVL_FLASHHANDLE* handle = OpenSession(1);
    ASSERT_NE(handle, nullptr);
    // OpenSession clears the fake's logs but not this recorder, so the messages sent during
    // opening can still be read.
    const auto messages = recorder.OfKind(5);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text, "    J-Link Firmware: J-Link Stand-in V1");

    std::vector<u8> request(700);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<u8>(i);
    AddTargetStep(700, {0x06, 0x81});
    u8 reply[2] = {};
    ASSERT_EQ(sendRecv(handle, request.data(), 700, reply, 2), 0u);
    // The 700 bytes must go out in two writes, 512 and then the remaining 188.
    EXPECT_EQ(fake.Calls("UART_Write"), (Lines{"UART_Write 512", "UART_Write 188"}));
    EXPECT_EQ(reply[0], 0x06);
    EXPECT_EQ(reply[1], 0x81);
    EXPECT_EQ(close(handle, 0), 0u);
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 0);
}

TEST_F(JLinkExportsTest, SwdSessionExchangesWordsThroughTheMailbox)
{
    QVL_FLASHHANDLE* handle = OpenSession(10);
    ASSERT_NE(handle, nullptr);
    AddTargetStep(4, {0xC3, 0x00, 0x00, 0x00});
    const u8 request[3] = {0x55, 0x01, 0x02};
    u8 reply = 0;
    ASSERT_EQ(sendRecv(handle, request, 3, &reply, 1), 0u);
    EXPECT_EQ(reply, 0xC3);
    // The three request bytes travel as one word, lowest byte first and padded with zero: 55 01 02
    // becomes 00020155. The answer word 000000C3 yields the single reply byte C3.
    EXPECT_EQ(fake.Accesses(), (Lines{"AP W 0 80000002", "AP W 4 80011140", "AP R 12 00000002", "AP W 4 80011120",
                                      "AP W 12 00020155", "AP W 4 80011140", "AP R 12 00000000", "AP W 4 80011130",
                                      "AP R 12 000000C3"}));
    EXPECT_EQ(close(handle, 0), 0u);
}

TEST(JLinkExportsAbsentTest, OpenFailsNamingTheMissingLibrary)
{
    // With RTLD_NOLOAD, dlopen returns null unless the library is already resident, so this checks
    // that no earlier fixture left the fake behind.
    ASSERT_EQ(dlopen(JLINK_FAKE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the stand-in is still loaded";
    QvlLibrary lib;
    ASSERT_TRUE(lib.IsLoaded()) << dlerror();
    EXPECT_EQ(QVL_FN(lib, QVL_Open)(PROTOCOL, TOOL_JLINK, "123456", 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(QVL_FN(lib, QVL_GetLastError)(), qvlerr::TOOL_NOT_SUPPORTED);
    char text[256] = {};
    QVL_FN(lib, QVL_GetLastErrorString)(1033, text, sizeof(text));
    EXPECT_NE(std::string(text).find("File not found: libjlinkarm.so"), std::string::npos) << text;
    tag_QVL_CommListInfo records[2];
    EXPECT_EQ(QVL_FN(lib, QVL_GetCommList)(TOOL_JLINK, 2, records), 0u);
}

}  // namespace
