/*
 * Runs OperationManager against a recording fake device and checks three things: the printed text,
 * the calls that reached the device, and the returned result. make() builds the fake and the
 * manager together, connect() runs startConnection and returns what it printed, and called()
 * searches the fake's call list. A test usually goes make(), then settings on the fake, then
 * connect(), then one operation inside printed(). That order matters, because make() replaces both
 * the manager and the fake, so failures or a device type set earlier are lost. The two conversion
 * tests use static functions and need no device.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeTrustZone.h"
#include "PrintedOutput.h"
#include "console/EmulatorBehaviors.h"
#include "console/OperationManager.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

// The part may stand anywhere in the text. Tests that want a whole line therefore put its leading
// tabs and closing newline into the part.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest creates a new fixture object for each test, so nothing carries over between tests.
// Within one test, params outlives a second make(), while the fake and its call list start afresh.
class OperationManagerTest : public testing::Test {
protected:
    // A manager over the fake device, reached through a probe of this kind.
    void make(std::unique_ptr<IEmulatorBehavior> probe = EmulatorBehaviors::getVeskaBehavior())
    {
        // The raw pointer has to be taken before the fake is moved into the behaviour, because the
        // unique_ptr is null afterwards. From then on the fake belongs to the manager's side, and
        // the tests reach it through zone.
        auto owned = std::make_unique<FakeTrustZone>();
        zone = owned.get();
        manager = std::make_unique<OperationManager>(std::make_unique<FakeBehavior>(std::move(probe), std::move(owned)),
                                                     params);
        // This runs inside make(), so failures that a test sets on the fake afterwards cannot
        // affect this step.
        manager->initializeHaloObject(params.language);
    }

    // Returns the printed text and leaves the result of startConnection in connected, so a test
    // can check both. params is passed when the call is made, so settings changed after make()
    // still reach startConnection.
    std::string connect()
    {
        // Builds the default Veska manager when the test has made none. A test that must prepare
        // the fake before connecting calls make() itself, since zone is null until then.
        if (!manager) make();
        return printed([&] { connected = manager->startConnection(params); });
    }

    // Compares whole entries, arguments included: "setProtLevel 1" does not match "setProtLevel
    // 2". Entries pile up until the test clears the list or calls make() again.
    bool called(const std::string& call) const
    {
        return std::find(zone->calls.begin(), zone->calls.end(), call) != zone->calls.end();
    }

    CONNECTION_PARAMS params;
    // Borrowed from the manager's side and null until make() has run; a later make() points it at
    // the new fake.
    FakeTrustZone* zone = nullptr;
    std::unique_ptr<OperationManager> manager;
    // Result of the latest connect(), false until one has run.
    bool connected = false;
};

// The NONE values matter as much as the named ones, since they show what an option that was left
// out turns into: UNKNOWN for the lifecycle state, LYX for the family, SCI for the boot interface,
// DIRECT for the reset signal and NO for RTS/DTR.
TEST(OperationManagerConversions, ConsoleValuesBecomeTheCoresValues)
{
    using O = OperationManager;
    EXPECT_EQ(O::getHaloLanguageFromArgument(HALOCS_LANG_JAPANESE), HALO_LANGUAGE::JAPANESE);
    EXPECT_EQ(O::getHaloLanguageFromArgument(HALOCS_LANG_ENGLISH), HALO_LANGUAGE::ENGLISH);

    const struct {
        HALOCS_DLM_TYPE console;
        HALO_DLM_STATE core;
    } dlm[] = {{HALOCS_DLM_SSD, HALO_DLM_STATE::SSD},
               {HALOCS_DLM_NSECSD, HALO_DLM_STATE::NSECSD},
               {HALOCS_DLM_DPL, HALO_DLM_STATE::DPL},
               {HALOCS_DLM_OEM, HALO_DLM_STATE::OEM},
               {HALOCS_DLM_NONE, HALO_DLM_STATE::UNKNOWN}};
    for (const auto& row : dlm) EXPECT_EQ(O::getHaloDlmStateFromArgument(row.console), row.core) << row.console;

    // Compared as numbers because the order is easy to get wrong: PL0 becomes 1 and PL1 becomes 2,
    // while 0 stands for no level and 3 for an unspecified one.
    const struct {
        HALOCS_PL_TYPE console;
        std::uint32_t core;
    } pl[] = {{HALOCS_PL_UNSPECIFIED, 3}, {HALOCS_PL_PL1, 2}, {HALOCS_PL_PL0, 1}, {HALOCS_PL_NONE, 0}};
    for (const auto& row : pl)
        EXPECT_EQ(static_cast<std::uint32_t>(O::getHaloProtLevelFromArgument(row.console)), row.core) << row.console;

    EXPECT_EQ(O::getHaloDeviceFamilyFromArgument(HALOCS_DEVFAM_ORV), HALO_DEVICE_FAMILY::ORV);
    EXPECT_EQ(O::getHaloDeviceFamilyFromArgument(HALOCS_DEVFAM_LYXW), HALO_DEVICE_FAMILY::LYXW);
    EXPECT_EQ(O::getHaloDeviceFamilyFromArgument(HALOCS_DEVFAM_NONE), HALO_DEVICE_FAMILY::LYX);
    EXPECT_EQ(O::getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_JTAG), HALO_BOOT_MODE::JTAG);
    EXPECT_EQ(O::getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_SWD), HALO_BOOT_MODE::SWD);
    EXPECT_EQ(O::getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_WISP), HALO_BOOT_MODE::WISP);
    EXPECT_EQ(O::getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_NONE), HALO_BOOT_MODE::SCI);
    EXPECT_EQ(O::getHaloConnMethodFromArgument(HALOCS_CONN_SERIAL_IP), HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP);
    EXPECT_EQ(O::getHaloConnMethodFromArgument(HALOCS_CONN_IP_ADDRESS), HALO_SPECIFIED_CONNECTION::IP_ADDRESS);
    EXPECT_EQ(O::getHaloConnMethodFromArgument(HALOCS_CONN_NICKNAME), HALO_SPECIFIED_CONNECTION::NICKNAME);
    EXPECT_EQ(O::getHaloConnMethodFromArgument(HALOCS_CONN_COMPORT_NAME), HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER);
    EXPECT_EQ(O::getHaloResetSignalFromArgument(HALOCS_RESET_FLIPFLOP), HALO_COM_RESET_SIGNAL::FLIP_FLOP);
    EXPECT_EQ(O::getHaloResetSignalFromArgument(HALOCS_RESET_NONE), HALO_COM_RESET_SIGNAL::DIRECT);
    EXPECT_EQ(O::getHaloRtsDtrSettingFromArgument(HALOCS_RTS_DTR_YES), HALO_COM_RESET_RTS_DTR::YES);
    EXPECT_EQ(O::getHaloRtsDtrSettingFromArgument(HALOCS_RTS_DTR_INVERT), HALO_COM_RESET_RTS_DTR::INVERT);
    EXPECT_EQ(O::getHaloRtsDtrSettingFromArgument(HALOCS_RTS_DTR_NONE), HALO_COM_RESET_RTS_DTR::NO);
}

TEST(OperationManagerConversions, UnknownCoreValuesHaveTheirUnknownTexts)
{
    using O = OperationManager;
    EXPECT_EQ(O::getDLMStateString(HALO_DLM_STATE::RMA_ACK), "Return Material Authorization Acknowledged (RMA_ACK)");
    // The cast gives a value that has no text of its own, so the fallback text must come back.
    EXPECT_EQ(O::getDLMStateString(static_cast<HALO_DLM_STATE>(10)), "Unknown DLM state.");
    EXPECT_EQ(O::getDBGString(HALO_DBG_LEVEL::DBG_OFF), "DBG_OFF");
    EXPECT_EQ(O::getDBGString(HALO_DBG_LEVEL::UNKNOWN), "Unknown debug level.");
    // The empty braces give the value 0, the same number that HALOCS_PL_NONE converts to, so a
    // level that was not given reads as unknown.
    EXPECT_EQ(O::getProtLevelString(HALO_PROT_LEVEL{}), "Unknown Protection Level (PL).");
    EXPECT_EQ(O::getAuthLevelString(HALO_AUTH_LEVEL::AL1), "AL1");
    EXPECT_EQ(O::getAuthLevelString(static_cast<HALO_AUTH_LEVEL>(4)), "Unknown Authentication Level (AL).");
}

// The connection stops before connectBootMode, so there is nothing to disconnect and the
// disconnection text must not appear.
TEST_F(OperationManagerTest, LibraryThatCannotBeLoadedEndsTheConnectionWithoutADisconnection)
{
    make();
    zone->failing = {"initialize"};
    const std::string out = connect();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(has(out, "\tLoading library\t\t\t\t: FAILED! initialize failed.\n")) << out;
    EXPECT_FALSE(has(out, "Disconnecting")) << out;
    EXPECT_FALSE(called("connectBootMode"));
}

// Here the library has loaded and the connect call itself fails. startConnection must then run the
// disconnection on its own and call terminate, although the caller only sees false.
TEST_F(OperationManagerTest, FailedConnectIsTakenDown)
{
    make();
    zone->failing = {"connectBootMode"};
    const std::string out = connect();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(has(out, "\tEstablishing connection\t\t\t: FAILED! connectBootMode failed.\n\n"
                         "Disconnecting...\nDISCONNECTED.\n\n"))
        << out;
    EXPECT_TRUE(called("terminate"));
}

TEST_F(OperationManagerTest, ConnectionReportShowsTheProbeAsItsBehaviourDoes)
{
    // The report shows other forms of both settings than the device gets. The serial number is
    // printed in capitals, and "305" counts hundredths of a volt, so it is printed as 3.05 but
    // passed on as 305.
    params.emulatorName = "abc123";
    params.supplyVoltage = "305";
    const std::string veska = connect();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(has(veska, "\t\t- Emulator type\t\t: Tessaro Veska emulator\n")) << veska;
    EXPECT_TRUE(has(veska, "\t\t- Emulator selected\t: ABC123 (Serial number)\n")) << veska;
    EXPECT_TRUE(has(veska, "\t\t- Supply voltage (V)\t: 3.05\n")) << veska;
    EXPECT_TRUE(has(veska, "\tChecking the device type\t\t: SUCCESSFUL! \nCONNECTED.\n\n")) << veska;
    // The device gets the name as typed and the voltage as a number.
    EXPECT_EQ(zone->connectedPort, "abc123");
    EXPECT_EQ(zone->connectedVoltage, 305);

    // A nickname is shown as typed; a J-Link never powers the target.
    params.connectionMethod = HALOCS_CONN_NICKNAME;
    // params still holds "305" from the first half, so the external supply text and the 0 passed
    // to the device come from the kind of probe, not from a missing setting.
    make(EmulatorBehaviors::getJLinkBehavior());
    const std::string jlink = connect();
    EXPECT_TRUE(has(jlink, "\t\t- Emulator selected\t: abc123 (J-Link nickname)\n")) << jlink;
    EXPECT_TRUE(has(jlink, "\t\t- Supply voltage (V)\t: Using external power supply.\n")) << jlink;
    EXPECT_EQ(zone->connectedVoltage, 0);
}

TEST_F(OperationManagerTest, VendorProbeIsShownByItsOwnDescription)
{
    make(EmulatorBehaviors::getPartnerBehavior());
    // For this probe the type line takes its text from the device object, so the description must
    // be set before connecting.
    zone->description = "Partner probe X";
    const std::string out = connect();
    EXPECT_TRUE(has(out, "\t\t- Emulator type\t\t: Partner probe X\n")) << out;
}

TEST_F(OperationManagerTest, FailedTypeReadStillConnectsWithTheCometPresentation)
{
    make();
    // An unreadable type does not end the connection. The status then shows a debug level, which
    // the Comet presentation prints where groups with protection levels print PL and AL.
    zone->failing = {"getMCUTrustZoneType"};
    const std::string out = connect();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(has(out, "\tChecking the device type\t\t: FAILED! getMCUTrustZoneType failed.\nCONNECTED.\n")) << out;
    const std::string status = printed([&] { manager->displayCurrentStatus(); });
    EXPECT_TRUE(has(status, "\tDebug level\t: DBG2\n")) << status;
}

TEST_F(OperationManagerTest, EraseAllIsArmedBeforeConnectingOnlyWithTheMakersTools)
{
    make();
    // Must come before connect(): the erasure has to be in the call list ahead of connectBootMode,
    // which the comparison of the two positions checks.
    EXPECT_TRUE(manager->preConnectionInitialize());
    connect();
    const auto erase = std::find(zone->calls.begin(), zone->calls.end(), "allAreaErasure");
    ASSERT_NE(erase, zone->calls.end());
    EXPECT_LT(erase, std::find(zone->calls.begin(), zone->calls.end(), "connectBootMode"));

    // The new fake starts with an empty call list, so the erasure of the Veska half cannot be
    // mistaken for one made through the J-Link.
    make(EmulatorBehaviors::getJLinkBehavior());
    EXPECT_FALSE(manager->preConnectionInitialize());
    connect();
    EXPECT_FALSE(called("allAreaErasure"));
}

TEST_F(OperationManagerTest, LifecycleTargetOfAGroupWithProtectionLevelsIsAProtectionLevel)
{
    // On LYX5 the targets DPL and NSECSD are sent as protection levels 1 and 2, the numbers of PL0
    // and PL1, while SSD and OEM stay lifecycle transitions. COMET has no protection levels, so
    // the same DPL target goes out as setDLMState 4.
    const struct {
        HALO_MCUTZ_TYPE type;
        HALOCS_DLM_TYPE target;
        const char* call;
        const char* shown;
    } rows[] = {
        {HALO_MCUTZ_TYPE::LYX5, HALOCS_DLM_DPL, "setProtLevel 1", "Transitioning Protection Level (PL)..."},
        {HALO_MCUTZ_TYPE::LYX5, HALOCS_DLM_NSECSD, "setProtLevel 2", "Transitioning Protection Level (PL)..."},
        {HALO_MCUTZ_TYPE::LYX5, HALOCS_DLM_SSD, "setDLMState 9", "Transitioning DLM state..."},
        {HALO_MCUTZ_TYPE::LYX5, HALOCS_DLM_OEM, "setDLMState 9", "Transitioning DLM state..."},
        {HALO_MCUTZ_TYPE::COMET, HALOCS_DLM_DPL, "setDLMState 4", "Transitioning DLM state..."},
        {HALO_MCUTZ_TYPE::COMET, HALOCS_DLM_SSD, "setDLMState 2", "Transitioning DLM state..."},
    };
    for (const auto& row : rows) {
        make();
        // Set between make() and connect(), because the type is read while connecting and decides
        // how later targets are handled.
        zone->type = row.type;
        connect();
        const std::string out = printed([&] { EXPECT_TRUE(manager->transitionSecurityState(row.target)); });
        EXPECT_TRUE(called(row.call)) << row.call;
        EXPECT_TRUE(has(out, row.shown)) << out;
    }
}

TEST_F(OperationManagerTest, TransitionWhoseCurrentStateCannotBeReadStillRuns)
{
    connect();
    // Both calls fail, but only the second decides the result. The failed read prints its message
    // ahead of the heading and leaves the current state shown as unknown; the transition is still
    // attempted.
    zone->failing = {"getCurrentDLM", "setDLMState"};
    const std::string out = printed([&] { EXPECT_FALSE(manager->transitionDlmState(HALOCS_DLM_OEM)); });
    EXPECT_EQ(out, "getCurrentDLM failed.\n"
                   "Transitioning DLM state...\n"
                   "\tCurrent DLM state\t: Unknown DLM state.\n"
                   "\tTarget DLM state\t: Original Equipment Manufacturer (OEM)\n"
                   "FAILED! setDLMState failed.\n\n");
}

TEST_F(OperationManagerTest, BoundariesNotGivenKeepTheDevicesSizes)
{
    connect();
    BOUNDARY_PARAMS given;
    // Only this size is given, so 0x20 becomes 32 while code flash keeps the device's 256 and is
    // printed with the asterisk that marks a size taken from the device.
    given.dataFlashSecure = {"0x20", true};
    const std::string out = printed([&] { EXPECT_TRUE(manager->setIdauBoundaries(given)); });
    EXPECT_EQ(zone->boundariesSet, (HALO_IDAU_REGION{256, 0, 32, 32, 8, 0}));
    EXPECT_TRUE(has(out, "\t-\tCode Flash Secure\t(kB)\t: 256*\n\t-\tData Flash Secure\t(kB)\t: 32\n* indicates"))
        << out;
    EXPECT_TRUE(has(out, "SUCCESSFUL! \n\n")) << out;

    // Without the device's sizes nothing is set or printed.
    zone->failing = {"getCurrentIDAU"};
    // Without this, the setIDAUBoundaries call of the first half would still be found below.
    zone->calls.clear();
    EXPECT_EQ(printed([&] { EXPECT_FALSE(manager->setIdauBoundaries(given)); }), "");
    EXPECT_FALSE(called("setIDAUBoundaries"));
}

// A size that does not fit 32 bits is refused, never cut, and fails the
// boundary setting alone: nothing reaches the device.
TEST_F(OperationManagerTest, SizeBeyond32BitsFailsTheBoundarySetting)
{
    connect();
    BOUNDARY_PARAMS given;
    // Cut to 32 bits this would be 0x40, a plausible 64 kB. The exact text expected below also
    // shows that the settings block is not printed before the refusal.
    given.codeFlashSecure = {"0x100000040", true};
    const std::string out = printed([&] { EXPECT_FALSE(manager->setIdauBoundaries(given)); });
    EXPECT_EQ(out, "FAILED! partition size does not fit 32 bits: 0x100000040\n\n");
    EXPECT_FALSE(called("setIDAUBoundaries"));
}

TEST_F(OperationManagerTest, StatusWhoseLifecycleReadFailsShowsNoStatusBlock)
{
    connect();
    // The partition sizes are still read after the lifecycle read has failed, but the result is
    // false and the status block is left out.
    zone->failing = {"getCurrentDLM"};
    const std::string out = printed([&] { EXPECT_FALSE(manager->displayCurrentStatus()); });
    EXPECT_TRUE(called("getCurrentIDAU"));
    EXPECT_TRUE(has(out, "Reading the current secure/non-secure partition size of the device...FAILED! ok\n\n"))
        << out;
    EXPECT_FALSE(has(out, "Current status of the device")) << out;
}

TEST_F(OperationManagerTest, SipFlashSelectsTheSipPresentation)
{
    // Both rounds use the same device type and expect the MRAM line; the SiP line must appear in
    // the first round and be absent in the second.
    for (const bool sip : {true, false}) {
        make();
        zone->type = HALO_MCUTZ_TYPE::LYX5X2;
        zone->sipFlash = sip;
        connect();
        const std::string out = printed([&] { EXPECT_TRUE(manager->displayCurrentStatus()); });
        EXPECT_TRUE(has(out, "\t-\tCode MRAM Secure\t(kB)\t: 256\n")) << out;
        EXPECT_EQ(has(out, "SiP Flash Secure"), sip) << out;
    }
}

TEST_F(OperationManagerTest, BrioIsInitialisedByTheEraseAll)
{
    // Through the maker's tool the erase-all already ran while connecting.
    make();
    zone->type = HALO_MCUTZ_TYPE::BRIO;
    // Must precede connect(), or the erasure would not take place while connecting.
    manager->preConnectionInitialize();
    connect();
    // Emptied so that the check below proves that postConnectionInitialize reports success without
    // another call to the device.
    zone->calls.clear();
    const std::string veska = printed([&] { EXPECT_TRUE(manager->postConnectionInitialize()); });
    EXPECT_EQ(veska, "Initiating all area erasure with the ZuTaPOK command...\nSUCCESSFUL! \n\n");
    EXPECT_TRUE(zone->calls.empty());

    // With a J-Link nothing is erased while connecting, so postConnectionInitialize has to run the
    // erasure itself, and its failure becomes the result.
    make(EmulatorBehaviors::getJLinkBehavior());
    zone->type = HALO_MCUTZ_TYPE::BRIO;
    zone->failing = {"allAreaErasure"};
    connect();
    const std::string jlink = printed([&] { EXPECT_FALSE(manager->postConnectionInitialize()); });
    EXPECT_TRUE(has(jlink, "FAILED! allAreaErasure failed.\n")) << jlink;

    // Other groups have the initialise command.
    make();
    connect();
    const std::string lyx5 = printed([&] { EXPECT_TRUE(manager->postConnectionInitialize()); });
    EXPECT_EQ(lyx5, "Initializing device and rolling back Protection Level to PL2...\nSUCCESSFUL! \n\n");
    EXPECT_TRUE(called("initializeDevice"));
}

// The opposite of a failed connect that is taken down cleanly: when the disconnection fails,
// neither DISCONNECTED nor the call to terminate may follow.
TEST_F(OperationManagerTest, FailedDisconnectKeepsTheLibraryLoaded)
{
    connect();
    zone->failing = {"disconnectBootMode"};
    const std::string out = printed([&] { manager->disconnectDevice(); });
    EXPECT_EQ(out, "Disconnecting...\nFAILED! disconnectBootMode failed.\n\n");
    EXPECT_FALSE(called("terminate"));
}

TEST_F(OperationManagerTest, ComPortPresetsReachTheCoreAsItsValues)
{
    make();
    // Needs no connection. The flip-flop signal becomes 1, NO becomes 0 and INVERT becomes 2; as
    // the last two differ, swapping them would show.
    manager->presetComPortResetSignal(HALOCS_RESET_FLIPFLOP, HALOCS_RTS_DTR_NO, HALOCS_RTS_DTR_INVERT);
    EXPECT_TRUE(called("presetComPortResetSignalControl 1,0,2"));
}

}  // namespace
