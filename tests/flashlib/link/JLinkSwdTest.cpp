#include <algorithm>

#include "JLinkFixture.h"

namespace {

using Lines = std::vector<std::string>;
constexpr u32 SWD = 10;

std::vector<u8> ReadTarget(FakeJLinkLibrary& fake, u32 address, u32 length)
{
    std::vector<u8> bytes(length);
    FAKE_JLINK(fake, FakeJLink_ReadTarget)(address, bytes.data(), length);
    return bytes;
}

// Counts whole lines that are equal, not lines that merely contain the text.
size_t CountOf(const Lines& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(JLinkTest, MailboxExchangeSendsWordsAndKeepsTheUnusedReplyBytes)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // The step consumes 8 bytes although the request has 6, because the mailbox takes whole words
    // and the driver pads the last one with zeros.
    AddTargetStep(8, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
    const std::vector<u8> request = Counting(6);
    u8 reply[6] = {};
    ASSERT_EQ(link.SendRecv(request.data(), 6, reply, 6), 0u) << GetResultInternalMessage();
    // Register 0 sets the access mode, 4 the address and 12 the data. The status at 80011140 is
    // read before sending and again before receiving. Bytes travel low byte first: 1, 2, 3, 4
    // become 04030201, and 5, 6 become 00000605. Two words are read for a 6-byte reply, which
    // leaves A7 and A8 over.
    EXPECT_EQ(fake.Accesses(), (Lines{"AP W 0 80000002", "AP W 4 80011140", "AP R 12 00000002", "AP W 4 80011120",
                                      "AP W 12 04030201", "AP W 12 00000605", "AP W 4 80011140", "AP R 12 00000000",
                                      "AP W 4 80011130", "AP R 12 A4A3A2A1", "AP R 12 A8A7A6A5"}));
    EXPECT_EQ(TargetReceived(), (std::vector<u8>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(std::vector<u8>(reply, reply + 6), (std::vector<u8>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));

    fake.ClearLogs();
    u8 rest[2] = {};
    ASSERT_EQ(link.SendRecv(nullptr, 0, rest, 2), 0u);
    EXPECT_EQ(rest[0], 0xA7);
    EXPECT_EQ(rest[1], 0xA8);
    EXPECT_TRUE(fake.Calls("AccAPDP").empty());  // served without the mailbox

    // A send discards what was kept.
    AddTargetStep(4, {0xB1, 0xB2, 0xB3, 0xB4});
    // The first exchange takes B1 and keeps B2 to B4. If the second send did not drop them, it
    // would return B2 instead of C1.
    AddTargetStep(4, {0xC1, 0xC2});
    u8 one = 0;
    ASSERT_EQ(link.SendRecv(request.data(), 4, &one, 1), 0u);
    ASSERT_EQ(link.SendRecv(request.data(), 4, &one, 1), 0u);
    EXPECT_EQ(one, 0xC1);
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_GetUnderruns)(), 0u);
}

// Register writes may sit in the queue, so a send without a reply has no read to push them out.
// SendRecv must still empty the queue before it returns, or the target would wait for data the
// caller believes sent.
TEST_F(JLinkTest, MailboxSendWithoutReplyHasReachedTheTargetOnReturn)
{
    Driver_JLink& link = OpenLink(SWD, "");
    const std::vector<u8> request = Counting(8);
    ASSERT_EQ(link.SendRecv(request.data(), 8, nullptr, 0), 0u);
    EXPECT_EQ(TargetReceived(), request);
}

TEST_F(JLinkTest, MailboxStatusWaitPerWordWhenTheAddressIsNotKept)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // With the second argument 0 the status address is written again for each word: 12 bytes are 3
    // words, hence 3 writes. With 1 the status is addressed once for the whole send.
    link.SetMode(0, 0);
    const std::vector<u8> request = Counting(12);
    ASSERT_EQ(link.SendRecv(request.data(), 12, nullptr, 0), 0u);
    EXPECT_EQ(CountOf(fake.Accesses(), "AP W 4 80011140"), 3u);
    EXPECT_EQ(TargetReceived(), request);

    link.SetMode(0, 1);
    fake.ClearLogs();
    ASSERT_EQ(link.SendRecv(request.data(), 12, nullptr, 0), 0u);
    EXPECT_EQ(CountOf(fake.Accesses(), "AP W 4 80011140"), 1u);
}

TEST_F(JLinkTest, MailboxWaitsWhileBusyAndTimesOut)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // The mailbox reports busy for three polls and then accepts the word, so status 00000003
    // appears exactly three times before the single byte goes out, padded to four.
    FAKE_JLINK(fake, FakeJLink_SetMailbox)(3, 0);
    u8 byte = 0x55;
    ASSERT_EQ(link.SendRecv(&byte, 1, nullptr, 0), 0u);
    EXPECT_EQ(CountOf(fake.Accesses(), "AP R 12 00000003"), 3u);
    EXPECT_EQ(TargetReceived(), (std::vector<u8>{0x55, 0, 0, 0}));

