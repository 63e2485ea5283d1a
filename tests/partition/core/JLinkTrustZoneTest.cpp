// The J-Link back end through the stand-in probe library, with the boot
// firmware model behind the probe's UART, CDC and JTAG-boot mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceRoundTrip.h"
#include "FakeClockPal.h"
#include "StaleAnswerLine.h"
#include "core/BootPacketConstants.h"
#include "core/JLINKTessaroTrustZone.h"
#include "fakes/jlink/FakeJLinkLibrary.h"
#include "sim/TrustZoneBootSim.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {
namespace {

using Lines = std::vector<std::string>;

// The paths of the probe to the device: the probe's UART, its CDC and the
// JTAG-boot mailbox.
struct ProbePath {
    const char* name;
    HALO_BOOT_MODE mode;
    int uartCapability;
};
const ProbePath PROBE_PATHS[] = {
    {"UART", HALO_BOOT_MODE::SCI, 1}, {"CDC", HALO_BOOT_MODE::SCI, 0}, {"mailbox", HALO_BOOT_MODE::SWD, 1}};

class JLinkTrustZone : public ::testing::Test {
protected:
    JLinkTrustZone()
    {
        prepareLyx5(device);
        FAKE_JLINK(fake, FakeJLink_AddProbe)(12345, "J-Link Stand-in", "bench", 1);
        FAKE_JLINK(fake, FakeJLink_SetTarget)(&ModelBridge::forward, &bridge);
        tz.reset(static_cast<JLINKTessaroTrustZone*>(createJLinkTrustZoneObject(JLINK_FAKE_PATH,
                                                                                 HALO_LANGUAGE::ENGLISH, "")));
        EXPECT_TRUE(tz->initialize(err)) << err;
    }
    ~JLinkTrustZone() override
    {
        std::string ignored;
        tz->terminate(ignored);
    }

    bool connect(HALO_BOOT_MODE mode, const std::string& probe = "", int speed = 0,
                 HALO_DEVICE_FAMILY family = HALO_DEVICE_FAMILY::LYX)
    {
        device.wordMailbox = mode == HALO_BOOT_MODE::SWD;
        fake.ClearLogs();
        return tz->connectBootMode(family, HALO_EMULATOR::JLINK, mode, probe, 0, speed, err);
    }
    // A new object over the library, the one before let go.
    void renew()
    {
        std::string ignored;
        tz->terminate(ignored);
        tz.reset(static_cast<JLINKTessaroTrustZone*>(
            createJLinkTrustZoneObject(JLINK_FAKE_PATH, HALO_LANGUAGE::ENGLISH, "")));
        ASSERT_TRUE(tz->initialize(err)) << err;
    }
    bool called(const std::string& line) const
    {
        const Lines calls = fake.Calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    int count(const std::string& prefix) const { return static_cast<int>(fake.Calls(prefix).size()); }
    // A probe with nothing left over from the case before, the bridge to
    // the model behind it, and a new object.
    void freshProbe(int uartCapability)
    {
        FAKE_JLINK(fake, FakeJLink_Reset)();
        FAKE_JLINK(fake, FakeJLink_AddProbe)(12345, "J-Link Stand-in", "bench", 1);
        FAKE_JLINK(fake, FakeJLink_SetFeatures)(1, 1, 1, uartCapability);
        FAKE_JLINK(fake, FakeJLink_SetTarget)(&ModelBridge::forward, &bridge);
        renew();
    }
    // A fresh probe and object over the line model to the device, connected.
    ITessaroTrustZone& connectOverLine(TrustZoneBootSim& fresh, const ProbePath& p)
    {
        freshProbe(p.uartCapability);
        FAKE_JLINK(fake, FakeJLink_SetTarget)(&StaleAnswerLine::receive, &line);
        FAKE_JLINK(fake, FakeJLink_SetOnRead)(&StaleAnswerLine::reading, &line);
        line.attach(fresh);
        fresh.wordMailbox = p.mode == HALO_BOOT_MODE::SWD;
        EXPECT_TRUE(tz->connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::JLINK, p.mode, "", 0, 0, err)) << err;
        return *tz;
    }
    int pins(int which) const
    {
        int level[3] = {};
        FAKE_JLINK(fake, FakeJLink_GetPins)(&level[0], &level[1], &level[2]);
        return level[which];
    }

