/*
 * Drives the serial link against a recording port and a fake clock, so no hardware or real waiting
 * is involved. The port and the clock write into one shared event list, and the tests compare that
 * list with the exact order of line changes, waits, sends and receives. A test first builds a link
 * through the fixture, which also points the fixture at that link's port, then opens it and
 * usually empties the list before the step under test. The shared result code is checked as well,
 * often after planting an old error to see whether the call overwrites it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/RecordingCom.h"
#include "link/Driver_COM.h"

namespace {

using Events = std::vector<std::string>;

// Puts every wait into the same log as the port's line changes.
class TracingClock : public FakeClock {
public:
    explicit TracingClock(Events& events) : events_(events) {}
    void SleepUs(u64 microseconds) override
    {
        FakeClock::SleepUs(microseconds);
        // The text must match the expected lists literally, so the number is plain microseconds: a
        // 10 ms wait reads "wait 10000".
        events_.push_back("wait " + std::to_string(microseconds));
    }

private:
    // Refers to the fixture's list rather than a copy, which is what keeps waits and port events
    // in one order; the list has to outlive the clock.
    Events& events_;
};

// Both sequences pulse RTS low for 10 ms and then let it rest for 1 ms. They differ in DTR: for
// the low level it goes to 1 before the pulse, for the high level it goes to 0 after it, so
// swapping the steps would change the level that the pulse selects.
const Events FLIP_FLOP_LOW = {"dtr 1", "wait 1000", "rts 0", "wait 10000", "rts 1", "wait 1000"};
const Events FLIP_FLOP_HIGH = {"rts 0", "wait 10000", "rts 1", "wait 1000", "dtr 0", "wait 1000"};

// Appends the parts in the order given, which lets a longer expectation reuse the flip-flop
// sequences without copying them.
Events Join(std::initializer_list<Events> parts)
{
    Events all;
    for (const Events& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class DriverComTest : public ::testing::Test {
protected:
    // Building the link creates its port, and `latest` then names that newest port, so it must be
    // read before another link is made. The log is attached after construction, so the recorded
    // events start with what the test does. Calling this twice in one test moves `port` to the
    // second link.
    std::unique_ptr<Driver_COM> Make(u32 protocol)
    {
        auto link = std::make_unique<Driver_COM>(protocol);
        port = RecordingCom::latest;
        port->log = &events;
        return link;
    }

    // An open link with byte traffic still disabled; the log starts empty.
    std::unique_ptr<Driver_COM> Opened(u32 flags, u32 protocol = 3)
    {
        auto link = Make(protocol);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function that
        // returns void.
        EXPECT_EQ(link->Open("ttyUSB0", 2, flags), 0u);
        events.clear();
        return link;
    }

    RecordingComFactory factory;
    // Declared before the clock, which keeps a reference to it: members are built in this order
    // and destroyed in reverse, so the list outlives its user.
    Events events;
    TracingClock clock{events};
    // Null until Make runs; afterwards it follows the link made last.
    RecordingCom* port = nullptr;
};

TEST_F(DriverComTest, OpenSetsTheLineOfTheProtocol)
{
    const struct {
        u32 protocol;
        const char* open;
        // Parity expected while traffic is enabled. Protocol 4 is the one row that opens without
        // parity and then switches to odd.
        AbstractCom::eParity traffic;
    } cases[] = {
        {3, "open ttyUSB0 115200 p0 s1 rts0 dtr0", AbstractCom::PARITY_NONE},
        {8, "open ttyUSB0 115200 p0 s1 rts0 dtr0", AbstractCom::PARITY_NONE},
        {10, "open ttyUSB0 115200 p0 s1 rts0 dtr0", AbstractCom::PARITY_NONE},
        {4, "open ttyUSB0 115200 p0 s1 rts0 dtr0", AbstractCom::PARITY_ODD},
        {9, "open ttyUSB0 115200 p0 s0 rts0 dtr0", AbstractCom::PARITY_NONE},
        {30, "open ttyUSB0 115200 p0 s0 rts0 dtr0", AbstractCom::PARITY_NONE},
        {1, "open ttyUSB0 9600 p0 s0 rts0 dtr0", AbstractCom::PARITY_NONE},
        {21, "open ttyUSB0 9600 p0 s0 rts0 dtr0", AbstractCom::PARITY_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        events.clear();
        auto link = Make(c.protocol);
        // Starts from a value other than the default, so that a timeout left alone by Open could
        // not pass for the expected 5000.
        port->timeout = 1;
        ASSERT_EQ(link->Open("ttyUSB0", 2, 0), 0u);
        EXPECT_EQ(events.at(0), c.open);
        EXPECT_EQ(link->GetTimeout(), 5000u);
        EXPECT_EQ(link->GetInterfaceType(), 2u);
        EXPECT_EQ(port->parity, AbstractCom::PARITY_NONE);
        // The traffic parity applies only while bytes flow.
        EXPECT_EQ(link->EnableCommPort(true), 0u);
        EXPECT_EQ(port->parity, c.traffic);
        EXPECT_EQ(link->EnableCommPort(false), 0u);
        EXPECT_EQ(port->parity, AbstractCom::PARITY_NONE);
    }
}

TEST_F(DriverComTest, OpenFailuresLeaveTheLinkClosed)
{
    auto link = Make(3);
    // Opening with this flag reports success without touching the port, and the link still counts
    // as closed: reading the reset level is refused straight afterwards.
    EXPECT_EQ(link->Open("ttyUSB0", 1, OPEN_FLAG_NOTHING), 0u);
    EXPECT_TRUE(events.empty());
    u8 level = 9;
    EXPECT_EQ(link->GetReset(&level), qvlerr::INVALID_STATE);

    // A null name is refused before the port is asked to open, hence the empty log.
    EXPECT_EQ(link->Open(nullptr, 1, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(events.empty());

    // The port's own failure and detail come through.
    port->openResult = qvlerr::TOOL_CONNECT;
    EXPECT_EQ(link->Open("ttyUSB0", 1, 0), qvlerr::TOOL_CONNECT);
    EXPECT_EQ(GetResult(), qvlerr::TOOL_CONNECT);
    EXPECT_EQ(GetResultInternalMessage(), "refused");
    // After the port refused to open, these calls must answer with the state error, which shows
    // that the failed attempt did not leave the link half open.
    tag_QVL_CommStatus status;
    EXPECT_EQ(link->GetCommStatus(&status), qvlerr::INVALID_STATE);
    EXPECT_EQ(link->SetTimeout(100), qvlerr::INVALID_STATE);
    EXPECT_EQ(link->SetBaudrate(9600), qvlerr::INVALID_STATE);
    EXPECT_EQ(link->SetReset(1), qvlerr::INVALID_STATE);
    const u16 word = 0x0008;
    EXPECT_EQ(link->RunModeEntry(1, &word), qvlerr::INVALID_STATE);
}

TEST_F(DriverComTest, ResetDrivesTheChosenLines)
{
    const struct {
        u32 flags;
        const char* open;
        // Events expected for each level after the open event was cleared. The first row has no
        // reset line, so nothing moves, yet the remembered level still changes. In the last row
        // both lines move, RTS before DTR, and DTR takes the opposite value.
        Events high;  // SetReset(1)
        Events low;   // SetReset(0)
    } cases[] = {
        {0, "open ttyUSB0 115200 p0 s1 rts0 dtr0", {}, {}},
        {LINK_RESET_RTS, "open ttyUSB0 115200 p0 s1 rts0 dtr0", {"rts 1"}, {"rts 0"}},
        {LINK_RESET_RTS_INVERTED, "open ttyUSB0 115200 p0 s1 rts1 dtr0", {"rts 0"}, {"rts 1"}},
        {LINK_RESET_DTR, "open ttyUSB0 115200 p0 s1 rts0 dtr0", {"dtr 1"}, {"dtr 0"}},
        {LINK_RESET_DTR_INVERTED, "open ttyUSB0 115200 p0 s1 rts0 dtr1", {"dtr 0"}, {"dtr 1"}},
        {LINK_RESET_RTS | LINK_RESET_DTR_INVERTED, "open ttyUSB0 115200 p0 s1 rts0 dtr1", {"rts 1", "dtr 0"},
         {"rts 0", "dtr 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        events.clear();
        auto link = Make(3);
        ASSERT_EQ(link->Open("ttyUSB0", 1, c.flags), 0u);
        // The port is opened with the lines already in their low-reset position: an inverted RTS
        // starts at 1, a plain one at 0. That agrees with the level of 0 read back below.
        EXPECT_EQ(events.at(0), c.open);
        // A value that is no valid answer here, so a call that returns success without writing the
        // level is noticed.
        u8 level = 9;
        EXPECT_EQ(link->GetReset(&level), 0u);
        EXPECT_EQ(level, 0);

        events.clear();
        EXPECT_EQ(link->SetReset(1), 0u);
        EXPECT_EQ(events, c.high);
        EXPECT_EQ(link->GetReset(&level), 0u);
        EXPECT_EQ(level, 1);

        events.clear();
        EXPECT_EQ(link->SetReset(0), 0u);
        EXPECT_EQ(events, c.low);
        EXPECT_EQ(link->GetReset(&level), 0u);
        EXPECT_EQ(level, 0);
    }
}

TEST_F(DriverComTest, FlipFlopResetPulsesRtsWithDtrSelectingTheLevel)
{
    auto link = Make(3);
    ASSERT_EQ(link->Open("ttyUSB0", 1, LINK_RESET_FLIP_FLOP), 0u);
    // Skips the open event itself. What follows puts both lines at 1 and waits 10 ms, without the
    // RTS pulse that later level changes use.
    EXPECT_EQ(Events(events.begin() + 1, events.end()), (Events{"dtr 1", "rts 1", "wait 10000"}));

    events.clear();
    EXPECT_EQ(link->SetReset(0), 0u);
    EXPECT_EQ(events, FLIP_FLOP_LOW);
    events.clear();
    EXPECT_EQ(link->SetReset(1), 0u);
    EXPECT_EQ(events, FLIP_FLOP_HIGH);

    // A mode-entry reset action only changes the level the link remembers.
    events.clear();
    // The level is 1 from the call above, so reading 0 afterwards proves that this word changed it
    // although neither RTS nor DTR moved.
    const u16 low = 0x4008;
    EXPECT_EQ(link->RunModeEntry(1, &low), 0u);
    EXPECT_EQ(events, (Events{"clear"}));
    u8 level = 9;
    EXPECT_EQ(link->GetReset(&level), 0u);
    EXPECT_EQ(level, 0);
}

TEST_F(DriverComTest, RefusedLineChangesAreCommunicationErrors)
{
    const u32 flagSets[] = {LINK_RESET_RTS, LINK_RESET_FLIP_FLOP};
    for (u32 flags : flagSets) {
        SCOPED_TRACE(flags);
        auto link = Opened(flags);
        port->failLines = true;
        EXPECT_EQ(link->SetReset(1), qvlerr::TOOL_COMMUNICATION);
        EXPECT_EQ(GetResult(), qvlerr::TOOL_COMMUNICATION);
        u8 level = 9;
        // The level is remembered only when the line change succeeded: asking for 1 failed, so the
        // link must still report 0.
        EXPECT_EQ(link->GetReset(&level), 0u);
        EXPECT_EQ(level, 0);

        // These are break actions, so they reach the port whichever reset flags are set. They do
        // so because Opened leaves traffic disabled; with traffic on they would be passed over and
        // no refusal would occur.
        const u16 words[] = {0x4009, 0x0009};
        EXPECT_EQ(link->RunModeEntry(2, words), qvlerr::TOOL_COMMUNICATION);
    }
}

TEST_F(DriverComTest, ModeEntryRunsStepsInOrder)
{
    auto link = Opened(LINK_RESET_RTS);
    // The waits come from 0x1850, 0x3FF0 and 0x2810. Bits 4 to 10 of these hold 5, 127 and 1, and
    // the logged times are 5 x 10, 127 x 10000 and 1 x 1000 microseconds. 0x4008 and 0x0008 give
    // "rts 0" and "rts 1", 0x4009 gives "break 1", and 0x8008 and 0x0002 leave no trace. The final
    // "clear" comes after the last step.
    const u16 words[] = {0x1850, 0x4008, 0x3FF0, 0x0008, 0x8008, 0x0002, 0x4009, 0x2810, 0x0009, 0x4001, 0x0001};
    EXPECT_EQ(link->RunModeEntry(11, words), 0u);
    EXPECT_EQ(events, (Events{"wait 50", "rts 0", "wait 1270000", "rts 1", "break 1", "wait 1000", "break 0",
                              "clear"}));

    // While bytes flow, break actions leave the transmit line alone.
    ASSERT_EQ(link->EnableCommPort(true), 0u);
    events.clear();
    EXPECT_EQ(link->RunModeEntry(11, words), 0u);
    EXPECT_EQ(events, (Events{"wait 50", "rts 0", "wait 1270000", "rts 1", "wait 1000", "clear"}));

    // A sequence of skipped words only flushes.
    events.clear();
    const u16 skipped[] = {0x8008, 0x0002};
    EXPECT_EQ(link->RunModeEntry(2, skipped), 0u);
    EXPECT_EQ(events, (Events{"clear"}));
}

TEST_F(DriverComTest, InvalidModeEntryMovesNoLine)
{
    auto link = Opened(LINK_RESET_RTS);
    // The first word would lower RTS if the sequence were started, so the empty log at the end
    // shows that the count and the words are checked before any step runs.
    const u16 words[128] = {0x4008};
    // The bad word comes second on purpose: its wait has a count of zero, and the valid reset
    // action before it must not be carried out either.
    const u16 zeroWait[] = {0x4008, 0x0800};
    EXPECT_EQ(link->RunModeEntry(0, words), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link->RunModeEntry(128, words), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link->RunModeEntry(2, zeroWait), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link->RunModeEntry(1, nullptr), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(events.empty());
}

TEST_F(DriverComTest, ExchangesOnlyWhileTrafficIsEnabled)
{
    auto closed = Make(3);
    const u8 request[] = {0x01, 0x02, 0x03};
    u8 reply[2] = {};
    // The result is ignored because the point is the next call: asking for traffic on a link that
    // was never opened does not make exchanges possible.
    closed->EnableCommPort(true);
    EXPECT_EQ(closed->SendRecv(request, 3, reply, 2), qvlerr::INVALID_STATE);

    // This moves `port` to the new link, so the checks on sent bytes below concern the open link
    // and not the closed one.
    auto link = Opened(0);
    EXPECT_EQ(link->SendRecv(request, 3, reply, 2), qvlerr::INVALID_STATE);
    EXPECT_TRUE(port->sent.empty());

    ASSERT_EQ(link->EnableCommPort(true), 0u);
    port->reply = {0xAA, 0xBB};
    EXPECT_EQ(link->SendRecv(request, 3, reply, 2), 0u);
    EXPECT_EQ(port->sent, (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(reply[0], 0xAA);
    EXPECT_EQ(reply[1], 0xBB);

    // A null buffer is refused when its length is not zero. With both lengths zero the call
    // succeeds and does not reach the port at all.
    EXPECT_EQ(link->SendRecv(nullptr, 1, reply, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link->SendRecv(request, 0, nullptr, 1), qvlerr::INVALID_ARGUMENT);
    events.clear();
    EXPECT_EQ(link->SendRecv(nullptr, 0, nullptr, 0), 0u);
    EXPECT_TRUE(events.empty());

    ASSERT_EQ(link->EnableCommPort(false), 0u);
    EXPECT_EQ(link->SendRecv(request, 3, nullptr, 0), qvlerr::INVALID_STATE);
}

TEST_F(DriverComTest, FrameWaitIsSpentOnceBeforeTheNextSend)
{
    auto link = Opened(0);
    ASSERT_EQ(link->EnableCommPort(true), 0u);
    link->SetFrameWait(300);
    events.clear();
    const u8 request[] = {0x10};
    u8 reply[1];

    // Two bytes serve exactly the two receives that follow, so the later receive finds nothing and
    // times out.
    port->reply = {1, 2};
    EXPECT_EQ(link->SendRecv(request, 1, reply, 1), 0u);
    EXPECT_EQ(link->SendRecv(nullptr, 0, reply, 1), 0u);  // receive-only: no wait
    EXPECT_EQ(link->SendRecv(request, 1, nullptr, 0), 0u);
    EXPECT_EQ(link->SendRecv(request, 1, nullptr, 0), 0u);
    // The first receive arms the wait and the receive-only call does not use it up. The third call
    // sends, so it waits 300 first; it receives nothing and arms nothing, so the fourth sends at
    // once.
    EXPECT_EQ(events, (Events{"send 1", "recv 1", "recv 1", "wait 300", "send 1", "send 1"}));

    // A failed receive arms no wait.
    EXPECT_EQ(link->SendRecv(nullptr, 0, reply, 1), qvlerr::TIMEOUT);
    events.clear();
    EXPECT_EQ(link->SendRecv(request, 1, nullptr, 0), 0u);
    EXPECT_EQ(events, (Events{"send 1"}));
}

TEST_F(DriverComTest, CloseLeavesTheTargetAsTheCloseTypeSays)
{
    const struct {
        u32 flags;
        u32 closeType;
        // With plain RTS, types 0 and 2 lower the line and types 1 and 3 leave it. Flip-flop
        // differs for type 3, which takes the target low, waits 50 ms and brings it high again.
        // Each row ends with a 50 ms wait before the port closes.
        Events events;
    } cases[] = {
        {LINK_RESET_RTS, 0, {"rts 0", "wait 50000", "close"}},
        {LINK_RESET_RTS, 2, {"rts 0", "wait 50000", "close"}},
        {LINK_RESET_RTS, 1, {"wait 50000", "close"}},
        {LINK_RESET_RTS, 3, {"wait 50000", "close"}},
        {LINK_RESET_FLIP_FLOP, 0, Join({FLIP_FLOP_LOW, {"wait 50000", "close"}})},
        {LINK_RESET_FLIP_FLOP, 1, {"wait 50000", "close"}},
        {LINK_RESET_FLIP_FLOP, 3, Join({FLIP_FLOP_LOW, {"wait 50000"}, FLIP_FLOP_HIGH, {"wait 50000", "close"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " close " + std::to_string(c.closeType));
        auto link = Opened(c.flags);
        // Plants an old error so that the 0 read after Close shows that Close records its own
        // success.
        SetResult(qvlerr::INVALID_ARGUMENT);
        EXPECT_EQ(link->Close(c.closeType), 0u);
        EXPECT_EQ(GetResult(), 0u);
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(port->open);
    }

    // Closing a link that was never opened succeeds and leaves the port alone.
    auto never = Make(3);
    events.clear();
    EXPECT_EQ(never->Close(0), 0u);
    EXPECT_TRUE(events.empty());
}

TEST_F(DriverComTest, BaudrateAndTimeout)
{
    auto link = Opened(0);
    port->failRate = true;
    EXPECT_EQ(link->SetBaudrate(250000), qvlerr::TOOL_COMMUNICATION);
    // A refused rate returns at once; only the accepted one below is followed by the 100 ms wait.
    EXPECT_EQ(events, (Events{"rate 250000"}));

    port->failRate = false;
    events.clear();
    EXPECT_EQ(link->SetBaudrate(115200), 0u);
    EXPECT_EQ(events, (Events{"rate 115200", "wait 100000"}));
    EXPECT_TRUE(link->IsSupportedBaudrate(250000));

    EXPECT_EQ(link->SetTimeout(200), 0u);
    EXPECT_EQ(link->GetTimeout(), 200u);
    // Zero does not mean "no timeout": it brings back the default of 5000.
    EXPECT_EQ(link->SetTimeout(0), 0u);
    EXPECT_EQ(link->GetTimeout(), 5000u);
    EXPECT_EQ(link->GetTransferSize(), 1024u);
    link->SetDataWait(40);
    EXPECT_EQ(port->dataWait, 40u);
}

TEST_F(DriverComTest, CommStatusNamesThePortInSixtyThreeCharacters)
{
    auto link = Make(3);
    const std::string name(100, 'p');
    ASSERT_EQ(link->Open(name.c_str(), 1, 0), 0u);
    // The port receives the whole name, 5 characters of "open " plus 100. The shortening applies
    // only to the status record, which holds 63 characters and the terminator.
    EXPECT_EQ(events.at(0).substr(0, 5 + 100), "open " + name);
    tag_QVL_CommStatus status;
    // Filling the record first exposes a field that GetCommStatus fails to write, and a name
    // without its terminator.
    std::memset(&status, 0xCC, sizeof(status));
    EXPECT_EQ(link->GetCommStatus(&status), 0u);
    EXPECT_EQ(std::string(status.name), std::string(63, 'p'));
    EXPECT_EQ(status.firmwareVersionAtOpen, 0u);
    EXPECT_EQ(status.firmwareVersion, 0u);
    EXPECT_EQ(status.busVoltage, 0u);
    EXPECT_EQ(u32{status.reserved}, 0u);
}

TEST_F(DriverComTest, ParityModeUsesItsOwnCodes)
{
    // A value outside the three parities used here, so finding it unchanged proves that SetMode
    // did not set the port's parity.
    const auto untouched = static_cast<AbstractCom::eParity>(7);
    const struct {
        u32 mode;
        u32 value;
        AbstractCom::eParity parity;
    } cases[] = {
        {1, 0, AbstractCom::PARITY_NONE}, {1, 1, AbstractCom::PARITY_EVEN}, {1, 2, AbstractCom::PARITY_ODD},
        {1, 3, untouched},                {2, 0, untouched},                {0, 1, untouched},
    };
    auto link = Opened(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "," + std::to_string(c.value));
        port->parity = untouched;
        // SetMode returns nothing to check, so success is read from the recorded result. It
        // becomes 0 even for a mode or value that is ignored, such as 1,3 or 2,0.
        SetResult(qvlerr::INVALID_ARGUMENT);
        link->SetMode(c.mode, c.value);
        EXPECT_EQ(GetResult(), 0u);
        EXPECT_EQ(port->parity, c.parity);
    }
}

}  // namespace