    // Each look at this clock moves it on by one millisecond, so the 30 ms time-out passes without
    // real waiting. It also replaces the fixture's clock as the time source.
    TickingClock ticking;
    link.SetTimeout(30);
    FAKE_JLINK(fake, FakeJLink_SetMailbox)(0, 1);
    EXPECT_EQ(link.SendRecv(&byte, 1, nullptr, 0), qvlerr::TIMEOUT);
    // The mailbox is put back to normal, so the next time-out can only come from the missing
    // reply.
    FAKE_JLINK(fake, FakeJLink_SetMailbox)(0, 0);
    u8 reply[4];
    EXPECT_EQ(link.SendRecv(nullptr, 0, reply, 4), qvlerr::TIMEOUT);  // nothing to receive
}

TEST_F(JLinkTest, MailboxReceiveReadsBlocksOf1024Words)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // 4100 bytes are 1025 words, one more than a block holds, which forces a second block. The
    // step consumes 0 bytes, so the answer is ready without any send.
    const std::vector<u8> answer = Counting(4100);
    AddTargetStep(0, answer);
    std::vector<u8> reply(4100);
    ASSERT_EQ(link.SendRecv(nullptr, 0, reply.data(), 4100), 0u);
    EXPECT_EQ(reply, answer);
    // status poll with CSW and address, then one block of 1024 words with its address, then the last word
    EXPECT_EQ(fake.Calls("AccAPDP"), (Lines{"AccAPDP 3", "AccAPDP 1025", "AccAPDP 1"}));
}

// The automatic address increment of an ARM memory access port is only guaranteed within 1 KB, so
// a transfer must set the address again at each such boundary. From 0x20000200, 2048 bytes split
// into 512, 1024 and 512, with new addresses at 0x20000400 and 0x20000800.
TEST_F(JLinkTest, MemoryWritesAndReadsRewriteTheAddressAtEveryKilobyte)
{
    Driver_JLink& link = OpenLink(SWD, "");
    const std::vector<u8> data = Counting(2048, 7);
    ASSERT_EQ(link.WriteMemory(0x20000200, 2048, data.data()), 0u);
    link.Close(0);  // sends what is still queued
    Lines addressWrites;
    for (const std::string& line : fake.Accesses()) {
        // A match of rfind at position 0 means that the line starts with this text.
        if (line.rfind("AP W 4 ", 0) == 0) addressWrites.push_back(line);
    }
    EXPECT_EQ(addressWrites, (Lines{"AP W 4 20000200", "AP W 4 20000400", "AP W 4 20000800"}));
    // This mode word has the address increment on. The single-word read further down uses
    // 80000002, with it off.
    EXPECT_EQ(fake.Accesses()[0], "AP W 0 80000022");
    EXPECT_EQ(ReadTarget(fake, 0x20000200, 2048), data);

    // OpenLink replaces the driver, so the earlier link reference must not be used after this.
    Driver_JLink& again = OpenLink(SWD, "");
    std::vector<u8> back(2048);
    ASSERT_EQ(again.ReadMemory(0x20000200, 2048, back.data()), 0u);
    EXPECT_EQ(back, data);
    // The pieces hold 128, 256 and 128 words. Each batch adds one address write, and the first
    // also the mode write: 2 + 128 = 130, 1 + 256 = 257, 1 + 128 = 129.
    EXPECT_EQ(fake.Calls("AccAPDP"), (Lines{"AccAPDP 130", "AccAPDP 257", "AccAPDP 129"}));

    fake.ClearLogs();
    u32 word = 0;
    ASSERT_EQ(again.ReadMemory32(0x20000200, &word), 0u);
    EXPECT_EQ(word, 0x0A090807u);
    EXPECT_EQ(fake.Accesses(), (Lines{"AP W 0 80000002", "AP W 4 20000200", "AP R 12 0A090807"}));
}

