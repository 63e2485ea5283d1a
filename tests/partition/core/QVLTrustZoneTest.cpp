#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeClockPal.h"
#include "FakeQvlState.h"
#include "TempDir.h"
#include "core/IPal.h"
#include "core/QVLTrustZone.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

using Code = HALOAPI_ERROR_CODE;
using Lines = std::vector<std::string>;

// Successful operations are expected to put this text in err, so a success also overwrites an
// earlier message.
const std::string SUCCESS_TEXT = "Operation is successful.";

// Looks the expected message up by code, so the tests check which error was chosen without
// repeating its wording. Texts that come from the library are compared literally instead.
std::string text(Code code)
{
    return ErrorHandler().getErrorMessage(code, HALO_LANGUAGE::ENGLISH);
}

// The trailing slash lets callers append a file name directly.
std::string directoryOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string() + "/";
}

// The calls that follow the first one named first, as far as they go.
bool inOrder(const Lines& calls, const Lines& wanted)
{
    // Lines must match in full, but other calls may lie between them. The search resumes one past
    // each match, so a repeated line needs its own call: with calls A, B, A the wanted list A, A
    // is found, while B, B is not.
    auto at = calls.begin();
    for (const std::string& line : wanted) {
        at = std::find(at, calls.end(), line);
        if (at == calls.end()) return false;
        ++at;
    }
    return true;
}

// Searching backwards from position 0 can match only at the start of a line, which makes this a
// prefix test. Callers can therefore leave out trailing arguments, but a short prefix also matches
// longer numbers.
bool contains(const Lines& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

class QvlBackEnd : public testing::Test {
protected:
    void SetUp() override { device = attach(FAKE_QVL_PATH, library); }
    void TearDown() override
    {
        // The order matters: the object is destroyed first so that its cleanup is counted, then
        // the count is read, and only then is the library released, because device points into it.
        zone.reset();
        // Every temporary image is deleted on every path.
        EXPECT_EQ(device->liveImages, 0);
        IPal::get()->FreeLib(library);
    }

    // Holds the stand-in loaded so that its state outlives the object's
    // own unloading, and starts it afresh.
    static FakeQvlState* attach(const char* path, void*& handle)
    {
        handle = IPal::get()->LoadLib(path);
        auto* stateOf = reinterpret_cast<FakeQvl_State_t*>(IPal::get()->GetFunctionAddress(handle, "FakeQvl_State"));
        // The state belongs to the library and would otherwise still hold values from an earlier
        // user, so it is overwritten with defaults before use.
        FakeQvlState* state = stateOf();
        *state = FakeQvlState{};
        return state;
    }

    // Replaces the current object. Call it before connect() when a test needs another language or
    // presets, since connect() keeps an object that already exists.
    QVLTrustZone& make(HALO_LANGUAGE language = HALO_LANGUAGE::ENGLISH, const char* path = FAKE_QVL_PATH)
    {
        zone = std::make_unique<QVLTrustZone>(path, language, "");
        EXPECT_TRUE(zone->initialize(err));
        return *zone;
    }

    // A device of this trust-zone type code whose lifecycle option holds code.
    void script(std::uint32_t typeCode, std::uint8_t lifecycleCode)
    {
        // Information item 902 is what the object reads on connect to choose the device group.
        // Option 112 holds the lifecycle code in its first of four bytes.
        device->deviceInfo[902] = typeCode;
        device->options[112] = {lifecycleCode, 0, 0, 0};
    }

    bool connect(HALO_DEVICE_FAMILY family = HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR emulator = HALO_EMULATOR::VESKA,
                 HALO_BOOT_MODE mode = HALO_BOOT_MODE::SCI, const std::string& port = "", int voltage = 330,
                 int speed = 9600)
    {
        if (!zone) make();
        return zone->connectBootMode(family, emulator, mode, port, voltage, speed, err);
    }

    // Points into the loaded library, so it is valid only while the handle below is held.
    FakeQvlState* device = nullptr;
    void* library = nullptr;
    std::unique_ptr<QVLTrustZone> zone;
    std::string err;
};

}  // namespace