    FakeClockPal pal;
    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    TrustZoneBootSim device;
    ModelBridge bridge{&device, FAKE_JLINK(fake, FakeJLink_SendToHost)};
    StaleAnswerLine line{pal, FAKE_JLINK(fake, FakeJLink_SendToHost)};
    std::unique_ptr<JLINKTessaroTrustZone> tz;
    std::string err;
};

TEST_F(JLinkTrustZone, SerialBootThroughTheProbeUart)
{
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI)) << err;
    EXPECT_TRUE(called("UART_SetBaudrate 9600"));
    EXPECT_TRUE(called("SetPinModes 0 4 0 0 0 5 0 0"));
    // LYX devices take their mode pin from TCK, left low; reset released.
    EXPECT_EQ(pins(1), 0);
    EXPECT_EQ(pins(0), 1);
    EXPECT_TRUE(fake.Calls("JLINKARM_EMU_Select").empty());
    exerciseDevice(*tz, device);

    fake.ClearLogs();
    ASSERT_TRUE(tz->disconnectBootMode(err)) << err;
    EXPECT_EQ(fake.Calls(), (Lines{"UART_Close", "JLINK_GetpFunc 2", "SetPinModes 0 0 0 0 0 0 0 0", "JLINKARM_TIF_Select 1",
                                   "JLINKARM_ClrRESET", "JLINKARM_Close"}));
    EXPECT_EQ(pal.sleeps.back(), 100u);
}

TEST_F(JLinkTrustZone, SerialBootThroughCdc)
{
    FAKE_JLINK(fake, FakeJLink_SetFeatures)(1, 1, 1, 0);
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI, "", 115200, HALO_DEVICE_FAMILY::LYX)) << err;
    EXPECT_TRUE(called("JLINKARM_CDC_SetBaudrate 115200"));
    EXPECT_EQ(count("UART_"), 0);
    exerciseDevice(*tz, device);
}

// The UART goes through the function table only when the table holds all
// four of its functions; otherwise the CDC functions serve.
TEST_F(JLinkTrustZone, UartThroughTheTableNeedsAllFourEntries)
{
    const struct {
        std::uint32_t entries;
        bool table;
    } cases[] = {{0xF, true}, {0x1, false}, {0x7, false}, {0xB, false}, {0xE, false}};
    for (const auto& c : cases) {
        renew();
        TrustZoneBootSim fresh;
        prepareLyx5(fresh);
        bridge.device = &fresh;
        FAKE_JLINK(fake, FakeJLink_SetUartTable)(c.entries);
        ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI)) << c.entries << " " << err;
        EXPECT_EQ(called("UART_SetBaudrate 9600"), c.table) << c.entries;
        EXPECT_EQ(called("JLINKARM_CDC_SetBaudrate 9600"), !c.table) << c.entries;
        exerciseDevice(*tz, fresh);
        ASSERT_TRUE(tz->disconnectBootMode(err)) << err;
        bridge.device = &device;
    }
}

// A library that lacks a function binds all the others; a call to the
// missing one is refused, with core error 4, when it would be made, and a
// run that makes no such call is not hindered.
TEST_F(JLinkTrustZone, MissingFunctionIsRefusedWhenItWouldBeCalled)
{
    const std::string refused =
        ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::DLL_LOAD_FAILED, HALO_LANGUAGE::ENGLISH);
    struct Case {
        const char* missing;
        HALO_SPECIFIED_CONNECTION method;
        std::string probe;
        HALO_BOOT_MODE mode;
        bool uartCapability;
        bool connects;
        bool probeOpened;
    } cases[] = {
        {"JLINK_EMU_SelectByUSBNickname", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "12345", HALO_BOOT_MODE::SCI, true,
         true, true},
        {"JLINK_EMU_SelectByUSBNickname", HALO_SPECIFIED_CONNECTION::NICKNAME, "bench", HALO_BOOT_MODE::SCI, true,
         false, false},
        {"JLINKARM_CDC_SetBaudrate", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SCI, true, true,
         true},
        {"JLINKARM_CDC_SetBaudrate", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SCI, false, false,
         true},
        {"JLINKARM_CDC_Read", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SCI, false, false, true},
        {"JLINKARM_CORESIGHT_Configure", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SCI, true, true,
         true},
        {"JLINKARM_CORESIGHT_Configure", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SWD, true,
         false, true},
        {"JLINKARM_OpenEx", HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "", HALO_BOOT_MODE::SCI, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.missing) + " " + c.probe);
        pal.hidden = {c.missing};
        renew();
        FAKE_JLINK(fake, FakeJLink_SetFeatures)(1, 1, 1, c.uartCapability ? 1 : 0);
        tz->setEmulatorConnectionMethod(c.method);
        TrustZoneBootSim fresh;
        prepareLyx5(fresh);
        bridge.device = &fresh;
        EXPECT_EQ(connect(c.mode, c.probe), c.connects) << err;
        if (!c.connects) {
            EXPECT_EQ(err, refused);
        }
        EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)() != 0, c.probeOpened);
        EXPECT_TRUE(tz->disconnectBootMode(err)) << err;
        EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 0);
        bridge.device = &device;
    }
}

