/*
 * Checks byte traffic over the probe's UART: how SendRecv cuts a request into writes, collects the
 * reply, applies the configured waits and reports errors and time-outs. Target steps script the
 * other side, answering once a given number of bytes has arrived, while replaced clocks record
 * sleeps or let time pass without real waiting.
 */
#include "JLinkFixture.h"

namespace {

using Calls = std::vector<std::string>;

TEST_F(JLinkTest, UartSendGoesOutInPiecesAndTheReplyComesBack)
{
    Driver_JLink& link = OpenLink(UART);
    const std::vector<u8> request = Counting(700);
    AddTargetStep(700, {0x10, 0x20, 0x30});
    u8 reply[3] = {};
    ASSERT_EQ(link.SendRecv(request.data(), 700, reply, 3), 0u);
    // A write offers at most 512 bytes, so 700 go out as 512 and 188.
    EXPECT_EQ(fake.Calls("UART_Write"), (Calls{"UART_Write 512", "UART_Write 188"}));
    EXPECT_EQ(TargetReceived(), request);
    EXPECT_EQ(std::vector<u8>(reply, reply + 3), (std::vector<u8>{0x10, 0x20, 0x30}));
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(JLinkTest, UartDataWaitSendsSingleBytesEachFollowedByTheWait)
{
    Driver_JLink& link = OpenLink(UART);
    link.SetDataWait(50);
    const std::vector<u8> request = Counting(700);
    ASSERT_EQ(link.SendRecv(request.data(), 700, nullptr, 0), 0u);
    EXPECT_EQ(fake.Calls("UART_Write"), Calls(700, "UART_Write 1"));
    // The wait follows the last byte too, which makes 700 sleeps and not 699.
    EXPECT_EQ(clock.sleeps, std::vector<u64>(700, 50));
    EXPECT_EQ(TargetReceived(), request);
}

TEST_F(JLinkTest, UartPartialWritesAndPiecemealReadsLoseNothing)
{
    Driver_JLink& link = OpenLink(UART);
    // The probe now takes at most 300 bytes per write and returns at most 7 per read. The driver
    // must go on from what was really taken: it offers 512, then the remaining 400, then 100.
    FAKE_JLINK(fake, FakeJLink_SetUart)(300, 7, 2);
    const std::vector<u8> request = Counting(700);
    const std::vector<u8> answer = Counting(50, 0x80);
    AddTargetStep(700, answer);
    std::vector<u8> reply(50);
    ASSERT_EQ(link.SendRecv(request.data(), 700, reply.data(), 50), 0u);
    EXPECT_EQ(fake.Calls("UART_Write"), (Calls{"UART_Write 512", "UART_Write 400", "UART_Write 100"}));
    EXPECT_EQ(TargetReceived(), request);
    EXPECT_EQ(reply, answer);
    // Seven full reads bring 49 of the 50 bytes, and the eighth brings the last.
    EXPECT_EQ(fake.Calls("UART_Read").size(), 8u);  // 7 bytes at most per answer
}

TEST_F(JLinkTest, UartFrameWaitFollowsAReplyBeforeTheNextSend)
{
    Driver_JLink& link = OpenLink(UART);
    link.SetFrameWait(300);
    AddTargetStep(1, {0xAA});
    AddTargetStep(1, {0xBB});
    u8 byte = 0x01;
    u8 reply = 0;
    ASSERT_EQ(link.SendRecv(&byte, 1, &reply, 1), 0u);
    EXPECT_TRUE(clock.sleeps.empty());
    // The first reply armed the frame wait, so this send sleeps 300 before its byte goes out. A
    // send with no reply before it does not wait.
    ASSERT_EQ(link.SendRecv(&byte, 1, &reply, 1), 0u);
    EXPECT_EQ(clock.sleeps, (std::vector<u64>{300}));
    EXPECT_EQ(reply, 0xBB);
    ASSERT_EQ(link.SendRecv(&byte, 1, nullptr, 0), 0u);  // armed again by the last reply, then spent
    ASSERT_EQ(link.SendRecv(&byte, 1, nullptr, 0), 0u);
    EXPECT_EQ(clock.sleeps, (std::vector<u64>{300, 300}));
}

TEST_F(JLinkTest, UartErrorsAndTimeOuts)
{
    Driver_JLink& link = OpenLink(UART);
    u8 bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(link.SendRecv(nullptr, 4, bytes, 4), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.SendRecv(bytes, 4, nullptr, 4), qvlerr::INVALID_ARGUMENT);
    // The null buffers were refused before any library call was made.
    EXPECT_TRUE(fake.Calls().empty());
    link.EnableCommPort(false);
    EXPECT_EQ(link.SendRecv(bytes, 4, bytes, 4), qvlerr::INVALID_STATE);
    link.EnableCommPort(true);

    FakeResult("UART_Write", -1);
    EXPECT_EQ(link.SendRecv(bytes, 4, bytes, 4), qvlerr::TOOL_COMMUNICATION);
    // Removes the forced write failure, so that the next error can only come from the read.
    FAKE_JLINK(fake, FakeJLink_Reset)();
    FakeResult("UART_Read", -1);
    EXPECT_EQ(link.SendRecv(bytes, 4, bytes, 4), qvlerr::TOOL_COMMUNICATION);
    FAKE_JLINK(fake, FakeJLink_Reset)();

    TickingClock ticking;
    link.SetTimeout(20);
    EXPECT_EQ(link.SendRecv(bytes, 4, bytes, 4), qvlerr::TIMEOUT);  // the target never answers
    // More than 20 readings show that the driver kept polling until the time-out had passed and
    // did not give up early.
    EXPECT_GT(ticking.ticks, 20u);
    // A probe that takes no byte ends in the time-out as well, not in a hang.
    FakeResult("UART_Write", 0);
    EXPECT_EQ(link.SendRecv(bytes, 4, nullptr, 0), qvlerr::TIMEOUT);
}

TEST_F(JLinkTest, UartReplyCompletedAfterTheTimeOutPassedIsATimeOut)
{
    Driver_JLink& link = OpenLink(UART);
    u8 byte = 0;
    u8 reply[2] = {};
    // Within the time-out the reply is a success.
    AddTargetStep(1, {0x11, 0x22});
    ASSERT_EQ(link.SendRecv(&byte, 1, reply, 2), 0u);
    // The read that completes it comes after the clock passed the time-out.
    AddTargetStep(1, {0x33, 0x44});
    JumpingClock jumping;
    // The reply is complete, but completeness alone is not success: the time-out decides. The
    // bytes are still handed over, and they differ from the first reply so that old contents
    // cannot pass for them.
    EXPECT_EQ(link.SendRecv(&byte, 1, reply, 2), qvlerr::TIMEOUT);
    EXPECT_EQ(reply[0], 0x33);
    EXPECT_EQ(reply[1], 0x44);
}

}  // namespace