// The first byte of option 112 goes from 01 to 12 for OEM, and the same byte then reads back as
// OEM with PL2 and AL2. Lowering the protection level to PL1 writes 13 in its place. Each change
// is a read, a write and a verification of the option.
TEST_F(QvlBackEnd, LifecycleChangeOfALyx5GoesThroughTheLifecycleOption)
{
    script(0x2A, 1);
    ASSERT_TRUE(connect()) << err;
    ASSERT_TRUE(zone->setDLMState(HALO_DLM_STATE::OEM, err)) << err;
    EXPECT_EQ(err, SUCCESS_TEXT);
    EXPECT_TRUE(inOrder(device->calls, {"QVL_Open 7,12,(none),2,0x00000000,-,-", "QVL_SetPowerSupply 330",
                                        "QVL_Connect 1,0,0", "QVL_GetDeviceInfo 902", "QVL_ReadDeviceOption 112,0",
                                        "QVLHex_SetOption 112,4,12000000", "QVL_WriteDeviceOption 112,0",
                                        "QVL_VerifyDeviceOption 112,0"}))
        << testing::PrintToString(device->calls);
    // The device reads back in its new state.
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debug{};
    ASSERT_TRUE(zone->getCurrentDLM(state, debug, err));
    EXPECT_EQ(state, HALO_DLM_STATE::OEM);
    HALO_PROT_LEVEL pl{};
    HALO_AUTH_LEVEL al{};
    ASSERT_TRUE(zone->getCurrentProtAndAuthLevel(pl, al, err));
    EXPECT_EQ(pl, HALO_PROT_LEVEL::PL2);
    EXPECT_EQ(al, HALO_AUTH_LEVEL::AL2);

    // Without the clearing, the search below would also cover the calls of the lifecycle change.
    device->calls.clear();
    ASSERT_TRUE(zone->setProtLevel(HALO_PROT_LEVEL::PL1, err)) << err;
    EXPECT_TRUE(contains(device->calls, "QVLHex_SetOption 112,4,13000000"));
}

TEST_F(QvlBackEnd, ConnectionChoicesBecomeOpenAndConnectArguments)
{
    // The open and connect fields hold the expected call lines, and powers says whether a supply
    // voltage must be set for this emulator.
    struct Case {
        HALO_DEVICE_FAMILY family;
        HALO_EMULATOR emulator;
        HALO_BOOT_MODE mode;
        std::string port;
        int speed;
        std::string open;
        std::string connect;
        bool powers;
    };
    const Case cases[] = {
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", 9600,
         "QVL_Open 7,12,(none),2,0x00000000,-,-", "QVL_Connect 1,0,0", true},
        {HALO_DEVICE_FAMILY::ORV, HALO_EMULATOR::VESKA_LITE, HALO_BOOT_MODE::SWD, "", 4000000,
         "QVL_Open 1,13,(none),10,0x00000000,-,-", "QVL_Connect 1,4000000,2", true},
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::JLINK, HALO_BOOT_MODE::WISP, "", 1000,
         "QVL_Open 7,100,(none),5,0x00000000,-,-", "QVL_Connect 1,1000,0", false},
        // Automatic reset control: direct RTS and inverted DTR...
        {HALO_DEVICE_FAMILY::ORV, HALO_EMULATOR::COM_PORT, HALO_BOOT_MODE::SCI, "/dev/ttyS3", 115200,
         "QVL_Open 1,1,/dev/ttyS3,2,0x09000000,-,-", "QVL_Connect 1,0,2", false},
        // ...or the flip-flop for the wireless family, which connects at 115200.
        {HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::COM_PORT, HALO_BOOT_MODE::SCI, "/dev/ttyUSB0", 9600,
         "QVL_Open 30,1,/dev/ttyUSB0,2,0x00800000,-,-", "QVL_Connect 1,115200,0", false},
    };
    // In these cases the speed reaches QVL_Connect for SWD and WISP, as in 4000000 and 1000. For
    // SCI it is 0, except for the wireless family, which gets 115200 even though 9600 was asked
    // for.
    for (const Case& c : cases) {
        *device = FakeQvlState{};
        // Dropping the object makes connect() build a new one, so no choice from the previous case
        // can leak into this one.
        zone.reset();
        ASSERT_TRUE(connect(c.family, c.emulator, c.mode, c.port, 330, c.speed)) << c.open << ": " << err;
        // Being the first call shows that nothing reaches the library before the session is
        // opened.
        EXPECT_EQ(device->calls.front(), c.open);
        EXPECT_TRUE(contains(device->calls, c.connect)) << testing::PrintToString(device->calls);
        EXPECT_EQ(contains(device->calls, "QVL_SetPowerSupply"), c.powers) << c.open;
        // Among these cases only the wireless family loads a boot image, here without any preset
        // path.
        EXPECT_EQ(contains(device->calls, "QVL_LoadBootImageFile"), c.family == HALO_DEVICE_FAMILY::LYXW);
        ASSERT_TRUE(zone->disconnectBootMode(err));
        EXPECT_EQ(device->openSessions, 0);
    }
}