TEST_F(JLinkTrustZone, OrvDevicesTakeTheModePinFromTms)
{
    device.bootCode = 0xC8;
    device.typeCode = 1;
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI, "", 0, HALO_DEVICE_FAMILY::ORV)) << err;
    EXPECT_EQ(pins(2), 0);
    EXPECT_EQ(pins(1), 1);
}

TEST_F(JLinkTrustZone, RefusedCdcSpeedKeepsResetLow)
{
    FAKE_JLINK(fake, FakeJLink_SetFeatures)(1, 1, 1, 0);
    FAKE_JLINK(fake, FakeJLink_SetResult)("JLINKARM_CDC_SetBaudrate", -1);
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SCI));
    EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::UART_NOT_SUPPORTED, HALO_LANGUAGE::ENGLISH));
    EXPECT_EQ(pins(0), 0);
}

TEST_F(JLinkTrustZone, SwdBootThroughTheMailbox)
{
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SWD)) << err;
    EXPECT_TRUE(called("JLINKARM_SetSpeed 1500"));
    EXPECT_TRUE(called("JLINKARM_CORESIGHT_Configure PerformTIFInit=0"));
    // Released with TMS low and TCK high.
    EXPECT_EQ(pins(0), 1);
    EXPECT_EQ(pins(2), 0);
    EXPECT_EQ(pins(1), 1);
    exerciseDevice(*tz, device);

    // Every word the host read was one the device had sent.
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_GetUnderruns)(), 0u);

    fake.ClearLogs();
    ASSERT_TRUE(tz->disconnectBootMode(err)) << err;
    EXPECT_TRUE(called("JLINKARM_Close"));
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 0);
}

// A device that answers a command twice, or after the reply's time-out,
// over each path of the probe: no later call takes that answer for its own.
TEST_F(JLinkTrustZone, NoCallTakesTheAnswerOfAnotherCommand)
{
    for (const ProbePath& p : PROBE_PATHS) {
        SCOPED_TRACE(p.name);
        expectNoStaleAnswerTaken(
            [&](TrustZoneBootSim& fresh) -> ITessaroTrustZone& { return connectOverLine(fresh, p); }, line);
    }
}

// Over the paths that synchronise: a sync answer that came late for an
// earlier attempt is never read as the boot code.
TEST_F(JLinkTrustZone, ALateSyncAnswerIsNoBootCode)
{
    for (const ProbePath& p : PROBE_PATHS) {
        if (p.mode != HALO_BOOT_MODE::SCI) continue;
        SCOPED_TRACE(p.name);
        expectOwnBootCodeAfterLateSync(
            [&](TrustZoneBootSim& fresh) -> ITessaroTrustZone& { return connectOverLine(fresh, p); }, line);
    }
}

// The probe's side of a serial line for the read faults of the stand-in:
// each read costs the probe's round trip on the clock, and once the guard's
// time has passed the fault ends, so that a drain without a bound of its own
// still ends and the case can say so.
struct RoundTripLine {
    static constexpr std::uint64_t ROUND_TRIP_MS = 1;
    static constexpr std::uint64_t GUARD_MS = 60000;

    FakeClockPal& clock;
    FakeJLink_SetReadFault_t* setFault;
    std::uint64_t guardAt;
    bool guardPassed = false;

    static void reading(void* context, std::uint32_t)
    {
        auto* line = static_cast<RoundTripLine*>(context);
        line->clock.now += ROUND_TRIP_MS;
        if (!line->guardPassed && line->clock.now >= line->guardAt) {
            line->guardPassed = true;
            line->setFault(0);
        }
    }
};