TEST_F(JLinkTest, MemoryAccessRefusesMisalignedEmptyAndWrappingRanges)
{
    Driver_JLink& link = OpenLink(SWD, "");
    u8 bytes[8] = {};
    // In order: a misaligned address, a length that is not a multiple of 4, an empty range, a null
    // buffer, and a range that runs past the end of the 32-bit space.
    const struct {
        u32 address;
        u32 count;
        u8* buffer;
    } cases[] = {{0x20000002, 4, bytes}, {0x20000000, 6, bytes}, {0x20000000, 0, bytes}, {0x20000000, 4, nullptr},
                 {0xFFFFFFFC, 8, bytes}};
    for (const auto& c : cases) {
        EXPECT_EQ(link.WriteMemory(c.address, c.count, c.buffer), qvlerr::INVALID_ARGUMENT) << std::hex << c.address;
        EXPECT_EQ(link.ReadMemory(c.address, c.count, c.buffer), qvlerr::INVALID_ARGUMENT) << std::hex << c.address;
    }
    // The end of this range is exactly 2^32, which is 0 in 32 bits. A check that only compared the
    // wrapped end with the start would refuse this valid word.
    EXPECT_EQ(link.WriteMemory(0xFFFFFFFC, 4, bytes), 0u);  // the last word of the space
    EXPECT_EQ(link.ReadAPDPMulti(12, true, 1025, nullptr), qvlerr::INVALID_ARGUMENT);
    u32 values[4];
    // The buffer is valid this time, so the count alone causes the refusal. It must come before
    // any data is stored, since values holds only 4 words.
    EXPECT_EQ(link.ReadAPDPMulti(12, true, 1025, values), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.ReadAPDP(0, false, nullptr), qvlerr::INVALID_ARGUMENT);
}

TEST_F(JLinkTest, QueuedWritesGoOutWithTheNextReadOrThe2048thWrite)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // 2047 writes stay queued without a library call; the next one fills the queue and sends all
    // 2048 in one batch.
    for (u32 i = 0; i < 2047; ++i) ASSERT_EQ(link.WriteAPDP(0x08, false, i), 0u);
    EXPECT_TRUE(fake.Calls("AccAPDP").empty());
    EXPECT_EQ(link.WriteAPDP(0x08, false, 0x01000000), 0u);
    EXPECT_EQ(fake.Calls("AccAPDP"), (Lines{"AccAPDP 2048"}));

    fake.ClearLogs();
    // The queued write travels in front of the read, giving a batch of 2, and the second read goes
    // alone as a batch of 1. The value read back is the request bits 0x50000000 plus their
    // acknowledge bits 0xA0000000.
    EXPECT_EQ(link.WriteAPDP(0x04, false, 0x50000000), 0u);
    u32 value = 0;
    ASSERT_EQ(link.ReadAPDP(0x04, false, &value), 0u);
    EXPECT_EQ(value, 0xF0000000u);  // power-up requests acknowledged
    ASSERT_EQ(link.ReadAPDP(0x00, false, &value), 0u);
    EXPECT_EQ(value, 0x2BA01477u);
    EXPECT_EQ(fake.Calls("AccAPDP"), (Lines{"AccAPDP 2", "AccAPDP 1"}));
    EXPECT_EQ(fake.Accesses(), (Lines{"DP W 4 50000000", "DP R 4 F0000000", "DP R 0 2BA01477"}));
}