TEST_F(QvlBackEnd, ResetPresetsSetTheirOpenFlags)
{
    using S = HALO_COM_RESET_SIGNAL;
    using R = HALO_COM_RESET_RTS_DTR;
    struct Case {
        S control;
        R rts;
        R dtr;
        std::uint32_t flags;
    };
    // With direct control each line adds its own flag. RTS gives 0x01000000 for YES and 0x02000000
    // for INVERT; DTR gives 0x04000000 and 0x08000000. So YES with INVERT is 0x09000000, and
    // INVERT with YES is 0x06000000. NO adds nothing.
    const Case cases[] = {
        {S::FLIP_FLOP, R::INVERT, R::YES, 0x00800000}, {S::DIRECT, R::YES, R::INVERT, 0x09000000},
        {S::DIRECT, R::INVERT, R::YES, 0x06000000},    {S::DIRECT, R::NO, R::NO, 0},
        {S::DIRECT, R::NO, R::INVERT, 0x08000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVLTrustZone::resetSignalFlags(c.control, c.rts, c.dtr), c.flags) << std::hex << c.flags;

    // The preset must replace the automatic choice: without it the wireless family opens a serial
    // port with 0x00800000, as the connection test shows.
    make().presetComPortResetSignalControl(S::DIRECT, R::INVERT, R::NO);
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::COM_PORT, HALO_BOOT_MODE::SCI, "/dev/ttyS0"));
    EXPECT_EQ(device->calls.front(), "QVL_Open 30,1,/dev/ttyS0,2,0x02000000,-,-");
}

TEST_F(QvlBackEnd, UnsupportedChoicesAreRefusedBeforeASessionIsOpened)
{
    // The voltage is an int here because two cases lie outside 16 bits. 65866 is 65536 + 330, so a
    // plain cut would turn it into an ordinary 330, and -1 would become 65535.
    struct Case {
        HALO_DEVICE_FAMILY family;
        HALO_EMULATOR emulator;
        HALO_BOOT_MODE mode;
        std::string port;
        int voltage;
        Code expected;
    };
    const Case cases[] = {
        {HALO_DEVICE_FAMILY(3), HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", 330, Code::DEVICE_FAMILY_NOT_SUPPORTED},
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::JTAG, "", 330, Code::INTERFACE_NOT_SUPPORTED},
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::THIRD_PARTY, HALO_BOOT_MODE::SCI, "", 330,
         Code::EMULATOR_NOT_SUPPORTED},
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::COM_PORT, HALO_BOOT_MODE::SCI, "", 330, Code::COM_PORT_NOT_SPECIFIED},
        // A voltage cut to 16 bits would power the target differently.
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", 65866, Code::INVALID_ARGUMENTS},
        {HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA_LITE, HALO_BOOT_MODE::SCI, "", -1, Code::INVALID_ARGUMENTS},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(connect(c.family, c.emulator, c.mode, c.port, c.voltage)) << int(c.expected);
        EXPECT_EQ(err, text(c.expected));
    }
    // Checked once after all cases: none of the refusals may have reached the library, not even to
    // open a session.
    EXPECT_TRUE(device->calls.empty()) << testing::PrintToString(device->calls);
}

