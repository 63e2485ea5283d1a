// The serial port through a stand-in for its Win32 calls: the modem lines and
// break, which Wine cannot drive on a pseudo-terminal, and what a real port is
// hard to make do (refuse its settings, report error flags, show its writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "fakes/FakeClock.h"
#include "fakes/wincom/FakeComSystem.h"
#include "flashlib/LastResult.h"
#include "windows/link/WindowsCOM.h"

namespace {

using Calls = std::vector<std::string>;

// The recorded result is per thread and outlives a test: each starts and
// ends with none.
class WindowsComCallsTest : public ::testing::Test {
protected:
    WindowsComCallsTest() { ResetResult(); }
    ~WindowsComCallsTest() override { ResetResult(); }

    u32 Open(bool rts, bool dtr, AbstractCom::eParity parity = AbstractCom::PARITY_NONE)
    {
        return port.Open("COM7", 115200, parity, AbstractCom::STOPBITS_ONE, rts, dtr);
    }
    // The line levels the port is set to the next time its settings change.
    std::pair<DWORD, DWORD> LinesKeptBySettings()
    {
        EXPECT_TRUE(port.SetBaudrate(9600));
        return {DWORD(fake.state.fRtsControl), DWORD(fake.state.fDtrControl)};
    }

    FakeComSystem fake;
    ScopedComSystem calls{fake};
    WindowsCOM port;
};

// Runs all four level pairs and then changes the baud rate and the parity, because each change
// writes the whole state again and could bring back a line setting that Open had replaced.
TEST_F(WindowsComCallsTest, OpenSetsTheLinesFromItsArgumentsAndKeepsThemThroughSettingChanges)
{
    struct Case {
        bool rts, dtr;
        DWORD rtsControl, dtrControl;
    };
    const Case cases[] = {
        {false, false, RTS_CONTROL_DISABLE, DTR_CONTROL_DISABLE},
        {true, false, RTS_CONTROL_ENABLE, DTR_CONTROL_DISABLE},
        {false, true, RTS_CONTROL_DISABLE, DTR_CONTROL_ENABLE},
        {true, true, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rts " << c.rts << " dtr " << c.dtr);
        // The port reports handshaking the opposite way, which must not survive.
        fake.state.fRtsControl = c.rts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        // Both starting values differ from the expected ones in every row, so an Open that left a
        // field alone would fail. With dtr true HANDSHAKE must become ENABLE, with dtr false
        // ENABLE must become DISABLE.
        fake.state.fDtrControl = c.dtr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
        ASSERT_EQ(Open(c.rts, c.dtr), 0u);
        EXPECT_EQ(fake.state.fRtsControl, c.rtsControl);
        EXPECT_EQ(fake.state.fDtrControl, c.dtrControl);
        EXPECT_EQ(LinesKeptBySettings(), std::make_pair(c.rtsControl, c.dtrControl));
        EXPECT_TRUE(port.SetParity(AbstractCom::PARITY_ODD));
        EXPECT_EQ(fake.state.fRtsControl, c.rtsControl);
        EXPECT_EQ(fake.state.fDtrControl, c.dtrControl);
        // Open does not close a port that is already open, so each round closes its own.
        port.Close();
    }
}

TEST_F(WindowsComCallsTest, OpenSetsTheFrameInOrderAndKeepsWhatThePortReported)
{
    fake.device = "\\\\.\\COM12";
    fake.state.DCBlength = sizeof(DCB);
    // Flow control and parity checking are reported as on and must come out cleared, while the
    // fields from fAbortOnError on must come back as reported.
    fake.state.fOutX = 1;
    fake.state.fOutxCtsFlow = 1;
    fake.state.fParity = 1;
    fake.state.fAbortOnError = 1;
    fake.state.fTXContinueOnXoff = 1;
    fake.state.XonLim = 111;
    fake.state.XoffLim = 222;
    fake.state.XonChar = 0x11;
    fake.state.ErrorChar = 0x3F;
    ASSERT_EQ(port.Open("COM12", 57600, AbstractCom::PARITY_EVEN, AbstractCom::STOPBITS_TWO, true, false), 0u);

    // The state is read before it is set, since the port changes what was reported instead of
    // starting from an empty DCB. The purge and the clearing of errors come after the settings.
    EXPECT_EQ(fake.calls, (Calls{"CreateFile \\\\.\\COM12", "SetupComm", "SetCommTimeouts", "GetCommState",
                                 "SetCommState", "PurgeComm", "ClearCommError"}));
    const DCB& set = fake.state;
    EXPECT_EQ(set.BaudRate, 57600u);
    EXPECT_EQ(set.ByteSize, 8);
    EXPECT_EQ(set.Parity, EVENPARITY);
    EXPECT_EQ(set.StopBits, TWOSTOPBITS);
    EXPECT_EQ(set.fBinary, 1u);
    // The three are unsigned bits, so their sum is 0 only if each of them is 0.
    EXPECT_EQ(set.fOutX + set.fOutxCtsFlow + set.fParity, 0u);
    EXPECT_EQ(set.XoffChar, 0x7D);
    EXPECT_EQ(set.EofChar, 0x7E);
    EXPECT_EQ(set.EvtChar, 0x7F);
    EXPECT_EQ(set.fAbortOnError, 1u);
    EXPECT_EQ(set.fTXContinueOnXoff, 1u);
    EXPECT_EQ(set.XonLim, 111);
    EXPECT_EQ(set.XoffLim, 222);
    EXPECT_EQ(set.XonChar, 0x11);
    EXPECT_EQ(set.ErrorChar, 0x3F);
}

TEST_F(WindowsComCallsTest, EachLineLevelIsItsOwnEscapeAndBecomesTheKeptLevel)
{
    struct Case {
        bool rts;  // else DTR
        bool on;
        const char* call;
        std::pair<DWORD, DWORD> kept;
    };
    // Each row changes one line and leaves the other at its opening level. The first opens with
    // both lines off and raises RTS, so the kept pair is RTS enabled and DTR still disabled; the
    // second opens with both on and drops RTS, so only DTR stays enabled.
    const Case cases[] = {
        {true, true, "EscapeCommFunction SETRTS", {RTS_CONTROL_ENABLE, DTR_CONTROL_DISABLE}},
        {true, false, "EscapeCommFunction CLRRTS", {RTS_CONTROL_DISABLE, DTR_CONTROL_ENABLE}},
        {false, true, "EscapeCommFunction SETDTR", {RTS_CONTROL_DISABLE, DTR_CONTROL_ENABLE}},
        {false, false, "EscapeCommFunction CLRDTR", {RTS_CONTROL_ENABLE, DTR_CONTROL_DISABLE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Opened with both lines at the other level than the one asked for.
        ASSERT_EQ(Open(!c.on, !c.on), 0u);
        // Drops the calls made by Open, so that the comparison below proves the change took one
        // escape call and no rewrite of the settings.
        fake.calls.clear();
        EXPECT_TRUE(c.rts ? port.SetRTS(c.on) : port.SetDTR(c.on));
        EXPECT_EQ(fake.calls, Calls{c.call});
        EXPECT_EQ(LinesKeptBySettings(), c.kept);
        port.Close();
    }
}

// A refused change is reported by the return value alone. The kept level moves only when the
// escape succeeds; otherwise the next change of settings would apply a level that the port had
// refused.
TEST_F(WindowsComCallsTest, ARefusedLineChangeKeepsTheLevelAndRecordsNothing)
{
    ASSERT_EQ(Open(true, false), 0u);
    fake.failing = {"EscapeCommFunction CLRRTS", "EscapeCommFunction SETDTR"};
    EXPECT_FALSE(port.SetRTS(false));
    EXPECT_FALSE(port.SetDTR(true));
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_EQ(GetResultInternalMessage(), "");
    EXPECT_EQ(LinesKeptBySettings(), std::make_pair(DWORD(RTS_CONTROL_ENABLE), DWORD(DTR_CONTROL_DISABLE)));
    // A failed state read leaves the port's settings alone.
    fake.failing = {"GetCommState"};
    // Only the read may show up below: without a state that was read there is nothing to change
    // and write back, so SetCommState must not follow.
    fake.calls.clear();
    EXPECT_FALSE(port.SetBaudrate(19200));
    EXPECT_EQ(fake.calls, Calls{"GetCommState"});
}

TEST_F(WindowsComCallsTest, BreakFollowsItsCallAndCloseEndsIt)
{
    ASSERT_EQ(Open(false, false), 0u);
    fake.calls.clear();
    EXPECT_TRUE(port.SetBreak(true));
    EXPECT_TRUE(port.SetBreak(false));
    EXPECT_EQ(fake.calls, (Calls{"SetCommBreak", "ClearCommBreak"}));
    fake.failing = {"SetCommBreak"};
    EXPECT_FALSE(port.SetBreak(true));
    EXPECT_EQ(GetResult(), 0u);

    fake.calls.clear();
    // The handle is closed last because the calls before it need it. ClearCommBreak is made
    // although no break is on here, the last SetBreak(true) having failed, so Close does not
    // depend on what was set before.
    port.Close();
    EXPECT_EQ(fake.calls, (Calls{"PurgeComm", "ClearCommError", "ClearCommBreak", "CloseHandle"}));
    EXPECT_FALSE(port.IsOpen());
    // A closed port has no lines to drive.
    EXPECT_FALSE(port.SetRTS(true));
    EXPECT_FALSE(port.SetDTR(true));
    EXPECT_FALSE(port.SetBreak(true));
}

TEST_F(WindowsComCallsTest, AnyNameOpensInTheDeviceNamespaceAndOnlyAMissingFileIsNotFound)
{
    fake.device = "\\\\.\\CNCA0";  // a virtual port
    ASSERT_EQ(port.Open("CNCA0", 9600, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false), 0u);
    EXPECT_EQ(fake.calls.front(), "CreateFile \\\\.\\CNCA0");
    port.Close();

    // Only ERROR_FILE_NOT_FOUND means that there is no such port. A missing path or a denied
    // access becomes the general connect code, and in each case the message holds the name as the
    // caller gave it, without the device prefix.
    struct Case {
        DWORD error;
        u32 code;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, qvlerr::TOOL_NOT_FOUND},
        {ERROR_PATH_NOT_FOUND, qvlerr::TOOL_CONNECT},
        {ERROR_ACCESS_DENIED, qvlerr::TOOL_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Two rows expect the same code, so without the reset the result left by one could pass
        // for that of the next.
        ResetResult();
        fake.missingError = c.error;
        EXPECT_EQ(port.Open("COM9", 9600, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false), c.code);
        EXPECT_EQ(GetResult(), c.code);
        EXPECT_EQ(GetResultInternalMessage(), "COM9");
        EXPECT_FALSE(port.IsOpen());
    }
}

// Closing is left to the caller: a second Open makes CreateFile its first call and closes no
// handle, and a port that goes out of scope makes no call at all.
TEST_F(WindowsComCallsTest, AnOpenPortIsClosedNeitherByOpenNorByItsDestructor)
{
    ASSERT_EQ(Open(false, false), 0u);
    fake.calls.clear();
    ASSERT_EQ(Open(false, false), 0u);
    EXPECT_EQ(fake.calls.front(), "CreateFile \\\\.\\COM7");
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "CloseHandle"), 0);
    fake.calls.clear();
    {
        WindowsCOM other;
        ASSERT_EQ(other.Open("COM7", 9600, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false), 0u);
        // Cleared inside the scope, after the open, so that the list checked below holds only what
        // the destructor did.
        fake.calls.clear();
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(WindowsComCallsTest, DataCompletedAfterTheTimeOutIsATimeOutThatKeepsTheBytes)
{
    ASSERT_EQ(Open(false, false), 0u);
    port.SetTimeout(100);
    char in[2] = {};
    fake.input = "ab";
    ASSERT_EQ(port.Recv(2, reinterpret_cast<u8*>(in)), 0u);  // within the time-out
    fake.input = "cd";
    {
        // With this clock in place the time-out of 100 ms has passed when the read is done. The
        // bytes are already in the buffer by then, so "cd" replaces "ab" although the call returns
        // TIMEOUT.
        JumpingClock clock;
        EXPECT_EQ(port.Recv(2, reinterpret_cast<u8*>(in)), qvlerr::TIMEOUT);
    }
    EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
    EXPECT_EQ(std::string(in, 2), "cd");
}

// A clock that moves on by 10 ms at every reading.
class SteppingClock : public TimeSource {
public:
    // The clock is the time source for as long as it lives and takes itself out at the end, so
    // that no pointer to a destroyed object is left behind.
    SteppingClock() { SetTimeSource(this); }
    ~SteppingClock() override { SetTimeSource(nullptr); }
    void SleepUs(u64) override {}
    // Only readings move the time and sleeping takes none, so a loop that waits by this clock ends
    // after a set number of readings, without real waiting.
    u64 SteadyMs() override { return nowMs += 10; }
    u64 nowMs = 0;
};

TEST_F(WindowsComCallsTest, InputIsDroppedAtOnceOrReadOffForAGivenTime)
{
    ASSERT_EQ(Open(false, false), 0u);
    fake.input = "queued";
    fake.calls.clear();
    port.DiscardInput();
    EXPECT_EQ(fake.calls, Calls{"PurgeComm"});
    EXPECT_TRUE(fake.input.empty());

    fake.input = "a late answer";
    SteppingClock clock;
    port.DiscardInputFor(1000);
    EXPECT_TRUE(fake.input.empty());
    EXPECT_GE(clock.nowMs, 1000u) << "the whole time is spent reading";
    // At 10 ms a reading, 1000 ms are a hundred readings. The upper bound allows ten more, for
    // those at the start and end, and catches a loop that goes on past its time.
    EXPECT_LE(clock.nowMs, 1100u);
    EXPECT_EQ(GetResult(), 0u) << "reading off records nothing";
}

TEST_F(WindowsComCallsTest, AFailedOpenClosesThePortWithItsCode)
{
    struct Case {
        const char* failing;
        u32 code;
        bool handleClosed;
    };
    // Failures up to the time-outs give the connect code, those of reading or writing the settings
    // the communication code. SetCommTimeouts and what follows it fail with a handle already open,
    // which Open must then close itself.
    const Case cases[] = {
        {"CreateFile", qvlerr::TOOL_CONNECT, false},  // present but not openable
        {"SetCommTimeouts", qvlerr::TOOL_CONNECT, true},
        {"GetCommState", qvlerr::TOOL_COMMUNICATION, true},
        {"SetCommState", qvlerr::TOOL_COMMUNICATION, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ResetResult();
        fake.failing = {c.failing};
        fake.calls.clear();
        EXPECT_EQ(Open(true, true), c.code);
        EXPECT_EQ(GetResult(), c.code);
        // Only a port that could not be opened is named.
        EXPECT_EQ(GetResultInternalMessage(), c.handleClosed ? "" : "COM7");
        EXPECT_FALSE(port.IsOpen());
        // Compares two truths: the last call is CloseHandle exactly when there was a handle to
        // close. After a refused CreateFile there is none.
        EXPECT_EQ(fake.calls.back() == "CloseHandle", c.handleClosed);
    }
}

// Recv asks for the error flags first and reads only if none of them counts as an error. With
// CE_FRAME the input "ab" stays unread and the caller's buffer keeps its zeros.
TEST_F(WindowsComCallsTest, PendingErrorFlagsDecideAReceiveBeforeAnyByteIsRead)
{
    struct Case {
        DWORD flags;
        u32 code;
    };
    const Case cases[] = {
        {0, 0},
        {CE_FRAME, qvlerr::FRAMING},
        {CE_RXPARITY, qvlerr::PARITY},
        {CE_BREAK, 0},  // a break condition is no error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(Open(false, false), 0u);
        fake.input = "ab";
        fake.pendingErrors = c.flags;
        fake.calls.clear();
        char in[2] = {};
        EXPECT_EQ(port.Recv(2, reinterpret_cast<u8*>(in)), c.code);
        EXPECT_EQ(GetResult(), c.code);
        const bool read = c.code == 0;
        EXPECT_EQ(fake.calls, (read ? Calls{"ClearCommError", "ReadFile 2"} : Calls{"ClearCommError"}));
        EXPECT_EQ(std::string(in, 2), read ? "ab" : std::string(2, '\0'));
        port.Close();
        // The next round checks the recorded result too, and a round without an error expects 0
        // there.
        ResetResult();
    }
}

TEST_F(WindowsComCallsTest, SendsGoInBlocksOrOneBytePerWriteWithADataWait)
{
    ASSERT_EQ(Open(false, false), 0u);
    const std::string data(5000, 'x');
    fake.calls.clear();
    EXPECT_EQ(port.Send(u32(data.size()), reinterpret_cast<const u8*>(data.data())), 0u);
    // 5000 bytes go out as 2048 + 2048 + 904: full blocks first, then the rest.
    EXPECT_EQ(fake.calls, (Calls{"WriteFile 2048", "WriteFile 2048", "WriteFile 904"}));

    // A data wait applies between bytes, so each byte needs a write of its own and three bytes
    // make three calls.
    port.SetDataWait(100);
    fake.calls.clear();
    EXPECT_EQ(port.Send(3, reinterpret_cast<const u8*>("abc")), 0u);
    EXPECT_EQ(fake.calls, (Calls{"WriteFile 1", "WriteFile 1", "WriteFile 1"}));
    EXPECT_EQ(fake.output, data + "abc");

    // A refused write takes its code from the port's error flags.
    fake.failing = {"WriteFile"};
    fake.pendingErrors = CE_OVERRUN;
    EXPECT_EQ(port.Send(3, reinterpret_cast<const u8*>("abc")), qvlerr::OVERRUN);
    ResetResult();
    // The failed send before this one fetched the flags, and ClearCommError resets them as it
    // reports them. This send finds none and falls back to the general code.
    EXPECT_EQ(port.Send(3, reinterpret_cast<const u8*>("abc")), qvlerr::TOOL_COMMUNICATION);
}

}  // namespace
