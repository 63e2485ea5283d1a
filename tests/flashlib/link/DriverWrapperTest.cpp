/*
 * Checks Driver_Wrapper from both sides: a test calls the wrapper, then compares what reached the
 * link below with what the log and event callbacks were told. The fixture puts a recording
 * StubLink under the wrapper, and the last test runs it over Driver_COM and a pseudo-terminal peer
 * instead. The callbacks are plain functions and keep their records in file-level globals, which
 * the fixture clears before each test and the last test partly resets itself. The stub's reply and
 * result have to be set before the call that is to use them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/StubLink.h"
#include "link/Driver_COM.h"
#include "link/Driver_Wrapper.h"
#include "link/SecretExchange.h"
#include "sim/PtyPeer.h"

namespace {

// In the expectations below, direction 0 is bytes sent, 1 is bytes received and 2 is a new baud
// rate. The bytes are copied, so an entry outlives the buffer given to the callback, and equality
// includes the handle, so each comparison also proves that the registered handle was passed on.
struct LogEntry {
    QVL_FLASHHANDLE* handle;
    u32 direction;
    std::vector<u8> bytes;
    bool operator==(const LogEntry&) const = default;
};

std::vector<LogEntry> g_log;
std::vector<std::string>* g_order = nullptr;  // when set, log calls also go into a link's call list

void RecordLog(QVL_FLASHHANDLE* handle, uint32_t direction, uint32_t length, const uint8_t* bytes)
{
    g_log.push_back({handle, direction, std::vector<u8>(bytes, bytes + length)});
    // Sharing one list with the link's calls turns two separate records into a single sequence,
    // which is how a test can tell whether the log entry or the link call came first.
    if (g_order != nullptr) g_order->push_back("log " + std::to_string(direction));
}

struct Information {
    u32 kind;
    u32 value1;
    u32 value2;
    EventTaskRecord task;
    // Task records are compared by number and count alone, field by field. The handle passed to
    // the callback is not recorded, so these comparisons say nothing about it.
    bool operator==(const Information& o) const
    {
        return kind == o.kind && value1 == o.value1 && value2 == o.value2 && task.taskNumber == o.task.taskNumber &&
               task.taskCount == o.task.taskCount;
    }
};

std::vector<Information> g_information;

uint32_t RecordInformation(QVL_FLASHHANDLE*, uint32_t kind, uint32_t value1, uint32_t value2, void* record)
{
    // The task starts as zeros, so an event other than a begin event compares equal to {0, 0}
    // whatever record came with it.
    Information info{kind, value1, value2, {0, 0}};
    // Only a begin event's record is read as an EventTaskRecord. Copying its bytes avoids relying
    // on the type or alignment behind the void pointer.
    if (kind == EVENT_INFO_BEGIN && record != nullptr) std::memcpy(&info.task, record, sizeof(info.task));
    g_information.push_back(info);
    return 0;
}

// Used purely as a recognisable address: the tests compare it and do not dereference it, so no
// object has to exist there.
QVL_FLASHHANDLE* const HANDLE = reinterpret_cast<QVL_FLASHHANDLE*>(0x5EED);

std::vector<u8> Bytes(std::initializer_list<u8> list)
{
    return std::vector<u8>(list);
}

class DriverWrapperTest : public ::testing::Test {
protected:
    DriverWrapperTest()
    {
        g_log.clear();
        g_information.clear();
        g_order = nullptr;
        events.SetCallback(HANDLE, &RecordInformation, nullptr);
        // The wrapper takes ownership of this link and deletes it, so the raw pointer kept for
        // inspection dangles once the wrapper is gone.
        stub = new StubLink(&destroyed);
        wrapper = std::make_unique<Driver_Wrapper>(stub, &events);
        wrapper->SetDriverCallback(HANDLE, &RecordLog);
    }
    // g_order may point into the stub's call list, which dies with the wrapper right after this
    // body. Left set, it would have a later log call write to freed memory.
    ~DriverWrapperTest() override { g_order = nullptr; }

    // The declaration order matters. Members are destroyed in reverse, so the wrapper and its stub
    // go first, while the events object and the destroyed flag, whose addresses they were given,
    // still exist.
    EventControl events;
    bool destroyed = false;
    StubLink* stub;
    std::unique_ptr<Driver_Wrapper> wrapper;
};

// With loop-back on, the wrapper asks the link for request plus reply, 5 + 3 = 8 bytes, and drops
// the first 5. Both the caller and the log see just the last 3.
TEST_F(DriverWrapperTest, LoopbackHandsOnlyTheReplyAfterTheEcho)
{
    wrapper->SetLoopback(true);
    const u8 request[] = {1, 2, 3, 4, 5};
    stub->reply = Bytes({1, 2, 3, 4, 5, 0xA6, 0xA7, 0xA8});
    u8 reply[3] = {};
    EXPECT_EQ(wrapper->SendRecv(request, 5, reply, 3), 0u);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"SendRecv 5 8"}));
    EXPECT_EQ(std::vector<u8>(reply, reply + 3), Bytes({0xA6, 0xA7, 0xA8}));
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 0, Bytes({1, 2, 3, 4, 5})}, {HANDLE, 1, Bytes({0xA6, 0xA7, 0xA8})}}));

    // A send-only exchange still reads the echo back.
    stub->calls.clear();
    EXPECT_EQ(wrapper->SendRecv(request, 2, nullptr, 0), 0u);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"SendRecv 2 2"}));

    // Without loop-back the link is asked for the reply alone.
    wrapper->SetLoopback(false);
    stub->calls.clear();
    stub->reply = Bytes({0xB1, 0xB2, 0xB3});
    EXPECT_EQ(wrapper->SendRecv(request, 5, reply, 3), 0u);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"SendRecv 5 3"}));
    EXPECT_EQ(std::vector<u8>(reply, reply + 3), Bytes({0xB1, 0xB2, 0xB3}));
}

// Pins down what a caller sees after a short read. The first exchange fills 2 + 4 = 6 bytes of the
// receive buffer; the second overwrites only three, with 10 11 42. Dropping the two echo bytes
// then leaves 42 EE EE EE, so after an error the reply may contain old data.
TEST_F(DriverWrapperTest, FailedLoopbackHandsWhatTheReceiveBufferHolds)
{
    wrapper->SetLoopback(true);
    const u8 request[] = {0x10, 0x11};
    stub->reply = Bytes({0x10, 0x11, 0xEE, 0xEE, 0xEE, 0xEE});
    u8 reply[4] = {};
    ASSERT_EQ(wrapper->SendRecv(request, 2, reply, 4), 0u);

    // Only the echo and one reply byte arrive this time; the buffer that the
    // echo is removed from still holds the rest of the earlier exchange.
    g_log.clear();
    stub->reply = Bytes({0x10, 0x11, 0x42});
    stub->result = qvlerr::TIMEOUT;
    // The 0x55 filler shows that the failed call still writes all four reply bytes, since none of
    // the filler is left afterwards.
    std::memset(reply, 0x55, sizeof(reply));
    EXPECT_EQ(wrapper->SendRecv(request, 2, reply, 4), qvlerr::TIMEOUT);
    EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
    EXPECT_EQ(std::vector<u8>(reply, reply + 4), Bytes({0x42, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 0, Bytes({0x10, 0x11})}}));
}

TEST_F(DriverWrapperTest, LogsEachDirectionOnlyWhenItHasBytes)
{
    const u8 request[] = {0x21, 0x22};
    u8 reply[2] = {};
    stub->reply = Bytes({0x31, 0x32});

    // An old error is planted first, so the zero read back below must have been stored by the
    // exchange itself.
    SetResult(qvlerr::INVALID_STATE);
    EXPECT_EQ(wrapper->SendRecv(request, 2, nullptr, 0), 0u);
    EXPECT_EQ(GetResult(), 0u);  // success is recorded before each exchange
    EXPECT_EQ(wrapper->SendRecv(nullptr, 0, reply, 2), 0u);
    // On failure the request is still logged but the reply is not, which is why this exchange adds
    // one entry and not two.
    stub->result = qvlerr::TOOL_COMMUNICATION;
    EXPECT_EQ(wrapper->SendRecv(request, 1, reply, 2), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 0, Bytes({0x21, 0x22})},
                                            {HANDLE, 1, Bytes({0x31, 0x32})},
                                            {HANDLE, 0, Bytes({0x21})}}));

    // Without a callback nothing is reported.
    wrapper->SetDriverCallback(nullptr, nullptr);
    stub->result = 0;
    EXPECT_EQ(wrapper->SendRecv(request, 2, reply, 2), 0u);
    EXPECT_EQ(wrapper->SetBaudrate(9600), 0u);
    EXPECT_EQ(g_log.size(), 3u);
}

TEST_F(DriverWrapperTest, SecretExchangesAreLoggedMaskedButDeliveredWhole)
{
    const u8 request[] = {0x01, 0x00, 0x11, 0x30, 0xA1, 0xA2};
    u8 reply[3] = {};
    stub->reply = Bytes({0x81, 0xC5, 0xC6});
    {
        // The mark lasts as long as this object does, hence the inner scope. Masking replaces
        // every byte with an asterisk but keeps the length, so a 6-byte request shows up as six of
        // them.
        SecretExchange secret(wrapper.get());
        ASSERT_EQ(wrapper->SendRecv(request, sizeof(request), reply, sizeof(reply)), 0u);
    }
    EXPECT_EQ(Bytes({reply[0], reply[1], reply[2]}), Bytes({0x81, 0xC5, 0xC6})) << "the caller gets the real reply";
    ASSERT_EQ(wrapper->SendRecv(request, 2, reply, 3), 0u);
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 0, std::vector<u8>(6, '*')},
                                            {HANDLE, 1, std::vector<u8>(3, '*')},
                                            {HANDLE, 0, Bytes({0x01, 0x00})},
                                            {HANDLE, 1, Bytes({0x81, 0xC5, 0xC6})}}))
        << "the mark ends with the exchange";
}

TEST_F(DriverWrapperTest, BaudrateChangeIsLoggedFirstEvenWhenRefused)
{
    // From here on the log callback writes into the stub's call list too, giving the one sequence
    // checked below.
    g_order = &stub->calls;
    stub->result = qvlerr::TOOL_COMMUNICATION;
    EXPECT_EQ(wrapper->SetBaudrate(115200), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"log 2", "SetBaudrate 115200"}));
    u32 rate = 115200;
    std::vector<u8> bytes(4);
    // The rate is logged as the four bytes of a u32 in host order. Building the expected bytes
    // with memcpy keeps the test independent of endianness.
    std::memcpy(bytes.data(), &rate, 4);
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 2, bytes}}));
}

// Zero does not mean "no wait" here: the wrapper replaces it with 5000 before calling the link,
// while other values such as 250 pass unchanged.
TEST_F(DriverWrapperTest, TimeoutZeroReachesTheLinkAsFiveSeconds)
{
    wrapper->SetTimeout(0);
    wrapper->SetTimeout(250);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"SetTimeout 5000", "SetTimeout 250"}));
}

// Each call gives a begin event carrying the operation and task 1 of 1, then an end event carrying
// the operation and its result. A refused open gets its end event as well, so a listener can pair
// them up. The flags 0x01000000 appear in the call list in decimal, 16777216.
TEST_F(DriverWrapperTest, OpenAndCloseAreAnnouncedAsOperations)
{
    stub->openResult = qvlerr::TOOL_NOT_FOUND;
    EXPECT_EQ(wrapper->Open("ttyS0", 1, 0x01000000), qvlerr::TOOL_NOT_FOUND);
    stub->openResult = 0;
    EXPECT_EQ(wrapper->Open("ttyS0", 1, 0x01000000), 0u);
    EXPECT_EQ(wrapper->Close(3), 0u);
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"Open ttyS0 1 16777216", "Open ttyS0 1 16777216", "Close 3"}));
    EXPECT_EQ(g_information, (std::vector<Information>{
                                 {EVENT_INFO_BEGIN, EVENT_OP_OPEN_LINK, 0, {1, 1}},
                                 {EVENT_INFO_END, EVENT_OP_OPEN_LINK, qvlerr::TOOL_NOT_FOUND, {0, 0}},
                                 {EVENT_INFO_BEGIN, EVENT_OP_OPEN_LINK, 0, {1, 1}},
                                 {EVENT_INFO_END, EVENT_OP_OPEN_LINK, 0, {0, 0}},
                                 {EVENT_INFO_BEGIN, EVENT_OP_CLOSE_LINK, 0, {1, 1}},
                                 {EVENT_INFO_END, EVENT_OP_CLOSE_LINK, 0, {0, 0}},
                             }));
}

// The silence outlasts the Close and also covers a later Open without the flag. Only the events
// are suppressed: all four calls still reach the link.
TEST_F(DriverWrapperTest, OpeningNothingSilencesOpenAndCloseForGood)
{
    EXPECT_EQ(wrapper->Open("ttyS0", 1, OPEN_FLAG_NOTHING), 0u);
    EXPECT_EQ(wrapper->Close(0), 0u);
    EXPECT_EQ(wrapper->Open("ttyS0", 1, 0), 0u);
    EXPECT_EQ(wrapper->Close(0), 0u);
    EXPECT_TRUE(g_information.empty());
    EXPECT_EQ(stub->calls.size(), 4u);
}

TEST_F(DriverWrapperTest, BurstReportsTheReplyOnlyWhenTheLinkFinishedIt)
{
    const u8 frames[] = {0x01, 0x02, 0x03, 0x04};
    const u8 expected[] = {0x06, 0x06};
    u8 replies[2] = {};
    stub->reply = Bytes({0x06, 0x06});
    // A burst counts as finished only if the result is 0 and no reply length is left over. Either
    // condition failing alone keeps the reply out of the log, though the sent frames are logged in
    // all three cases.
    const struct {
        u32 result;
        u32 lengthLeft;
        bool reported;
    } cases[] = {{0, 0, true}, {0, 1, false}, {qvlerr::TOOL_COMMUNICATION, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.lengthLeft));
        g_log.clear();
        stub->result = c.result;
        stub->burstLengthLeft = c.lengthLeft;
        // Passed by address, so it is set afresh for each case and no count carries over from the
        // one before.
        u32 length = 2;
        EXPECT_EQ(wrapper->SendRecvBurst(frames, 4, replies, &length, 2, expected), c.result);
        std::vector<LogEntry> wanted = {{HANDLE, 0, Bytes({1, 2, 3, 4})}};
        if (c.reported) wanted.push_back({HANDLE, 1, Bytes({0x06, 0x06})});
        EXPECT_EQ(g_log, wanted);
    }
}

TEST_F(DriverWrapperTest, EveryOtherOperationReachesTheLinkUnchanged)
{
    tag_QVL_CommStatus comm;
    tag_QVL_TargetStatus target;
    u32 a = 0, b = 0;
    u8 level = 0, bytes[4] = {};
    const u16 words[] = {0x0008, 0x4008, 0x0008};
    char text[8];
    // The wrapper calls run while this table is being initialised. Braced initialisers are
    // evaluated from left to right, so row i matches the stub's call i; a new row can go anywhere.
    // The text holds one argument in decimal, for example 0x300 as 768, and the two 32-bit helpers
    // arrive as ordinary WriteMemory and ReadMemory calls.
    const struct {
        u32 result;
        u32 expected;
        const char* call;
    } cases[] = {
        {wrapper->GetType(), 42, "GetType 0"},
        {wrapper->GetInterfaceType(), 7, "GetInterfaceType 0"},
        {wrapper->IsSupportedBaudrate(500000), 1, "IsSupportedBaudrate 500000"},
        {wrapper->GetCommStatus(&comm), 0x77, "GetCommStatus 0"},
        {wrapper->GetTargetStatus(&target), 0x77, "GetTargetStatus 0"},
        {wrapper->SetPowerSupply(330), 0x77, "SetPowerSupply 330"},
        {wrapper->SetIO(5, 6), 0x77, "SetIO 5"},
        {wrapper->GetIO(&a, &b), 0x77, "GetIO 0"},
        {wrapper->SetReset(1), 0x77, "SetReset 1"},
        {wrapper->GetReset(&level), 0x77, "GetReset 0"},
        {wrapper->RunModeEntry(3, words), 0x77, "RunModeEntry 3"},
        {wrapper->EnableCommPort(true), 0x77, "EnableCommPort 1"},
        {wrapper->GetTimeout(), 1234, "GetTimeout 0"},
        {wrapper->GetTransferSize(), 512, "GetTransferSize 0"},
        {wrapper->SetupSWD(4000000), 0x77, "SetupSWD 4000000"},
        {wrapper->WriteAPDP(8, true, 1), 0x77, "WriteAPDP 8"},
        {wrapper->ReadAPDP(12, false, &a), 0x77, "ReadAPDP 12"},
        {wrapper->WriteMemory(0x100, 4, bytes), 0x77, "WriteMemory 256"},
        {wrapper->ReadMemory(0x200, 4, bytes), 0x77, "ReadMemory 512"},
        {wrapper->WriteMemory32(0x300, 9), 0x77, "WriteMemory 768"},
        {wrapper->ReadMemory32(0x400, &a), 0x77, "ReadMemory 1024"},
        {wrapper->Debugger_ReadMemory(0x500, 4, bytes), 0x77, "Debugger_ReadMemory 1280"},
        {wrapper->Debugger_WriteMemory(0x600, 4, bytes), 0x77, "Debugger_WriteMemory 1536"},
        {wrapper->JLink_ExecuteCommand("x", text, 8), 0x77, "JLink_ExecuteCommand 8"},
        {wrapper->Debugger_Reset(20), 0x77, "Debugger_Reset 20"},
        {wrapper->Debugger_ConnectDevice(), 0x77, "Debugger_ConnectDevice 0"},
        {wrapper->Debugger_Halt(), 0x77, "Debugger_Halt 0"},
        {wrapper->Debugger_IsHalted(), 1, "Debugger_IsHalted 0"},
        {wrapper->Debugger_Step(), 0x77, "Debugger_Step 0"},
        {wrapper->Debugger_Run(), 0x77, "Debugger_Run 0"},
        {wrapper->Debugger_ClearAllBreakPoint(), 0x77, "Debugger_ClearAllBreakPoint 0"},
    };
    // Has to be fatal, because the loop below indexes the call list by table row.
    ASSERT_EQ(stub->calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, cases[i].expected) << cases[i].call;
        EXPECT_EQ(stub->calls[i], cases[i].call);
    }

    stub->calls.clear();
    wrapper->SetDataWait(11);
    wrapper->SetFrameWait(12);
    wrapper->SetMode(1, 2);
    wrapper->ClearBuffer();
    wrapper->ReleaseSWD();
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"SetDataWait 11", "SetFrameWait 12", "SetMode 1", "ClearBuffer 0",
                                                     "ReleaseSWD 0"}));
    EXPECT_TRUE(g_log.empty());

    // Deleting the wrapper must delete the link with it. The stub pointer must not be used after
    // this.
    wrapper.reset();
    EXPECT_TRUE(destroyed);
}

// Like a line whose adapter echoes: every request of `size` bytes comes back,
// followed by the answer, the request inverted.
PtyPeer::Responder EchoThenAnswer(size_t size)
{
    // The returned lambda has a const call operator and outlives this function, so the bytes
    // collected between chunks live behind a shared pointer.
    auto pending = std::make_shared<std::vector<u8>>();
    return [pending, size](const std::vector<u8>& chunk) {
        pending->insert(pending->end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        // The line may split or join requests, so nothing is answered until a whole one is there.
        // With size 5, chunks of 3 and 4 bytes give no output, then 10 bytes, and 2 stay pending.
        while (pending->size() >= size) {
            out.insert(out.end(), pending->begin(), pending->begin() + size);
            // The operator ~ promotes to int, so the cast cuts the result back to one byte: 0x0D
            // becomes 0xF2.
            for (size_t i = 0; i < size; ++i) out.push_back(static_cast<u8>(~(*pending)[i]));
            pending->erase(pending->begin(), pending->begin() + size);
        }
        return out;
    };
}

TEST(DriverWrapperPtyTest, TheLogShowsExactlyWhatCrossedTheLine)
{
    g_log.clear();
    g_order = nullptr;
    PtyPeer peer(EchoThenAnswer(5));
    EventControl events;
    Driver_Wrapper wrapper(new Driver_COM(8), &events);
    wrapper.SetLoopback(true);
    wrapper.SetDriverCallback(HANDLE, &RecordLog);
    ASSERT_EQ(wrapper.Open(peer.SlavePath().c_str(), 1, 0), 0u);
    ASSERT_EQ(wrapper.EnableCommPort(true), 0u);
    ASSERT_EQ(wrapper.SetBaudrate(38400), 0u);

    // Carriage return and line feed are included because a terminal that is not in raw mode may
    // translate them. Their unchanged arrival at the peer shows that the port passes binary data.
    const std::vector<u8> request = {0x00, 0x55, 0xAA, 0x0D, 0x0A};
    std::vector<u8> reply(request.size());
    ASSERT_EQ(wrapper.SendRecv(request.data(), request.size(), reply.data(), reply.size()), 0u);
    EXPECT_EQ(reply, Bytes({0xFF, 0xAA, 0x55, 0xF2, 0xF5}));
    EXPECT_EQ(peer.Received(), request);

    std::vector<u8> rate(4);
    const u32 value = 38400;
    std::memcpy(rate.data(), &value, 4);
    // The peer sent ten bytes back, but the received entry holds only the five after the echo. The
    // baud rate comes first because it was set before the exchange.
    EXPECT_EQ(g_log, (std::vector<LogEntry>{{HANDLE, 2, rate}, {HANDLE, 0, request}, {HANDLE, 1, reply}}));
    EXPECT_EQ(wrapper.Close(1), 0u);
}

}  // namespace