TEST_F(QvlBackEnd, ARefusedSupplyVoltageFallsBackToNoPower)
{
    // Only 330 is refused, so the second attempt with 0 succeeds and the connection goes on
    // without an error.
    device->refusedVoltages = {330};
    ASSERT_TRUE(connect()) << err;
    EXPECT_TRUE(inOrder(device->calls, {"QVL_SetPowerSupply 330", "QVL_SetPowerSupply 0", "QVL_Connect 1,0,0"}));

    struct Case {
        int voltage;
        std::set<std::uint16_t> refused;
        Lines powerCalls;
    };
    // In the first case both the voltage and the fallback are refused. In the second, 0 was the
    // request itself, so it is tried once and not repeated.
    const Case refusals[] = {{330, {330, 0}, {"QVL_SetPowerSupply 330", "QVL_SetPowerSupply 0"}},
                             {0, {0}, {"QVL_SetPowerSupply 0"}}};
    for (const Case& c : refusals) {
        *device = FakeQvlState{};
        device->refusedVoltages = c.refused;
        zone.reset();
        EXPECT_FALSE(connect(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", c.voltage));
        EXPECT_EQ(err, "EN: QVL_SetPowerSupply failed with 0xE4000101");
        Lines power;
        for (const std::string& call : device->calls)
            if (call.rfind("QVL_SetPowerSupply", 0) == 0) power.push_back(call);
        // Compares the whole list of power calls, which also catches an extra retry that an
        // in-order search would let pass.
        EXPECT_EQ(power, c.powerCalls);
        EXPECT_FALSE(contains(device->calls, "QVL_Connect"));
        // The session stays open for the disconnect to close.
        EXPECT_TRUE(zone->disconnectBootMode(err));
    }
}

TEST_F(QvlBackEnd, RateChoice)
{
    const std::vector<std::uint32_t> listed{9600, 115200, 1000000};
    struct Case {
        std::int64_t requested;
        std::vector<std::uint32_t> listed;
        std::uint32_t chosen;
    };
    // The highest listed rate not above the request wins, so 500000 gives 115200. A request of 0
    // or an empty list gives the default of 38400. Requests of 4800 and -5 end at 9600, while
    // 100000 stays as it is when the list starts at 115200.
    const Case cases[] = {
        {500000, listed, 115200}, {4800, listed, 9600},       {9600, listed, 9600},
        {0, listed, 38400},       {2000000, listed, 1000000}, {115200, listed, 115200},
        {-5, listed, 9600},       {500000, {}, 38400},        {100000, {115200, 1000000}, 100000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVLTrustZone::selectBaudRate(c.requested, 38400, c.listed), c.chosen) << c.requested;

    // Through the library, with the speed of the call rather than the connect speed.
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", 330, 500000));
    // QVL_Connect still gets 0 for SCI. The requested 500000 is used only afterwards, when the
    // library's rate list is known, and becomes 115200.
    EXPECT_TRUE(inOrder(device->calls, {"QVL_Connect 1,0,0", "QVL_GetBaudrateInfo", "QVL_SetupBaudrate 115200"}));

    // A list longer than the 64 rates handed over is never read beyond them.
    *device = FakeQvlState{};
    device->rates.clear();
    // Lists 10000 to 1000000 in steps of 10000. The request of 5000000 is above them all, so the
    // highest rate seen is chosen: the 64th, 640000. Reading the whole list would give 1000000.
    for (std::uint32_t i = 1; i <= 100; ++i) device->rates.push_back(i * 10000);
    zone.reset();
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, HALO_BOOT_MODE::SCI, "", 330, 5000000));
    EXPECT_TRUE(contains(device->calls, "QVL_SetupBaudrate 640000"));

    *device = FakeQvlState{};
    // When the library reports that the rate cannot be set, the connection must still succeed and
    // leave the rate alone.
    device->rateSettable = 0;
    zone.reset();
    ASSERT_TRUE(connect());
    EXPECT_FALSE(contains(device->calls, "QVL_SetupBaudrate"));
}

TEST_F(QvlBackEnd, EraseAllIsHandedToTheNextConnect)
{
    // No session exists yet. The request is only remembered in the object, which is why no library
    // call is recorded until the connect below.
    make();
    ASSERT_TRUE(zone->allAreaErasure(err));
    EXPECT_EQ(err, SUCCESS_TEXT);
    // Asked for twice: the second fails without a text of its own.
    err.clear();
    EXPECT_FALSE(zone->allAreaErasure(err));
    // The text was cleared just before, so an empty string shows that the refused second request
    // leaves err untouched. A caller has to rely on the return value.
    EXPECT_EQ(err, "");
    EXPECT_TRUE(device->calls.empty());
    ASSERT_TRUE(connect()) << err;
    // The request has to reach the library after the session is opened but before QVL_Connect, and
    // it comes before the power call too.
    EXPECT_TRUE(inOrder(device->calls, {"QVL_Open 7,12,(none),2,0x00000000,-,-",
                                        "QVL_SetConnectInfo 1,16,5A755461504F4BFFFFFFFFFFFFFFFFFF",
                                        "QVL_SetPowerSupply 330", "QVL_Connect 1,0,0"}));
    // Disarmed: the next erase-all is accepted again.
    EXPECT_TRUE(zone->allAreaErasure(err));
}

// A type code the back end does not know, or one it cannot read, is served
// as a Comet device, the group every unknown type falls to.
TEST_F(QvlBackEnd, AnUnknownTrustZoneTypeIsServedAsComet)
{
    // The first pass returns an unknown code and the second makes the read itself fail. Neither
    // may fail the connection or leave an error text.
    for (const bool readFails : {false, true}) {
        device->deviceInfo[902] = 0x99;
        if (readFails) device->failures["QVL_GetDeviceInfo 902"] = 0xE4000003;
        ASSERT_TRUE(connect()) << err;
        EXPECT_EQ(err, SUCCESS_TEXT);
        // Starts from another type, so that COMET can only come from the call.
        HALO_MCUTZ_TYPE read = HALO_MCUTZ_TYPE::LYX5;
        ASSERT_TRUE(zone->getMCUTrustZoneType(read, err));
        EXPECT_EQ(read, HALO_MCUTZ_TYPE::COMET);
        ASSERT_TRUE(zone->disconnectBootMode(err));
        device->failures.clear();
    }

    // Each known code installs its own group.
    const std::pair<std::uint32_t, HALO_MCUTZ_TYPE> types[] = {
        {0x28, HALO_MCUTZ_TYPE::COMET}, {0x2A, HALO_MCUTZ_TYPE::LYX5},     {0x2B, HALO_MCUTZ_TYPE::BRIO},
        {0x2C, HALO_MCUTZ_TYPE::LYX5X2}, {0x2D, HALO_MCUTZ_TYPE::COMET},   {0x32, HALO_MCUTZ_TYPE::ORVM7_PZ},
        {0x150, HALO_MCUTZ_TYPE::LYXW}};
    // The same object is reconnected for each code, so the group must be chosen anew on every
    // connect and not kept from the previous device.
    for (auto [code, type] : types) {
        device->deviceInfo[902] = code;
        // Option 1280 tells whether a second core answers. It is 0 here; the master CPU test sets
        // it to 1 to reach the extra memory access.
        device->options[1280] = {0};
        ASSERT_TRUE(zone->disconnectBootMode(err));
        ASSERT_TRUE(connect()) << code;
        HALO_MCUTZ_TYPE read{};
        ASSERT_TRUE(zone->getMCUTrustZoneType(read, err));
        EXPECT_EQ(read, type) << code;
    }
}

TEST_F(QvlBackEnd, LibraryFailuresShowTheLibrarysTextInTheObjectsLanguage)
{
    // The key has no argument, so it applies to QVL_Connect whatever it is called with.
    device->failures["QVL_Connect"] = 0xE1000001;
    EXPECT_FALSE(connect());
    EXPECT_EQ(err, "EN: QVL_Connect failed with 0xE1000001");
    // The raw code stays available beside the text, for callers that need to tell library failures
    // apart.
    EXPECT_EQ(zone->getLastLibraryError(), 0xE1000001u);
    EXPECT_TRUE(contains(device->calls, "QVL_GetLastErrorString 1033,512"));

    *device = FakeQvlState{};
    device->failures["QVL_Open"] = 0xE4000001;
    // The language is fixed when the object is constructed, so a new one is needed. The language
    // identifier passed to the library changes with it, from 1033 for English to 1041 for
    // Japanese.
    make(HALO_LANGUAGE::JAPANESE);
    EXPECT_FALSE(connect());
    EXPECT_EQ(err, "JA: QVL_Open failed with 0xE4000001");
    EXPECT_TRUE(contains(device->calls, "QVL_GetLastErrorString 1041,512"));
}

TEST_F(QvlBackEnd, SipFlashPresenceFromTheSipOption)
{
    script(0x2A, 0x12);
    ASSERT_TRUE(connect());
    struct Case {
        std::uint32_t failure;
        bool result;
        bool present;
    };
    // A failed read is not always an error. 0xE2000105 means a successful answer of absent, and
    // 0xE100000E still counts as present. 0xE1000003 fails the call and reports absent.
    const Case cases[] = {
        {0, true, true}, {0xE2000105, true, false}, {0xE100000E, true, true}, {0xE1000003, false, false}};
    for (const Case& c : cases) {
        device->failures.clear();
        device->options[1554] = {1};
        if (c.failure) device->failures["QVL_ReadDeviceOption 1554"] = c.failure;
        // Starts from the opposite of the expected value, so the test fails if the call leaves the
        // output unset. This covers the failing case as well.
        bool present = !c.present;
        EXPECT_EQ(zone->checkSipFlashAvailability(present, err), c.result) << std::hex << c.failure;
        EXPECT_EQ(present, c.present) << std::hex << c.failure;
    }
    EXPECT_EQ(err, "EN: QVL_ReadDeviceOption failed with 0xE1000003");
}

TEST_F(QvlBackEnd, BoundariesAreWrittenAndReadThroughTheBoundaryOption)
{
    script(0x2A, 0x12);
    ASSERT_TRUE(connect());
    HALO_IDAU_REGION wanted;
    wanted.codeFlashSecure = 64;
    wanted.dataFlashSecure = 8;
    ASSERT_TRUE(zone->setIDAUBoundaries(wanted, err)) << err;
    // The option is 20 bytes, written as little-endian 32-bit values. The code flash size 64
    // appears as 40000000 in the first four bytes and the data flash size 8 as 08000000 at byte 8.
    EXPECT_TRUE(inOrder(device->calls, {"QVLHex_SetOption 113,20,4000000000000000080000000000000000000000",
                                        "QVL_WriteDeviceOption 113,0", "QVL_VerifyDeviceOption 113,0"}));
    HALO_IDAU_REGION read;
    ASSERT_TRUE(zone->getCurrentIDAU(read, err));
    EXPECT_TRUE(areEqualIDAURegions(read, wanted, HALO_MCUTZ_TYPE::LYX5));

    // A device answer too short for the boundary fields is not read past its end.
    device->options[113] = {0x40, 0};
    EXPECT_FALSE(zone->getCurrentIDAU(read, err));
    EXPECT_EQ(err, text(Code::CORRUPTED_DATA));
    // The same rule holds for the lifecycle option, tested here with no bytes at all.
    device->options[112].clear();
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debug{};
    EXPECT_FALSE(zone->getCurrentDLM(state, debug, err));
    EXPECT_EQ(err, text(Code::CORRUPTED_DATA));
}

TEST_F(QvlBackEnd, AFailedOptionWriteStopsAndKeepsTheLibrarysText)
{
    script(0x2A, 1);
    ASSERT_TRUE(connect());
    // Naming the option in the key limits the failure to writes of option 112, so the read before
    // it still succeeds.
    device->failures["QVL_WriteDeviceOption 112"] = 0xE1000009;
    device->calls.clear();
    EXPECT_FALSE(zone->setDLMState(HALO_DLM_STATE::OEM, err));
    EXPECT_EQ(err, "EN: QVL_WriteDeviceOption failed with 0xE1000009");
    EXPECT_FALSE(contains(device->calls, "QVL_VerifyDeviceOption"));

    // Replaces the earlier failure. When no image can be created, the object reports its own
    // memory error and not a text from the library.
    device->failures = {{"QVLHex_Create", 1}};
    EXPECT_FALSE(zone->setDLMState(HALO_DLM_STATE::OEM, err));
    EXPECT_EQ(err, text(Code::INSUFFICIENT_MEMORY));
}

TEST_F(QvlBackEnd, InitialiseErasesEveryArea)
{
    script(0x2A, 0x12);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(zone->initializeDevice(err)) << err;
    // Checking the last call shows that the erase is where the operation ends, with no library
    // call following it.
    EXPECT_EQ(device->calls.back(), "QVL_Erase 0xFFFFFFFF,0");
}

TEST_F(QvlBackEnd, MasterCpuBitOfATwoCoreDeviceIsRewrittenOnConnect)
{
    script(0x2C, 1);
    device->options[1280] = {0x01};  // the second core answers
    // The byte lies 12 into the 16-byte block at 0x02C9F040. The write sends the whole block, with
    // 80 at that position and FF in the other fifteen, so 0x81 becomes 0x80: only bit 0 is
    // cleared.
    device->memory[0x02C9F04C] = 0x81;
    ASSERT_TRUE(connect()) << err;
    EXPECT_TRUE(inOrder(device->calls,
                        {"QVL_ReadDeviceOption 1280,0", "QVL_RangeRead 0x02C9F040,0x02C9F04F,0x00000000",
                         "QVLHex_GetData 0x02C9F040,16,0x00000000",
                         "QVLHex_SetData 0x02C9F040,16,FFFFFFFFFFFFFFFFFFFFFFFF80FFFFFF,0x00000200",
                         "QVL_RangeWrite 0x02C9F040,0x02C9F04F,0x00010020",
                         "QVL_RangeVerify 0x02C9F040,0x02C9F04F,0x00000000"}))
        << testing::PrintToString(device->calls);
    EXPECT_EQ(device->memory[0x02C9F04C], 0x80);

    // Already right: read, never written.
    ASSERT_TRUE(zone->disconnectBootMode(err));
    device->calls.clear();
    ASSERT_TRUE(connect());
    EXPECT_TRUE(contains(device->calls, "QVL_RangeRead"));
    EXPECT_FALSE(contains(device->calls, "QVL_RangeWrite"));
}

TEST_F(QvlBackEnd, DisconnectClosesWithTheGroupsCloseType)
{
    script(0x50, 1);
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::VESKA));
    ASSERT_TRUE(zone->disconnectBootMode(err));
    // The close type depends on the device group chosen at connect; for this type code it is 3.
    EXPECT_EQ(device->calls.back(), "QVL_Close 3");
    EXPECT_EQ(device->openSessions, 0);
    device->calls.clear();
    // Disconnecting without a session counts as success and makes no library call, so cleanup code
    // may call it at any time.
    EXPECT_TRUE(zone->disconnectBootMode(err)) << "nothing open";
    EXPECT_TRUE(device->calls.empty());

    // After a failed close the object must keep its session handle. Otherwise the retry below
    // would find nothing to close, and the library's session would stay open.
    device->failures["QVL_Close"] = 0xE4000002;
    ASSERT_TRUE(connect());
    EXPECT_FALSE(zone->disconnectBootMode(err));
    EXPECT_EQ(err, "EN: QVL_Close failed with 0xE4000002");
    device->failures.clear();
    EXPECT_TRUE(zone->disconnectBootMode(err)) << "the session is still held";
    EXPECT_EQ(device->openSessions, 0);
}