// Before the serial setting the connect drains what the line holds. Over
// the probe's UART a line that never goes quiet, from a device that sends
// without end or a library whose read claims bytes it does not give, fails
// the connect with the setting's text within the drain's limit, before the
// synchronisation; input that ends is drained and the connect goes on.
TEST_F(JLinkTrustZone, ALineThatNeverGoesQuietFailsTheConnectWithinTheDrainLimit)
{
    const struct {
        const char* name;
        int fault;
        std::uint32_t leftOver;  // bytes on the line before the connect
        bool connects;
    } cases[] = {
        {"device sending without end", FAKE_JLINK_ENDLESS_INPUT, 0, false},
        {"read claiming bytes it does not give", FAKE_JLINK_CLAIMED_READ, 0, false},
        {"input that ends", 0, 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshProbe(1);
        TrustZoneBootSim fresh;
        prepareLyx5(fresh);
        bridge.device = &fresh;
        RoundTripLine serial{pal, FAKE_JLINK(fake, FakeJLink_SetReadFault), pal.now + RoundTripLine::GUARD_MS};
        FAKE_JLINK(fake, FakeJLink_SetOnRead)(&RoundTripLine::reading, &serial);
        FAKE_JLINK(fake, FakeJLink_SetReadFault)(c.fault);
        const std::vector<std::uint8_t> noise(c.leftOver, 0xAA);
        FAKE_JLINK(fake, FakeJLink_SendToHost)(noise.data(), static_cast<std::uint32_t>(noise.size()));
        const std::uint64_t started = pal.now;

        EXPECT_EQ(connect(HALO_BOOT_MODE::SCI), c.connects) << err;
        EXPECT_FALSE(serial.guardPassed);
        if (c.connects) {
            EXPECT_EQ(count("UART_Read 256 -> 256"), 2);
            EXPECT_TRUE(called("UART_Read 256 -> 88"));
            exerciseDevice(*tz, fresh);
        } else {
            EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::SCI_BOOT_SETTING,
                                                          HALO_LANGUAGE::ENGLISH));
            EXPECT_LT(pal.now - started, 2 * BootPacket::STALE_INPUT_LIMIT_MS);
            EXPECT_EQ(count("UART_Write"), 0);
        }
        EXPECT_TRUE(tz->disconnectBootMode(err)) << err;
        FAKE_JLINK(fake, FakeJLink_SetOnRead)(nullptr, nullptr);
        bridge.device = &device;
    }
}

// The steps of a console session. A case runs them in turn, each only when
// the one before succeeded, on one error text: a text that a step left
// would show in the failure of a later one.
struct SessionStep {
    const char* name;
    std::function<bool(JLINKTessaroTrustZone&, std::string&)> run;
};
const std::vector<SessionStep>& sessionSteps()
{
    static const std::vector<SessionStep> steps = {
        {"connect",
         [](JLINKTessaroTrustZone& tz, std::string& err) {
             return tz.connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::JLINK, HALO_BOOT_MODE::SCI, "", 0, 0,
                                       err);
         }},
        {"lifecycle state",
         [](JLINKTessaroTrustZone& tz, std::string& err) {
             HALO_DLM_STATE state = HALO_DLM_STATE::UNKNOWN;
             HALO_DBG_LEVEL debug = HALO_DBG_LEVEL::UNKNOWN;
             return tz.getCurrentDLM(state, debug, err);
         }},
        {"lifecycle change",
         [](JLINKTessaroTrustZone& tz, std::string& err) { return tz.setDLMState(HALO_DLM_STATE::OEM, err); }},
        {"protection level change",
         [](JLINKTessaroTrustZone& tz, std::string& err) { return tz.setProtLevel(HALO_PROT_LEVEL::PL1, err); }},
        {"boundaries change",
         [](JLINKTessaroTrustZone& tz, std::string& err) {
             HALO_IDAU_REGION wanted;
             wanted.codeFlashSecure = 96;
             wanted.dataFlashSecure = 8;
             return tz.setIDAUBoundaries(wanted, err);
         }},
        {"levels",
         [](JLINKTessaroTrustZone& tz, std::string& err) {
             HALO_PROT_LEVEL pl = HALO_PROT_LEVEL::PL2;
             HALO_AUTH_LEVEL al = HALO_AUTH_LEVEL::AL2;
             return tz.getCurrentProtAndAuthLevel(pl, al, err);
         }},
    };
    return steps;
}