TEST_F(JLinkTest, QueueFailuresAreReportedAndTheBatchIsDropped)
{
    Driver_JLink& link = OpenLink(SWD, "");
    u32 value = 0;
    // A queued write has not reached the library yet, so its failure can only surface at the read
    // that sends the batch.
    link.WriteAPDP(0x08, false, 0);
    FakeResult("AccAPDP", -1);
    EXPECT_EQ(link.ReadAPDP(0x00, false, &value), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "AccAPDPMultiple");
    FAKE_JLINK(fake, FakeJLink_Reset)();
    fake.ClearLogs();
    link.WriteAPDP(0x08, false, 0);
    // Here the batch call itself succeeds but an access inside it fails, which is reported with a
    // different message.
    FAKE_JLINK(fake, FakeJLink_FailAccess)(1);
    EXPECT_EQ(link.ReadAPDP(0x00, false, &value), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "AP/DP Access Error");
    EXPECT_EQ(link.ReadAPDP(0x00, false, &value), 0u);
    // The second batch holds only the new read. The write from the failed batch was dropped and is
    // not sent again.
    EXPECT_EQ(fake.Calls("AccAPDP"), (Lines{"AccAPDP 2", "AccAPDP 1"}));
}

TEST_F(JLinkTest, CloseSendsQueuedWritesAndSucceedsWhateverTheyGave)
{
    Driver_JLink& link = OpenLink(SWD, "");
    const u8 word[4] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(link.WriteMemory(0x20000000, 4, word), 0u);
    EXPECT_EQ(ReadTarget(fake, 0x20000000, 4), (std::vector<u8>{0, 0, 0, 0}));  // still queued
    EXPECT_EQ(link.Close(0), 0u);
    EXPECT_EQ(ReadTarget(fake, 0x20000000, 4), (std::vector<u8>(word, word + 4)));
    const Lines calls = fake.Calls();
    // One word needs three accesses: mode, address and data. The batch must come before
    // JLINKARM_Close, since afterwards there is no connection to carry it.
    const auto batch = std::find(calls.begin(), calls.end(), "AccAPDP 3");
    ASSERT_NE(batch, calls.end());
    EXPECT_LT(batch - calls.begin(), std::find(calls.begin(), calls.end(), "JLINKARM_Close") - calls.begin());

    Driver_JLink& second = OpenLink(SWD, "");
    ASSERT_EQ(second.WriteMemory(0x20000000, 4, word), 0u);
    // The final batch now fails, yet Close returns 0, leaves no error recorded and still closes
    // the connection.
    FakeResult("AccAPDP", -1);
    EXPECT_EQ(second.Close(0), 0u);
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 0);
}

TEST_F(JLinkTest, RegistersGoStraightToTheLibraryWithoutTheBatchFunction)
{
    // Set before OpenLink, so that the driver connects to a library that lacks the batch function.
    FAKE_JLINK(fake, FakeJLink_SetFeatures)(1, 0, 1, 1);
    Driver_JLink& link = OpenLink(SWD, "");
    const std::vector<u8> data = Counting(8);
    ASSERT_EQ(link.WriteMemory(0x20000010, 8, data.data()), 0u);
    EXPECT_EQ(ReadTarget(fake, 0x20000010, 8), data);  // no queue: written at once
    std::vector<u8> back(8);
    ASSERT_EQ(link.ReadMemory(0x20000010, 8, back.data()), 0u);
    EXPECT_EQ(back, data);
    EXPECT_TRUE(fake.Calls("AccAPDP").empty());

    u32 value = 0;
    FakeResult("JLINKARM_CORESIGHT_WriteAPDPReg", -1);
    // Without a queue the write reports its own failure at once, instead of leaving it to a later
    // read.
    EXPECT_EQ(link.WriteAPDP(0x08, false, 0), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "JLINKARM_CORESIGHT_WriteAPDPReg");
    FakeResult("JLINKARM_CORESIGHT_ReadAPDPReg", -1);
    EXPECT_EQ(link.ReadAPDP(0x00, false, &value), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "JLINKARM_CORESIGHT_ReadAPDPReg");
}