TEST_F(QvlBackEnd, CompatibilityAndAuthentication)
{
    script(0x2A, 0x12);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(zone->isTrustZoneCompatible(err));
    EXPECT_EQ(err, text(Code::DEVICE_SUPPORTED));
    // Changed after the connect, so the answer must come from a new query and not from a value
    // kept since then.
    device->deviceInfo[50] = 0;
    EXPECT_FALSE(zone->isTrustZoneCompatible(err));
    EXPECT_EQ(err, text(Code::DEVICE_NOT_SUPPORTED));

    // With this value in item 200 the authentication is refused with the object's own message,
    // even though a 16-byte key is supplied.
    device->deviceInfo[200] = 3;
    EXPECT_FALSE(zone->authenticateDevice(HALO_AUTH_LEVEL::AL2, std::vector<std::uint8_t>(16, 1), err));
    EXPECT_EQ(err, text(Code::ACTION_UNSUPPORTED));
}

TEST_F(QvlBackEnd, ProvisioningSoftwareForTheWirelessFamily)
{
    script(0x50, 1);
    // The preset must come before the connect, which loads the image ahead of QVL_Connect.
    // Backslashes reach the library as forward slashes.
    make().presetEncSignedProvSwFilePath("C:\\keys\\signed.bin");
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::VESKA));
    EXPECT_TRUE(inOrder(device->calls, {"QVL_LoadBootImageFile 3,C:/keys/signed.bin", "QVL_Connect 1,0,0"}));

    void* other = nullptr;
    // This second library has a state of its own, so its calls are recorded in bare and not in
    // device. Its handle must be released separately, at the end of the test.
    FakeQvlState* bare = attach(FAKE_QVL_WITHOUT_BOOT_IMAGE_PATH, other);
    bare->deviceInfo[902] = 0x50;
    QVLTrustZone withoutLoader(FAKE_QVL_WITHOUT_BOOT_IMAGE_PATH, HALO_LANGUAGE::ENGLISH, "");
    ASSERT_TRUE(withoutLoader.initialize(err));
    EXPECT_FALSE(withoutLoader.connectBootMode(HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::VESKA, "", 330, err));
    EXPECT_EQ(err, text(Code::PROVISIONING_NOT_SUPPORTED));
    // The missing loader function is noticed only after the session is open, so the failed connect
    // still has to be followed by a disconnect.
    EXPECT_TRUE(contains(bare->calls, "QVL_Open"));
    EXPECT_FALSE(contains(bare->calls, "QVL_Connect"));
    EXPECT_TRUE(withoutLoader.disconnectBootMode(err));
    EXPECT_TRUE(withoutLoader.terminate(err));
    IPal::get()->FreeLib(other);
}