// A probe lost after any serial write of a session over its UART or CDC
// functions: from then on every read, or every write, fails. The step that
// meets the loss fails with the serial failure's own text, never with one an
// earlier step left; when the loss keeps the synchronisation unanswered,
// that step fails with its own text.
TEST_F(JLinkTrustZone, AFailedSerialTransferAtEachStepNamesTheSerialFailure)
{
    const std::string readFailed =
        ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::UART_READ_COUNT, HALO_LANGUAGE::ENGLISH);
    const std::string writeFailed =
        ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::UART_WRITE_COUNT, HALO_LANGUAGE::ENGLISH);
    const std::string unsynchronised =
        ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::SCI_BOOT_SETTING, HALO_LANGUAGE::ENGLISH);
    const struct {
        const char* path;
        int uartCapability;
        const char* read;
        const char* write;
    } paths[] = {{"UART", 1, "UART_Read", "UART_Write"}, {"CDC", 0, "JLINKARM_CDC_Read", "JLINKARM_CDC_Write"}};
    for (const auto& p : paths) {
        // A whole session without a loss, for the number of its writes.
        const std::string writeCall = std::string(p.write) + " ";
        int writes = 0;
        {
            freshProbe(p.uartCapability);
            TrustZoneBootSim fresh;
            prepareLyx5(fresh);
            bridge.device = &fresh;
            for (const SessionStep& step : sessionSteps()) ASSERT_TRUE(step.run(*tz, err)) << step.name << err;
            writes = count(writeCall);
            ASSERT_TRUE(tz->disconnectBootMode(err));
        }
        for (const bool readsFail : {true, false}) {
            // Every write is answered: a loss of writes after the last one meets no step.
            const int lastLoss = readsFail ? writes : writes - 1;
            for (int after = 1; after <= lastLoss; ++after) {
                SCOPED_TRACE(std::string(p.path) + (readsFail ? " reads" : " writes") + " fail after write " +
                             std::to_string(after));
                freshProbe(p.uartCapability);
                TrustZoneBootSim fresh;
                prepareLyx5(fresh);
                bridge.device = &fresh;
                FAKE_JLINK(fake, FakeJLink_SetResultAfterWrites)(after, readsFail ? p.read : p.write, -1);
                std::string text;
                const SessionStep* failed = nullptr;
                for (const SessionStep& step : sessionSteps()) {
                    if (!step.run(*tz, text)) {
                        failed = &step;
                        break;
                    }
                }
                ASSERT_NE(failed, nullptr);
                const bool synchronising = readsFail && after == 1;
                EXPECT_EQ(text, synchronising ? unsynchronised : readsFail ? readFailed : writeFailed)
                    << failed->name;
                EXPECT_TRUE(tz->disconnectBootMode(err)) << err;
            }
        }
    }
    bridge.device = &device;
}

TEST_F(JLinkTrustZone, SwdEntryIsTriedTwice)
{
    FAKE_JLINK(fake, FakeJLink_SetJtagBootEntry)(0);
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SWD, "", 4000));
    EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::SWD_BOOT_ENTRY_FAILED, HALO_LANGUAGE::ENGLISH));
    EXPECT_EQ(count("JLINKARM_CORESIGHT_Configure"), 2);
    EXPECT_EQ(count("JLINKARM_SetSpeed 4000"), 2);
}

TEST_F(JLinkTrustZone, RegisterFailuresNameTheirStep)
{
    // The first access of the entry is the DPIDR read.
    FAKE_JLINK(fake, FakeJLink_FailAccess)(1);
    FAKE_JLINK(fake, FakeJLink_SetJtagBootEntry)(0);
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SWD));
    // The second attempt ran to the JBMDR check.
    EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::SWD_BOOT_ENTRY_FAILED, HALO_LANGUAGE::ENGLISH));

    FAKE_JLINK(fake, FakeJLink_SetJtagBootEntry)(1);
    FAKE_JLINK(fake, FakeJLink_SetResult)("JLINKARM_CORESIGHT_ReadAPDPReg", -1);
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SWD));
    EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::DP_READ_FAILED, HALO_LANGUAGE::ENGLISH) +
                       " (Debug ID: 12)");
}

TEST_F(JLinkTrustZone, SwdDisconnectSucceedsWhenTheDebugPortIsGone)
{
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SWD)) << err;
    FAKE_JLINK(fake, FakeJLink_SetResult)("JLINKARM_CORESIGHT_ReadAPDPReg", -1);
    fake.ClearLogs();
    EXPECT_TRUE(tz->disconnectBootMode(err)) << err;
    EXPECT_EQ(fake.Calls(), (Lines{"JLINKARM_ClrRESET", "JLINKARM_Close"}));
    EXPECT_EQ(pal.sleeps.back(), 100u);
}