TEST_F(JLinkTest, SetupSwdSetsTheClockAndConfiguresTheDebugPort)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // The argument is in hertz while the library takes kilohertz, so 4000000 becomes 4000.
    EXPECT_EQ(link.SetupSWD(4000000), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"JLINKARM_SetSpeed 4000", "JLINKARM_CORESIGHT_Configure PerformTIFInit=0"}));
    FakeResult("JLINKARM_CORESIGHT_Configure", -1);
    EXPECT_EQ(link.SetupSWD(1000000), qvlerr::TOOL_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "JLINKARM_CORESIGHT_Configure");
}

TEST_F(JLinkTest, DebuggerCallsPassThroughAndReportFailures)
{
    Driver_JLink& link = OpenLink(SWD, "");
    // Six bytes are accepted here, whereas WriteMemory refuses a length that is not a multiple of
    // 4.
    const std::vector<u8> data = Counting(6);
    ASSERT_EQ(link.Debugger_WriteMemory(0x20001000, 6, data.data()), 0u);
    std::vector<u8> back(6);
    ASSERT_EQ(link.Debugger_ReadMemory(0x20001000, 6, back.data()), 0u);
    EXPECT_EQ(back, data);
    // The write call answers with the number of bytes written, so 5 of 6 is a failure just as -1
    // is. The read call answers 0 for success, so 1 is an error there.
    FakeResult("JLINKARM_WriteMem", 5);  // short
    EXPECT_EQ(link.Debugger_WriteMemory(0x20001000, 6, data.data()), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "JLINKARM_WriteMem");
    FakeResult("JLINKARM_WriteMem", -1);
    EXPECT_EQ(link.Debugger_WriteMemory(0x20001000, 6, data.data()), qvlerr::TOOL_COMMUNICATION);
    FakeResult("JLINKARM_ReadMem", 1);
    EXPECT_EQ(link.Debugger_ReadMemory(0x20001000, 6, back.data()), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "JLINKARM_ReadMem");

    fake.ClearLogs();
    char reply[16] = "x";
    EXPECT_EQ(link.JLink_ExecuteCommand("SetRTTAddr 0x20000000", reply, 16), 0u);
    EXPECT_EQ(link.Debugger_Reset(7), 0u);
    EXPECT_EQ(link.Debugger_ConnectDevice(), 0u);
    EXPECT_EQ(link.Debugger_Halt(), 0u);
    EXPECT_EQ(link.Debugger_Step(), 0u);
    EXPECT_EQ(link.Debugger_Run(), 0u);
    EXPECT_EQ(link.Debugger_ClearAllBreakPoint(), 0u);
    // Debugger_Reset makes two calls, and the delay has to be set before the reset that uses it.
    // Clearing with FFFFFFFF addresses all breakpoints at once.
    EXPECT_EQ(fake.Calls(), (Lines{"JLINKARM_ExecCommand SetRTTAddr 0x20000000 16", "JLINKARM_SetResetDelay 7",
                                   "JLINKARM_Reset", "JLINKARM_Connect", "JLINKARM_Halt", "JLINKARM_Step",
                                   "JLINKARM_Go", "JLINKARM_ClrBPEx FFFFFFFF"}));
    EXPECT_EQ(link.JLink_ExecuteCommand(nullptr, reply, 16), qvlerr::INVALID_ARGUMENT);

    // Only the low byte of the answer counts, read as signed.
    const struct {
        int answer;
        bool halted;
    } cases[] = {{1, true}, {0, false}, {-1, false}, {0x1FF, false}, {0x101, true}, {0x7F, true}};
    // The core counts as halted when the signed low byte is above zero: 0x1FF gives 0xFF, which is
    // -1 and not halted, while 0x101 gives 1 and is halted.
    for (const auto& c : cases) {
        FAKE_JLINK(fake, FakeJLink_SetIsHalted)(c.answer);
        EXPECT_EQ(link.Debugger_IsHalted(), c.halted) << c.answer;
    }
}

}  // namespace
