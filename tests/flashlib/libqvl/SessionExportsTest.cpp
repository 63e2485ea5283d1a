/*
 * Checks the session calls of the built library from the caller's side: result codes, the last
 * error, callbacks and driver logs. SetUp resolves the entry points into member pointers, so a
 * test body runs only when they were all found. A test that needs a session opens it with
 * OpenSerial on the pseudo-terminal and closes it itself, as the fixture has no TearDown. Calls
 * that return a handle or a count report failure as null or 0, so their reason has to be read from
 * QVL_GetLastError before another call replaces it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/CallbackRecorder.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "sim/PtyPeer.h"

namespace {

// Needs a member spelled like the export plus an underscore; the plain name stays free for the
// type and the symbol string.
#define BIND(name) name##_ = QVL_FN(lib, name)

// Sessions opened through the exported functions of the built library, on a
// serial line whose far end is a pseudo-terminal.
class SessionExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops before the lookups when the load failed: on Linux dlsym takes a null handle as the
        // program's default search scope, not as an error.
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        BIND(QVL_Open);
        BIND(QVL_Close);
        BIND(QVL_GetLastError);
        BIND(QVL_SetDrvConfig);
        BIND(QVL_GetCommList);
        BIND(QVL_GetCommStatus);
        BIND(QVL_SetTimeout);
        BIND(QVL_GetTimeout);
        BIND(QVL_DrvSendRecv);
        BIND(QVL_DrvSetWait);
        BIND(QVL_GetIO);
        BIND(QVL_GetReset);
        BIND(QVL_GetTargetStatus);
        BIND(QVL_Connect);
        BIND(QVL_ConnectEx);
        BIND(QVL_SetConnectInfo);
        BIND(QVL_SetupClock);
        BIND(QVL_GetClockInfo);
        BIND(QVL_GetBaudrateInfo);
        BIND(QVL_SetupBaudrate);
        BIND(QVL_GetDeviceInfo);
        BIND(QVL_GetDeviceString);
        BIND(QVL_GetMemoryInfo);
        BIND(QVL_BootCommand);
        BIND(QVL_LoadBootImageFile);
        BIND(QVL_SetFlashConfig);
        BIND(QVLHex_Create);
        BIND(QVLHex_Delete);
        // A missing export leaves its pointer null. Failing fatally here makes gtest skip the test
        // body, which would otherwise call through it.
        ASSERT_TRUE(QVL_Open_ && QVL_Close_ && QVL_GetLastError_ && QVL_SetDrvConfig_ && QVL_GetCommList_ &&
                    QVL_GetCommStatus_ && QVL_SetTimeout_ && QVL_GetTimeout_ && QVL_DrvSendRecv_ &&
                    QVL_DrvSetWait_ && QVL_GetIO_ && QVL_GetReset_ && QVL_GetTargetStatus_ && QVL_Connect_ &&
                    QVL_ConnectEx_ && QVL_SetConnectInfo_ && QVL_SetupClock_ && QVL_GetClockInfo_ &&
                    QVL_GetBaudrateInfo_ && QVL_SetupBaudrate_ && QVL_GetDeviceInfo_ && QVL_GetDeviceString_ &&
                    QVL_GetMemoryInfo_ && QVL_BootCommand_ && QVL_LoadBootImageFile_ && QVL_SetFlashConfig_ &&
                    QVLHex_Create_ && QVLHex_Delete_);
    }

    // A failed open comes back as null, so callers assert on the result before using it. The
    // handle is theirs to close.
    QVL_FLASHHANDLE* OpenSerial(u32 protocol = 1, u32 flags = 0)
    {
        return QVL_Open_(protocol, 1, peer.SlavePath().c_str(), 0, flags, &CallbackRecorder::OnInformation,
                         &CallbackRecorder::OnQuery);
    }

    QvlLibrary lib;
    CallbackRecorder recorder;
    PtyPeer peer{[](const std::vector<u8>& chunk) {
        // Answers each byte with its complement.
        std::vector<u8> reply;
        // The operand is promoted to int, so ~0x01 is 0xFFFFFFFE; the cast keeps the low byte,
        // 0xFE.
        for (u8 b : chunk) reply.push_back(static_cast<u8>(~b));
        return reply;
    }};
    // decltype does not evaluate its operand, so naming the exports here needs no link against the
    // library, while the calls are still checked against the declared signatures.
    decltype(&QVL_Open) QVL_Open_ = nullptr;
    decltype(&QVL_Close) QVL_Close_ = nullptr;
    decltype(&QVL_GetLastError) QVL_GetLastError_ = nullptr;
    decltype(&QVL_SetDrvConfig) QVL_SetDrvConfig_ = nullptr;
    decltype(&QVL_GetCommList) QVL_GetCommList_ = nullptr;
    decltype(&QVL_GetCommStatus) QVL_GetCommStatus_ = nullptr;
    decltype(&QVL_SetTimeout) QVL_SetTimeout_ = nullptr;
    decltype(&QVL_GetTimeout) QVL_GetTimeout_ = nullptr;
    decltype(&QVL_DrvSendRecv) QVL_DrvSendRecv_ = nullptr;
    decltype(&QVL_DrvSetWait) QVL_DrvSetWait_ = nullptr;
    decltype(&QVL_GetIO) QVL_GetIO_ = nullptr;
    decltype(&QVL_GetReset) QVL_GetReset_ = nullptr;
    decltype(&QVL_GetTargetStatus) QVL_GetTargetStatus_ = nullptr;
    decltype(&QVL_Connect) QVL_Connect_ = nullptr;
    decltype(&QVL_ConnectEx) QVL_ConnectEx_ = nullptr;
    decltype(&QVL_SetConnectInfo) QVL_SetConnectInfo_ = nullptr;
    decltype(&QVL_SetupClock) QVL_SetupClock_ = nullptr;
    decltype(&QVL_GetClockInfo) QVL_GetClockInfo_ = nullptr;
    decltype(&QVL_GetBaudrateInfo) QVL_GetBaudrateInfo_ = nullptr;
    decltype(&QVL_SetupBaudrate) QVL_SetupBaudrate_ = nullptr;
    decltype(&QVL_GetDeviceInfo) QVL_GetDeviceInfo_ = nullptr;
    decltype(&QVL_GetDeviceString) QVL_GetDeviceString_ = nullptr;
    decltype(&QVL_GetMemoryInfo) QVL_GetMemoryInfo_ = nullptr;
    decltype(&QVL_BootCommand) QVL_BootCommand_ = nullptr;
    decltype(&QVL_LoadBootImageFile) QVL_LoadBootImageFile_ = nullptr;
    decltype(&QVL_SetFlashConfig) QVL_SetFlashConfig_ = nullptr;
    decltype(&QVLHex_Create) QVLHex_Create_ = nullptr;
    decltype(&QVLHex_Delete) QVLHex_Delete_ = nullptr;
};

TEST_F(SessionExportsTest, OpenAnnouncesTheLinkAndCloseFreesTheHandle)
{
    QVL_FLASHHANDLE* h = OpenSerial();
    ASSERT_NE(h, nullptr) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    // The announcement has to be recorded by the time the open returns, and it already carries the
    // handle the caller is only now getting.
    auto begins = recorder.OfKind(0);
    ASSERT_FALSE(begins.empty());
    EXPECT_EQ(begins[0].handle, h) << "callbacks get the session handle";
    EXPECT_EQ(begins[0].a, 1u) << "opening the link";
    EXPECT_EQ(QVL_Close_(h, 0), 0u);
    // The last error is read without a handle, so it can still be asked for once the session is
    // gone.
    EXPECT_EQ(QVL_GetLastError_(), 0u);
}

TEST_F(SessionExportsTest, FailedOpenGivesNoHandleAndItsReason)
{
    // The rows change one value of the working pair 1, 1 at a time: first the tool, then the
    // protocol twice. All expect the same code.
    struct Case {
        u32 protocol;
        u32 tool;
        u32 result;
    } cases[] = {{1, 7, 0xE2000101}, {11, 1, 0xE2000101}, {99, 1, 0xE2000101}};
    for (const auto& c : cases) {
        EXPECT_EQ(QVL_Open_(c.protocol, c.tool, peer.SlavePath().c_str(), 0, 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(QVL_GetLastError_(), c.result) << c.protocol << " " << c.tool;
    }
    // Protocol and tool are the working pair here, so the path is what fails. Only a nonzero
    // reason is required, not a particular code.
    EXPECT_EQ(QVL_Open_(1, 1, "/dev/nonexistent-tty", 0, 0, nullptr, nullptr), nullptr);
    EXPECT_NE(QVL_GetLastError_(), 0u);
}

// A bad handle and a bad argument are passed together, so the code that comes back shows which
// check ran first: 0xE2000002 stands for the handle, 0xE2000001 for the argument.
TEST_F(SessionExportsTest, HandleIsCheckedBeforeTheArguments)
{
    QVL_FLASHHANDLE* h = OpenSerial();
    ASSERT_NE(h, nullptr);
    QVL_HEXHANDLE* image = QVLHex_Create_();
    // A live handle of the other kind: a null test alone would let it through.
    auto* wrong = reinterpret_cast<QVL_FLASHHANDLE*>(image);
    // Gives GetIO one usable output, which leaves its null second pointer as the bad argument.
    u32 value = 0;
    // The lambdas bring calls with different parameter lists to one shape, so the loop can try the
    // same three handles on each.
    struct Call {
        const char* name;
        std::function<u32(QVL_FLASHHANDLE*)> call;
    } calls[] = {
        {"GetCommStatus", [&](QVL_FLASHHANDLE* x) { return QVL_GetCommStatus_(x, nullptr); }},
        {"GetTargetStatus", [&](QVL_FLASHHANDLE* x) { return QVL_GetTargetStatus_(x, nullptr); }},
        {"GetTimeout", [&](QVL_FLASHHANDLE* x) { return QVL_GetTimeout_(x, nullptr); }},
        {"GetIO", [&](QVL_FLASHHANDLE* x) { return QVL_GetIO_(x, &value, nullptr); }},
        {"GetReset", [&](QVL_FLASHHANDLE* x) { return QVL_GetReset_(x, nullptr); }},
        {"SetConnectInfo", [&](QVL_FLASHHANDLE* x) { return QVL_SetConnectInfo_(x, 1, 4, nullptr); }},
        {"GetClockInfo", [&](QVL_FLASHHANDLE* x) { return QVL_GetClockInfo_(x, nullptr); }},
        {"GetBaudrateInfo", [&](QVL_FLASHHANDLE* x) { return QVL_GetBaudrateInfo_(x, nullptr, nullptr); }},
        {"GetDeviceInfo", [&](QVL_FLASHHANDLE* x) { return QVL_GetDeviceInfo_(x, 1, nullptr); }},
        {"GetDeviceString", [&](QVL_FLASHHANDLE* x) { return QVL_GetDeviceString_(x, 100, nullptr); }},
        {"LoadBootImageFile", [&](QVL_FLASHHANDLE* x) { return QVL_LoadBootImageFile_(x, 1, nullptr); }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(nullptr), 0xE2000002u) << c.name;
        EXPECT_EQ(c.call(wrong), 0xE2000002u) << c.name;
        EXPECT_EQ(QVL_GetLastError_(), 0xE2000002u) << c.name;
        EXPECT_EQ(c.call(h), 0xE2000001u) << c.name;
        EXPECT_EQ(QVL_GetLastError_(), 0xE2000001u) << c.name;
    }
    // This call returns a count instead of a result code, so both failures look like 0 and only
    // the last error tells them apart.
    EXPECT_EQ(QVL_GetMemoryInfo_(h, nullptr), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE2000001u);
    EXPECT_EQ(QVL_GetMemoryInfo_(wrong, nullptr), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE2000002u);
    // The wrong handle is this same object, so it is released once, as the image it is.
    QVLHex_Delete_(image);
    QVL_Close_(h, 0);
}

TEST_F(SessionExportsTest, RawExchangeAndDriverLogThroughTheLink)
{
    QVL_FLASHHANDLE* h = OpenSerial();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QVL_SetTimeout_(h, 700), 0u);
    u32 timeout = 0;
    EXPECT_EQ(QVL_GetTimeout_(h, &timeout), 0u);
    EXPECT_EQ(timeout, 700u);
    EXPECT_EQ(QVL_DrvSetWait_(h, 0, 0), 0u);

    EXPECT_EQ(QVL_SetDrvConfig_(h, 1, &CallbackRecorder::OnDriverLog), 0u);
    const u8 send[3] = {0x01, 0x02, 0xF0};
    u8 reply[3] = {};
    ASSERT_EQ(QVL_DrvSendRecv_(h, send, 3, reply, 3), 0u) << std::hex << QVL_GetLastError_();
    // The complement of 0x01 is 0xFE and that of 0xF0 is 0x0F, so these bytes came from the peer
    // and are no echo of what was sent.
    EXPECT_EQ(reply[0], 0xFE);
    EXPECT_EQ(reply[2], 0x0F);
    // Direction 0 marks the bytes sent and 1 those received. The bound is a minimum because the
    // test leaves open how many entries a reply takes.
    ASSERT_GE(recorder.logs.size(), 2u);
    EXPECT_EQ(recorder.logs[0].handle, h);
    EXPECT_EQ(recorder.logs[0].direction, 0u);
    EXPECT_EQ(recorder.logs[0].bytes, std::vector<u8>(send, send + 3));
    EXPECT_EQ(recorder.logs[1].direction, 1u);

    // Mode 0 with no callback only removes the log.
    recorder.logs.clear();
    EXPECT_EQ(QVL_SetDrvConfig_(h, 0, nullptr), 0u);
    // The exchange must still succeed; otherwise an empty log could simply mean that nothing was
    // sent.
    ASSERT_EQ(QVL_DrvSendRecv_(h, send, 3, reply, 3), 0u);
    EXPECT_TRUE(recorder.logs.empty());
    // Mode 2 stops the traffic.
    EXPECT_EQ(QVL_SetDrvConfig_(h, 2, nullptr), 0u);
    // Comes last because the exchanges above need the traffic running.
    EXPECT_NE(QVL_DrvSendRecv_(h, send, 3, reply, 3), 0u);
    QVL_Close_(h, 0);
}

TEST_F(SessionExportsTest, SerialLinkRefusesWhatOnlyEmulatorsOffer)
{
    QVL_FLASHHANDLE* h = OpenSerial();
    ASSERT_NE(h, nullptr);
    tag_QVL_TargetStatus status{};
    // The output pointer is valid, so this code speaks about the link; a null pointer would have
    // given 0xE2000001.
    EXPECT_EQ(QVL_GetTargetStatus_(h, &status), 0xE2000105u);
    tag_QVL_CommStatus comm{};
    EXPECT_EQ(QVL_GetCommStatus_(h, &comm), 0u);
    EXPECT_EQ(std::string(comm.name), peer.SlavePath());
    QVL_Close_(h, 0);
}

TEST_F(SessionExportsTest, GenericSessionBeforeAnyDevice)
{
    QVL_FLASHHANDLE* h = OpenSerial(2);
    ASSERT_NE(h, nullptr);
    // Starts at 99 so that the 0 expected next proves the call wrote its output.
    u32 value = 99;
    EXPECT_EQ(QVL_GetDeviceInfo_(h, 902, &value), 0u);
    EXPECT_EQ(value, 0u) << "no family engine yet";
    EXPECT_EQ(QVL_GetDeviceInfo_(h, 1, &value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(QVL_GetDeviceInfo_(h, 2, &value), 0xE2000001u);
    // Filled beforehand for the same reason: an untouched buffer would still read "x".
    char text[64] = "x";
    EXPECT_EQ(QVL_GetDeviceString_(h, 910, text), 0u);
    EXPECT_STREQ(text, "");
    tag_QVL_MemoryAreaInfo areas[64];
    // No areas is a real answer here, which the last error of 0 confirms; the same 0 for a null
    // array comes with 0xE2000001.
    EXPECT_EQ(QVL_GetMemoryInfo_(h, areas), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    tag_QVL_BaudrateInfo info{};
    // Rate, clock setup and boot commands are refused with 0xE2000106 as long as no device is
    // connected, while the clock query and the flash configuration further down already succeed.
    EXPECT_EQ(QVL_GetBaudrateInfo_(h, &info, nullptr), 0xE2000106u);
    EXPECT_EQ(QVL_SetupBaudrate_(h, 115200), 0xE2000106u);
    EXPECT_EQ(QVL_SetupClock_(h, 0, 0, 0, 0), 0xE2000106u);
    EXPECT_EQ(QVL_BootCommand_(h, 1, 2), 0xE2000106u);
    tag_QVL_ClockInfo clock{};
    EXPECT_EQ(QVL_GetClockInfo_(h, &clock), 0u);
    EXPECT_EQ(clock.clockSettable, 0);
    EXPECT_EQ(QVL_SetFlashConfig_(h, 5, 1), 0u);

    // The generic connect runs: mode 0 has no mode-entry pattern.
    EXPECT_EQ(QVL_Connect_(h, 0, 0, 0), 0xE2000001u);
    QVL_HEXHANDLE* image = QVLHex_Create_();
    EXPECT_EQ(QVL_ConnectEx_(h, 0, 0, 0, reinterpret_cast<QVL_HEXHANDLE*>(h)), 0xE2000001u)
        << "a session handle in the image position counts as no image";
    // The refusal of mode 0 stays the same with a genuine image, so the image argument does not
    // change the outcome.
    EXPECT_EQ(QVL_ConnectEx_(h, 0, 0, 0, image), 0xE2000001u);
    QVLHex_Delete_(image);
    EXPECT_EQ(QVL_Close_(h, 0), 0u);
}

TEST_F(SessionExportsTest, ConnectionDataAndBootImage)
{
    QVL_FLASHHANDLE* h = OpenSerial();
    ASSERT_NE(h, nullptr);
    const u8 id[4] = {1, 2, 3, 4};
    EXPECT_EQ(QVL_SetConnectInfo_(h, 1, 4, id), 0u);
    // A length of 0 is accepted even though the data pointer is not null.
    EXPECT_EQ(QVL_SetConnectInfo_(h, 1, 0, id), 0u);
    // The same four bytes that kind 1 took are refused for kinds 50 and 4, so it is the kind that
    // decides.
    EXPECT_EQ(QVL_SetConnectInfo_(h, 50, 4, id), 0xE2000001u);
    EXPECT_EQ(QVL_SetConnectInfo_(h, 4, 4, id), 0xE2000001u);

    const std::string path = ::testing::TempDir() + "session_exports_boot.bin";
    {
        // The inner scope destroys the stream, which flushes and closes it, so the four bytes are
        // in the file before the library opens it.
        std::ofstream out(path, std::ios::binary);
        out << "boot";
    }
    EXPECT_EQ(QVL_LoadBootImageFile_(h, 2, path.c_str()), 0u);
    // Kind 0 goes without a path, whereas kind 2 needs one: null is then an argument error, and a
    // file that does not exist fails with some nonzero code.
    EXPECT_EQ(QVL_LoadBootImageFile_(h, 0, nullptr), 0u);
    EXPECT_NE(QVL_LoadBootImageFile_(h, 2, (path + ".none").c_str()), 0u);
    EXPECT_EQ(QVL_LoadBootImageFile_(h, 2, nullptr), 0xE2000001u);
    // The checks above are not fatal, so a failed one still lets the run get here and remove the
    // file.
    std::remove(path.c_str());
    QVL_Close_(h, 0);
}

TEST_F(SessionExportsTest, PortListing)
{
    // Listing takes no handle, so no session is opened. Its count is 0 in all three calls, and the
    // last error separates a valid request from a refused one.
    tag_QVL_CommListInfo entries[4];
    EXPECT_EQ(QVL_GetCommList_(2, 4, entries), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE2000001u);
    // With room for 0 entries a null array is fine; with room for 4 the same null is refused, as
    // there is nowhere to store them.
    EXPECT_EQ(QVL_GetCommList_(1, 0, nullptr), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    EXPECT_EQ(QVL_GetCommList_(1, 4, nullptr), 0u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE2000001u);
}

}  // namespace