TEST_F(QvlBackEnd, DefaultLibraryLiesBesideTheProgramOrWhereTheDependencyFileSays)
{
    const std::string fakeDirectory = directoryOf(FAKE_QVL_PATH);
    // The third argument stands for the program's directory. It has no dependency file, so the
    // platform's default library name is appended to it.
    auto fromDirectory = createQVLTrustZoneObject("", HALO_LANGUAGE::ENGLISH, fakeDirectory);
    EXPECT_EQ(fromDirectory->getDependencyFilePath(), fakeDirectory + "libQVL.so");
    EXPECT_FALSE(fromDirectory->isJsonSupportFileSelected());
    ASSERT_TRUE(fromDirectory->initialize(err));
    ASSERT_TRUE(fromDirectory->connectBootMode(HALO_DEVICE_FAMILY::LYXW, HALO_EMULATOR::VESKA, "", 330, err)) << err;
    // Without a preset path, the default image is looked for in the same directory. It is passed
    // with 2 as the first argument, where a preset file is passed with 3.
    EXPECT_TRUE(contains(device->calls, "QVL_LoadBootImageFile 2," + fakeDirectory + "provsw_sec_enc.bin"));
    ASSERT_TRUE(fromDirectory->disconnectBootMode(err));
    ASSERT_TRUE(fromDirectory->terminate(err));

    TempDir base;
    // The dependency file's path entry is written relative to the folder that holds the file, so
    // the object has to resolve it from there and not from the working directory.
    const std::string relative = std::filesystem::relative(fakeDirectory, base.path()).string();
    base.write("qvl.brsa_runtime_dependencies.2.0.0.json",
               R"({"name":"qvl","version":"2.0.0","platforms":{"linux":{"path":")" + relative +
                   R"(","file":"libQVL.so"}}})");
    auto fromFile = createQVLTrustZoneObject("", HALO_LANGUAGE::ENGLISH, base.path().string());
    EXPECT_TRUE(fromFile->isJsonSupportFileSelected());
    EXPECT_EQ(fromFile->getDependencyVersion(), "2.0.0");
    // Both sides are made canonical because the resolved path may still contain the relative steps
    // from the temporary folder.
    EXPECT_EQ(std::filesystem::canonical(fromFile->getDependencyFilePath()), std::filesystem::canonical(FAKE_QVL_PATH));
    EXPECT_TRUE(fromFile->initialize(err));
    EXPECT_TRUE(fromFile->terminate(err));
}

