/*
 * Drives single commands through the protocol steps and checks what each kind of reply turns into.
 * An exchange goes from the send through echo and status to the data and closes with the end code,
 * and a failure at one step ends it there. Transport and echo failures latch, so later exchanges
 * fail until the link is initialised again; loops over cases call SetUp for that reason. Firmware
 * warnings go to a separate latch that WarningChk_BFW reads and clears.
 */
#include "base/QmxResult.h"
#include "base/WarningLatch.h"
#include "emulib/link/LinkFixture.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"

namespace {

class ExchangeTest : public LinkFixture {
protected:
    // A command with a 2-byte reply: the result and the value read.
    uint32_t Exchange(uint16_t word, uint16_t* value)
    {
        if (uint32_t r = ProtSendCmd(word)) {
            return r;
        }
        if (uint32_t r = ProtGetStatus(word)) {
            return r;
        }
        if (uint32_t r = ProtPut(GetData2(value))) {
            return r;
        }
        return ProtRcvHaltCode();
    }

    uint32_t SpeedQueryResync(uint16_t* speed)
    {
        // The send's result is dropped because a transport failure latches and comes back from the
        // header read.
        ProtSendCmd(0x2808);
        if (uint32_t r = ProtGetStatus_1st(0x2808)) {
            return r;
        }
        if (uint32_t r = ProtPut(GetData2(speed))) {
            return r;
        }
        return ProtRcvHaltCode();
    }
};

TEST_F(ExchangeTest, ReplyDataFollowEchoAndStatus)
{
    sim.usbSpeed = 2;
    uint16_t speed = 0;
    EXPECT_EQ(Exchange(0x2808, &speed), 0u);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(sim.sends, (std::vector<std::vector<uint8_t>>{{0x28, 0x08}}));
    EXPECT_EQ(sim.Pending(), 0u);
}

TEST_F(ExchangeTest, AWrongEchoFailsAndLatches)
{
    sim.faults[0x2808].echo = 0x2809;
    uint16_t speed = 0;
    EXPECT_EQ(Exchange(0x2808, &speed), qmx::kErrEcho);
    sim.faults.clear();
    // The fault is gone by now, so this failure can only come from the latch.
    EXPECT_EQ(Exchange(0x2808, &speed), qmx::kErrTransport) << "stale bytes are never read as a reply";
}

TEST_F(ExchangeTest, HaltedStatusGivesTheHaltCodeAndNoEndCode)
{
    struct Case {
        uint16_t halt;
        uint32_t code;
    };
    for (const Case c : {Case{0x10, qmx::kHalt10}, Case{0x11, qmx::kHalt11}, Case{0x12, qmx::kErrUnknownStatus}}) {
        SetUp();
        // A halted status is followed by a halt code in place of data and end code. Codes 0x10 and
        // 0x11 have results of their own; 0x12 stands for the unknown ones.
        sim.faults[0x2808] = {.status = emusim::EmuSim::kHalted, .haltCode = c.halt};
        uint16_t speed = 0;
        EXPECT_EQ(Exchange(0x2808, &speed), c.code) << c.halt;
        EXPECT_EQ(sim.Pending(), 0u);
    }
}

TEST_F(ExchangeTest, AnErrorStatusConsumesItsEndCodeAndReturnsTheTranslation)
{
    // The status decides the result: 0x48 is split into its digits 4 and 8, giving 0x02000408. The
    // end code 0x0002 would have given 0x01000001, but it is only read off the line.
    sim.faults[0x2808] = {.status = 0x0348, .endCode = 0x0002};
    uint16_t speed = 0;
    EXPECT_EQ(Exchange(0x2808, &speed), 0x02000408u);
    EXPECT_EQ(sim.Pending(), 0u);
    EXPECT_EQ(WarningChk_BFW(), 0u);
}

TEST_F(ExchangeTest, AFirmwareWarningStatusLetsTheCommandFinish)
{
    sim.faults[0x2808] = {.status = 0x021C, .dataWithStatus = true};
    uint16_t speed = 0;
    EXPECT_EQ(Exchange(0x2808, &speed), 0u);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(sim.Pending(), 0u);
    EXPECT_EQ(WarningChk_BFW(), qmx::kWarnBfwUpdate);
    EXPECT_EQ(WarningChk_BFW(), 0u) << "reading clears the latch";
}

TEST_F(ExchangeTest, EndCodes)
{
    struct Case {
        uint16_t end;
        uint32_t code;
        uint32_t warning;
    };
    // Codes 0x03xy become 0x02000x0y, so 0x0321 gives 0x02000201. The exception is 0x031C, which
    // counts as success and only latches a warning.
    const Case cases[] = {
        {0x0000, 0, 0},
        {0x0010, qmx::kHalt10, 0},
        {0x0011, qmx::kHalt11, 0},
        {0x0020, 0x04000000, 0},
        {0x0021, 0x04000001, 0},
        {0x0310, 0x02000100, 0},
        {0x0314, 0x02000104, 0},
        {0x0321, 0x02000201, 0},
        {0x0002, 0x01000001, 0},
        {0x031C, 0, qmx::kWarnBfwUpdate2},
        {0x9999, qmx::kErrUnknownStatus, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        sim.faults[0x2808].endCode = c.end;
        uint16_t speed = 0;
        EXPECT_EQ(Exchange(0x2808, &speed), c.code) << std::hex << c.end;
        EXPECT_EQ(WarningChk_BFW(), c.warning) << std::hex << c.end;
    }
}

TEST_F(ExchangeTest, ResynchronisingHeaderSkipsStaleBytes)
{
    // With the real echo behind them the bytes read 00 28 00 28 28 28 08. Several 0x28 bytes look
    // like the start of an echo, but only the last two bytes match.
    sim.faults[0x2808].staleBefore = {0x00, 0x28, 0x00, 0x28, 0x28};
    uint16_t speed = 0;
    EXPECT_EQ(SpeedQueryResync(&speed), 0u);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(sim.Pending(), 0u);
}

TEST_F(ExchangeTest, ResynchronisingScanGivesUpAfterItsBound)
{
    // The real echo lies behind as many stale bytes as the scan may read, so it is never reached.
    sim.faults[0x2808].staleBefore = std::vector<uint8_t>(kResyncScanLimit, 0x28);
    uint16_t speed = 0;
    EXPECT_EQ(SpeedQueryResync(&speed), qmx::kErrTransport);
    EXPECT_EQ(sim.calls[emusim::Callback::Receive], int(kResyncScanLimit));
    EXPECT_EQ(Exchange(0x2808, &speed), qmx::kErrTransport) << "latched";
}

TEST_F(ExchangeTest, ResynchronisingHeaderNeverTakesAWarning)
{
    sim.faults[0x2808].status = 0x021C;
    uint16_t speed = 0;
    // The plain header latches status 0x021C and carries on; this one returns it as the result and
    // leaves the latch empty.
    EXPECT_EQ(SpeedQueryResync(&speed), qmx::kWarnBfwUpdate);
    EXPECT_EQ(WarningChk_BFW(), 0u);
}

TEST_F(ExchangeTest, TransferSizeHeaderReportsItsOwnCode)
{
    struct Case {
        const char* what;
        emusim::Fault fault;
        bool failSend;
        uint32_t code;
    };
    // Only a wrong echo and an unknown halt code are replaced by kErrUsbTransferSize; a known halt
    // code and a transport failure keep theirs. The case that succeeds comes last, so the size
    // checked after the loop is the one it set.
    const Case cases[] = {
        {"wrong echo", {.echo = 0x2807}, false, qmx::kErrUsbTransferSize},
        {"unknown halt code", {.status = emusim::EmuSim::kHalted, .haltCode = 0x55}, false, qmx::kErrUsbTransferSize},
        {"halt code", {.status = emusim::EmuSim::kHalted, .haltCode = 0x10}, false, qmx::kHalt10},
        {"forced send fails", {}, true, qmx::kErrTransport},
        {"taken", {}, false, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        sim.Discard();
        sim.faults = {{0x2806, c.fault}};
        if (c.failSend) {
            // Counting from the calls made so far makes the very next send, the command word, the
            // one that fails.
            sim.failAt[emusim::Callback::Send] = sim.calls[emusim::Callback::Send] + 1;
        }
        ProtSendCmd(0x2806);
        PutData4(4096);
        EXPECT_EQ(ProtGetStatus_SetUSBT(0x2806), c.code) << c.what;
    }
    EXPECT_EQ(sim.transferSize, 4096u);
}

TEST(CheckComError, TellsTheCommunicationGroup)
{
    EXPECT_EQ(CheckComError(0x7F000000), 1);
    EXPECT_EQ(CheckComError(0x7F000007), 1);
    EXPECT_EQ(CheckComError(0x80000002), 0);
    EXPECT_EQ(CheckComError(0x01000000), 0);
}

}  // namespace
