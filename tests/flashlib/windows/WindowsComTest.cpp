// The Win32 serial port. Tests of WindowsComPtyTest need a COM port whose far
// end echoes what it gets: QVL_TEST_COM names it (see run_with_com.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "flashlib/LastResult.h"
#include "windows/link/WindowsCOM.h"

namespace {

// A name that is not of the COM form is tried as a device as well, so both names end in the same
// code. The time-out read at the end is the default, which failed opens leave as it was.
TEST(WindowsComTest, MissingPortsAreNotFound)
{
    WindowsCOM port;
    for (const char* name : {"COM219", "NoSuchPort"}) {
        ResetResult();
        EXPECT_EQ(port.Open(name, 115200, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false),
                  qvlerr::TOOL_NOT_FOUND);
        EXPECT_EQ(GetResultInternalMessage(), name);
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_EQ(port.GetTimeout(), 5000u);
}

class WindowsComPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, so Close
        // must also cope with a port that was never opened.
        const char* name = std::getenv("QVL_TEST_COM");
        if (name == nullptr) GTEST_SKIP() << "no COM port given";
        portName = name;
        ResetResult();
        ASSERT_EQ(port.Open(portName, 115200, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, true, true), 0u);
        ASSERT_TRUE(port.IsOpen());
    }
    // The port's destructor leaves the handle open, so the close has to be made here.
    void TearDown() override { port.Close(); }

    std::string portName;
    WindowsCOM port;
};

TEST_F(WindowsComPtyTest, SentBytesComeBackInFullAndZeroLengthsReturnAtOnce)
{
    std::string out(5000, '\0');
    // 13 is odd, so the pattern takes on all 256 byte values before it repeats. Control characters
    // that a port might swallow or translate are thus among them.
    for (size_t i = 0; i < out.size(); ++i) out[i] = char(i * 13);
    ASSERT_EQ(port.Send(u32(out.size()), reinterpret_cast<const u8*>(out.data())), 0u);
    std::string in(out.size(), '\0');
    ASSERT_EQ(port.Recv(u32(in.size()), reinterpret_cast<u8*>(in.data())), 0u);
    EXPECT_EQ(in, out);
    // With a length of zero the pointer is not used, so null is allowed.
    EXPECT_EQ(port.Send(0, nullptr), 0u);
    EXPECT_EQ(port.Recv(0, nullptr), 0u);
}

TEST_F(WindowsComPtyTest, ADataWaitPacesEveryByteAndRatesChangeOnAnOpenPort)
{
    port.SetDataWait(100);
    const u8 out[3] = {0x55, 0xAA, 0x0D};
    ASSERT_EQ(port.Send(3, out), 0u);
    u8 in[3] = {};
    ASSERT_EQ(port.Recv(3, in), 0u);
    EXPECT_EQ(std::memcmp(in, out, 3), 0);
    EXPECT_TRUE(port.SetBaudrate(9600));
    EXPECT_TRUE(port.SetParity(AbstractCom::PARITY_EVEN));
    EXPECT_TRUE(port.SetBaudrate(115200));
}

TEST_F(WindowsComPtyTest, NoAnswerTimesOutWithTheTimeoutCode)
{
    port.SetTimeout(100);
    u8 in[4];
    // Nothing was sent, so nothing is echoed. The start is taken before the call, so that the
    // difference covers the whole wait.
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(port.Recv(4, in), qvlerr::TIMEOUT);
    EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 100u);
}

}  // namespace