// Without the program's directory the default library is the bare name,
// left to the loader's search; here it finds a library of that name that
// the process has loaded already.
TEST_F(QvlBackEnd, EmptyProgramDirectoryLeavesTheLibraryToTheLoadersSearch)
{
    FakeClockPal pal;
    // With the third argument empty as well, there is no directory left to put before the library
    // name.
    pal.executableDirectory = "";
    auto zoneByName = createQVLTrustZoneObject("", HALO_LANGUAGE::ENGLISH, "");
    EXPECT_EQ(zoneByName->getDependencyFilePath(), "libQVL.so");
    EXPECT_TRUE(zoneByName->initialize(err)) << err;
    EXPECT_EQ(err, SUCCESS_TEXT);
    EXPECT_TRUE(zoneByName->terminate(err));
}

TEST_F(QvlBackEnd, RelativeLibraryPathIsTakenFromTheWorkingDirectory)
{
    // This local path hides the fixture's handle of the same name; TearDown still releases the
    // fixture's own.
    const std::filesystem::path library = FAKE_QVL_PATH;
    // The working directory becomes the parent of the library's folder, so the path given below is
    // just that folder's name and the file name.
    WorkingDirectory within(library.parent_path().parent_path());
    QVLTrustZone relative((library.parent_path().filename() / library.filename()).string(), HALO_LANGUAGE::ENGLISH,
                          "");
    ASSERT_TRUE(relative.initialize(err)) << err;
    // Scripting after initialize is early enough, because the device is first queried during the
    // connect.
    script(0x2A, 1);
    EXPECT_TRUE(relative.connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, "", 330, err)) << err;
    EXPECT_TRUE(contains(device->calls, "QVL_Open"));
    EXPECT_TRUE(relative.disconnectBootMode(err));
    EXPECT_TRUE(relative.terminate(err));
}

// Needs no fixture, since this library has no recorded state to inspect. Loading it succeeds, and
// the missing functions are reported only by the operations that need them.
TEST(QvlBackEndBinding, FunctionsALibraryLacksAreNeverCalled)
{
    QVLTrustZone zone(TINY_LIBRARY_PATH, HALO_LANGUAGE::ENGLISH, "");
    std::string err;
    ASSERT_TRUE(zone.initialize(err));
    EXPECT_FALSE(zone.connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::VESKA, "", 330, 9600, err));
    EXPECT_EQ(err, text(Code::DLL_LOAD_FAILED));
    EXPECT_FALSE(zone.isTrustZoneCompatible(err));
    EXPECT_EQ(err, text(Code::DLL_LOAD_FAILED));
    // This only stores a request for the next connect, so it works without any library function.
    // The disconnect succeeds likewise because no session was opened.
    EXPECT_TRUE(zone.allAreaErasure(err));
    EXPECT_TRUE(zone.disconnectBootMode(err));
    EXPECT_TRUE(zone.terminate(err));
}