TEST_F(JLinkTrustZone, ProbeSelection)
{
    struct Case {
        HALO_SPECIFIED_CONNECTION method;
        std::string name;
        bool ok;
        std::string call;
        std::string error;
    } cases[] = {
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "12345abc", true, "JLINKARM_EMU_SelectByUSBSN 12345", ""},
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "  12345", true, "JLINKARM_EMU_SelectByUSBSN 12345", ""},
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "abc", false, "", " (stoul)"},
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "99999999999", false, "", " (stoul)"},
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER, "777", false, "JLINKARM_EMU_SelectByUSBSN 777", ""},
        {HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP, "555", true, "JLINKARM_EMU_SelectIPBySN 555", ""},
        {HALO_SPECIFIED_CONNECTION::IP_ADDRESS, "lab-probe:19020", true, "JLINKARM_SelectIP lab-probe 19020", ""},
        {HALO_SPECIFIED_CONNECTION::IP_ADDRESS, "lab-probe", true, "JLINKARM_SelectIP lab-probe 0", ""},
        {HALO_SPECIFIED_CONNECTION::IP_ADDRESS, ":19020", false, "", ""},
        {HALO_SPECIFIED_CONNECTION::IP_ADDRESS, "", false, "", ""},
        {HALO_SPECIFIED_CONNECTION::NICKNAME, "bench", true, "JLINK_EMU_SelectByUSBNickname bench", ""},
        {HALO_SPECIFIED_CONNECTION::NICKNAME, "other", false, "JLINK_EMU_SelectByUSBNickname other", ""},
    };
    const std::string notSupported =
        ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::EMULATOR_NOT_SUPPORTED, HALO_LANGUAGE::ENGLISH);
    for (const Case& c : cases) {
        tz->setEmulatorConnectionMethod(c.method);
        fake.ClearLogs();
        std::string text;
        EXPECT_EQ(tz->specifyEmulator(c.name, text), c.ok) << c.name;
        if (!c.call.empty()) {
            EXPECT_TRUE(called(c.call)) << c.name;
        }
        if (!c.ok) {
            EXPECT_EQ(text, notSupported + c.error) << c.name;
        }
    }
    // A preset address wins over the name.
    tz->setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION::IP_ADDRESS);
    EXPECT_TRUE(tz->setIpAddressAndPortForIpConnection("10.0.0.7", 19021));
    fake.ClearLogs();
    EXPECT_TRUE(tz->specifyEmulator("ignored:1", err));
    EXPECT_TRUE(called("JLINKARM_SelectIP 10.0.0.7 19021"));
}

TEST_F(JLinkTrustZone, ReconnectingReleasesTheFirstConnection)
{
    tz->setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER);
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI, "12345")) << err;
    TrustZoneBootSim second;
    prepareLyx5(second);
    bridge.device = &second;
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI, "12345")) << err;
    const Lines calls = fake.Calls();
    const auto firstSelect = std::find(calls.begin(), calls.end(), "JLINKARM_EMU_SelectByUSBSN 12345");
    const auto close = std::find(calls.begin(), calls.end(), "JLINKARM_Close");
    const auto open = std::find(calls.begin(), calls.end(), "JLINKARM_OpenEx");
    ASSERT_NE(close, calls.end());
    EXPECT_LT(firstSelect, close);
    EXPECT_LT(close, open);
    EXPECT_EQ(count("JLINKARM_EMU_SelectByUSBSN"), 2);
}

TEST_F(JLinkTrustZone, WrongEmulatorAndOpenFailure)
{
    EXPECT_FALSE(tz->connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::THIRD_PARTY, HALO_BOOT_MODE::SCI, "", 0,
                                     0, err));
    EXPECT_EQ(err, ErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::EMULATOR_NOT_SUPPORTED, HALO_LANGUAGE::ENGLISH));
    FAKE_JLINK(fake, FakeJLink_SetOpenError)("Cannot connect to the J-Link.");
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SCI));
    EXPECT_EQ(err, "Cannot connect to the J-Link.");
}

}  // namespace
}  // namespace TessaroElectronics::TessaroTrustZoneDebug
