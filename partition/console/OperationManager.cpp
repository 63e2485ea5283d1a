/*
 * Runs one device session from connecting to disconnecting and prints the outcome of its steps.
 * startConnection creates the trust-zone object if there is none, connects through it and picks
 * the trustZoneType that matches the device. The later operations work through these two pointers
 * and return false when one they need is null, so startConnection has to come first. Static
 * converters turn command-line values into the core's enumerations on the way in and core values
 * into display names on the way out.
 */
#include "console/OperationManager.h"

#include <stdexcept>

#include "console/ConsoleMessages.h"
#include "console/ConsoleMessenger.h"
#include "console/TrustZoneTypes.h"

namespace TessaroElectronics::HALOConsole {

using namespace TessaroTrustZoneDebug;

namespace {

// An operation's outcome, then an empty line.
bool printOutcome(const std::string& err, bool success)
{
    // Hands success back unchanged, so an operation can end with this call as its return
    // statement.
    ConsoleMessenger::printResult(err, success);
    ConsoleMessenger::printLine("");
    return success;
}

}  // namespace

// Takes ownership of the behaviour and creates nothing yet; trustZone stays null until
// initializeHaloObject runs, and trustZoneType until setTrustZoneType does.
OperationManager::OperationManager(std::unique_ptr<IEmulatorBehavior> newBehavior, const CONNECTION_PARAMS&)
    : behavior(std::move(newBehavior))
{
}

OperationManager::~OperationManager()
{
    // Left to themselves the members would go in reverse order of declaration, the trust-zone
    // object last. The explicit resets delete it while the behaviour that created it still exists.
    trustZone.reset();
    behavior.reset();
    trustZoneType.reset();
}

HALO_LANGUAGE OperationManager::getHaloLanguageFromArgument(HALOCS_LANG_TYPE value)
{
    return value == HALOCS_LANG_JAPANESE ? HALO_LANGUAGE::JAPANESE : HALO_LANGUAGE::ENGLISH;
}

HALO_DEVICE_FAMILY OperationManager::getHaloDeviceFamilyFromArgument(HALOCS_DEVICE_FAMILY_TYPE value)
{
    switch (value) {
    case HALOCS_DEVFAM_ORV: return HALO_DEVICE_FAMILY::ORV;
    case HALOCS_DEVFAM_LYXW: return HALO_DEVICE_FAMILY::LYXW;
    // A value not listed above counts as LYX, so a new family needs a case of its own here.
    default: return HALO_DEVICE_FAMILY::LYX;
    }
}

HALO_BOOT_MODE OperationManager::getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_TYPE value)
{
    switch (value) {
    case HALOCS_BOOTIF_JTAG: return HALO_BOOT_MODE::JTAG;
    case HALOCS_BOOTIF_SWD: return HALO_BOOT_MODE::SWD;
    case HALOCS_BOOTIF_WISP: return HALO_BOOT_MODE::WISP;
    // SCI is the fallback for a boot interface not listed above.
    default: return HALO_BOOT_MODE::SCI;
    }
}

HALO_SPECIFIED_CONNECTION OperationManager::getHaloConnMethodFromArgument(HALOCS_CONNECTION_METHOD_TYPE value)
{
    switch (value) {
    case HALOCS_CONN_SERIAL_IP: return HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP;
    case HALOCS_CONN_IP_ADDRESS: return HALO_SPECIFIED_CONNECTION::IP_ADDRESS;
    case HALOCS_CONN_NICKNAME: return HALO_SPECIFIED_CONNECTION::NICKNAME;
    // Plain serial number is the fallback, and startConnection then shows the emulator name
    // through the behaviour rather than as given.
    default: return HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER;
    }
}

HALO_COM_RESET_SIGNAL OperationManager::getHaloResetSignalFromArgument(HALOCS_RESETSIGNAL_TYPE value)
{
    return value == HALOCS_RESET_FLIPFLOP ? HALO_COM_RESET_SIGNAL::FLIP_FLOP : HALO_COM_RESET_SIGNAL::DIRECT;
}

HALO_COM_RESET_RTS_DTR OperationManager::getHaloRtsDtrSettingFromArgument(HALOCS_RTS_DTR_TYPE value)
{
    switch (value) {
    case HALOCS_RTS_DTR_YES: return HALO_COM_RESET_RTS_DTR::YES;
    case HALOCS_RTS_DTR_INVERT: return HALO_COM_RESET_RTS_DTR::INVERT;
    default: return HALO_COM_RESET_RTS_DTR::NO;
    }
}

HALO_DLM_STATE OperationManager::getHaloDlmStateFromArgument(HALOCS_DLM_TYPE value)
{
    switch (value) {
    case HALOCS_DLM_SSD: return HALO_DLM_STATE::SSD;
    case HALOCS_DLM_NSECSD: return HALO_DLM_STATE::NSECSD;
    case HALOCS_DLM_DPL: return HALO_DLM_STATE::DPL;
    case HALOCS_DLM_OEM: return HALO_DLM_STATE::OEM;
    // A target outside these four becomes UNKNOWN, and transitionDlmState hands that on to
    // setDLMState as it is.
    default: return HALO_DLM_STATE::UNKNOWN;
    }
}

HALO_PROT_LEVEL OperationManager::getHaloProtLevelFromArgument(HALOCS_PL_TYPE value)
{
    // transitionSecurityState asks only for PL1 and PL0; the unspecified value gives PL2, and a
    // value not listed gives the zero-initialised level.
    switch (value) {
    case HALOCS_PL_UNSPECIFIED: return HALO_PROT_LEVEL::PL2;
    case HALOCS_PL_PL1: return HALO_PROT_LEVEL::PL1;
    case HALOCS_PL_PL0: return HALO_PROT_LEVEL::PL0;
    default: return HALO_PROT_LEVEL{};
    }
}

std::string OperationManager::getDLMStateString(HALO_DLM_STATE value)
{
    // Covers more states than getHaloDlmStateFromArgument can produce: CM, the two LCK and the two
    // RMA states can be read from a device and shown, but not asked for as a target.
    switch (value) {
    case HALO_DLM_STATE::CM: return CM_VALUE;
    case HALO_DLM_STATE::SSD: return SSD_VALUE;
    case HALO_DLM_STATE::NSECSD: return NSECSD_VALUE;
    case HALO_DLM_STATE::DPL: return DPL_VALUE;
    case HALO_DLM_STATE::LCK_DBG: return LCK_DBG_VALUE;
    case HALO_DLM_STATE::LCK_BOOT: return LCK_BOOT_VALUE;
    case HALO_DLM_STATE::RMA_REQ: return RMA_REQ_VALUE;
    case HALO_DLM_STATE::RMA_ACK: return RMA_ACK_VALUE;
    case HALO_DLM_STATE::OEM: return OEM_VALUE;
    default: return UNKNOWN_DLM_VALUE;
    }
}

std::string OperationManager::getDBGString(HALO_DBG_LEVEL value)
{
    switch (value) {
    case HALO_DBG_LEVEL::DBG0: return DBG0_VALUE;
    case HALO_DBG_LEVEL::DBG1: return DBG1_VALUE;
    case HALO_DBG_LEVEL::DBG2: return DBG2_VALUE;
    case HALO_DBG_LEVEL::DBG_OFF: return DBG_OFF_VALUE;
    default: return UNKNOWN_DBG_VALUE;
    }
}

std::string OperationManager::getProtLevelString(HALO_PROT_LEVEL value)
{
    switch (value) {
    case HALO_PROT_LEVEL::PL0: return PL0_VALUE;
    case HALO_PROT_LEVEL::PL1: return PL1_VALUE;
    case HALO_PROT_LEVEL::PL2: return PL2_VALUE;
    default: return UNKNOWN_PL_VALUE;
    }
}

std::string OperationManager::getAuthLevelString(HALO_AUTH_LEVEL value)
{
    switch (value) {
    case HALO_AUTH_LEVEL::AL0: return AL0_VALUE;
    case HALO_AUTH_LEVEL::AL1: return AL1_VALUE;
    case HALO_AUTH_LEVEL::AL2: return AL2_VALUE;
    default: return UNKNOWN_AL_VALUE;
    }
}

void OperationManager::initializeHaloObject(HALOCS_LANG_TYPE language)
{
    // Releasing the old object first means that two never exist at once; the assignment alone
    // would create the new one before deleting the old.
    trustZone.reset();
    trustZone = behavior->getHALOAPIObject("", getHaloLanguageFromArgument(language));
}

void OperationManager::presetComPortResetSignal(HALOCS_RESETSIGNAL_TYPE resetSignal, HALOCS_RTS_DTR_TYPE rts,
                                                HALOCS_RTS_DTR_TYPE dtr)
{
    // Has no effect before initializeHaloObject. The preset is made on the current object, so
    // creating another one afterwards would lose it.
    if (!trustZone) return;
    trustZone->presetComPortResetSignalControl(getHaloResetSignalFromArgument(resetSignal),
                                               getHaloRtsDtrSettingFromArgument(rts),
                                               getHaloRtsDtrSettingFromArgument(dtr));
}

bool OperationManager::startConnection(const CONNECTION_PARAMS& params)
{
    // An existing object is kept, because presetComPortResetSignal may already have been applied
    // to it. The language in params counts only when the object is created here.
    if (!trustZone) initializeHaloObject(params.language);

    const HALO_EMULATOR emulator = behavior->getHaloEmuType();
    const HALO_DEVICE_FAMILY family = getHaloDeviceFamilyFromArgument(params.deviceFamily);
    const HALO_BOOT_MODE bootMode = getHaloBootInterfaceFromArgument(params.bootInterface);
    const HALO_SPECIFIED_CONNECTION method = getHaloConnMethodFromArgument(params.connectionMethod);
    // Voltage and speed are settled by the behaviour once, and the same two values are both
    // displayed and passed to connectBootMode, so the printed settings are those used.
    const int supplyVoltage = behavior->getSupplyVoltage(params.supplyVoltage);
    const int speed = behavior->getBaudRate(params.baudRate);

    // Only a third-party emulator is asked for its own description; when that is empty, the
    // behaviour's display name is shown instead.
    const std::string description =
        emulator == HALO_EMULATOR::THIRD_PARTY ? trustZone->getThirdPartyEmulatorDescription() : std::string{};
    // A copy for display only. The connection below still uses the values in params, such as the
    // emulator name before any change made for showing it.
    CONNECTION_PARAMS shown;
    shown.deviceFamily = params.deviceFamily;
    shown.bootInterface = params.bootInterface;
    shown.connectionMethod = params.connectionMethod;
    shown.language = params.language;
    shown.emulatorType = description.empty() ? behavior->getDisplayEmulatorType() : description;
    // A nickname is shown as the user gave it; any other method has the name go through the
    // behaviour's serial number display.
    shown.emulatorName = method == HALO_SPECIFIED_CONNECTION::NICKNAME
                             ? params.emulatorName
                             : behavior->getDisplayEmulatorSerial(params.emulatorName);
    shown.supplyVoltage = behavior->getDisplaySupplyVoltage(supplyVoltage);
    shown.baudRate = std::to_string(speed);
    ConsoleMessenger::printStartConnection(shown);

    if (trustZone->isJsonSupportFileSelected()) {
        ConsoleMessenger::printRuntimeDependency(trustZone->getDependencyFilePath(),
                                                 trustZone->getDependencyVersion(), params.signedPswPath);
    }

    ConsoleMessenger::printConnectingStatus();
    ConsoleMessenger::print(LOADING_LIBRARY_STATUS_MESSAGE);
    std::string err;
    const bool loaded = trustZone->initialize(err);
    ConsoleMessenger::printResult(err, loaded);
    // There is no connection to end at this point, so a failed load returns without calling
    // disconnectDevice.
    if (!loaded) return false;

    // Carries out the request noted by preConnectionInitialize, once the library is loaded and
    // before the connection is made. Clearing the flag keeps a later startConnection from asking
    // for the erase-all again.
    if (initializeRequested) {
        std::string ignored;
        trustZone->allAreaErasure(ignored);
        initializeRequested = false;
    }

    // The connection method and, below, the signed file's path are not arguments of
    // connectBootMode, so they have to be set on the object before that call.
    trustZone->setEmulatorConnectionMethod(method);
    ConsoleMessenger::print(ESTABLISHING_CONNECTION_STATUS_MESSAGE);
    trustZone->presetEncSignedProvSwFilePath(params.signedPswPath);
    // The same string serves each step, so it is emptied to keep text from an earlier step out of
    // this one's result.
    err.clear();
    const bool connected =
        trustZone->connectBootMode(family, emulator, bootMode, params.emulatorName, supplyVoltage, speed, err);
    ConsoleMessenger::printResult(err, connected);
    if (!connected) {
        ConsoleMessenger::printLine("");
        // The library is already loaded here, so a failed connection still goes through
        // disconnectDevice, which tries the disconnect and then the unloading.
        disconnectDevice();
        return false;
    }

    ConsoleMessenger::print(ANALYZING_DEVICE_TYPE_MESSAGE);
    // A failed read still leaves a connection; the type then stays 0.
    HALO_MCUTZ_TYPE type{};
    err.clear();
    const bool typeRead = trustZone->getMCUTrustZoneType(type, err);
    // Called even when the type could not be read, so that trustZoneType is set after every
    // successful connection and the later operations have a presentation to work with.
    setTrustZoneType(type);
    ConsoleMessenger::printResult(err, typeRead);
    ConsoleMessenger::printLine(CONNECTED_STATUS_MESSAGE);
    ConsoleMessenger::printLine("");
    return true;
}

void OperationManager::setTrustZoneType(HALO_MCUTZ_TYPE type)
{
    // Each branch replaces the previous presentation, and a type not listed gets the Comet one, so
    // the pointer is never null afterwards.
    switch (type) {
    case HALO_MCUTZ_TYPE::LYX5: trustZoneType = std::make_unique<LYX5TrustZoneType>(); break;
    case HALO_MCUTZ_TYPE::BRIO: trustZoneType = std::make_unique<BrioTrustZoneType>(); break;
    case HALO_MCUTZ_TYPE::LYX5X2:
        // This type alone does not settle the partitions to show; the trust-zone object is asked
        // whether SiP flash is present, so the choice depends on an open connection.
        if (isSipFlashSupported())
            trustZoneType = std::make_unique<LYX5x2SipTrustZoneType>();
        else
            trustZoneType = std::make_unique<LYX5x2TrustZoneType>();
        break;
    case HALO_MCUTZ_TYPE::ORVM7_PZ: trustZoneType = std::make_unique<ORVM7ProtectZoneType>(); break;
    case HALO_MCUTZ_TYPE::LYXW: trustZoneType = std::make_unique<LYXWTrustZoneType>(); break;
    default: trustZoneType = std::make_unique<CometTrustZoneType>(); break;
    }
}

bool OperationManager::isSipFlashSupported()
{
    bool present = false;
    std::string err;
    // The answer in present counts only when the check itself succeeded. A missing object or a
    // failed check gives false, and the error text is dropped.
    return trustZone && trustZone->checkSipFlashAvailability(present, err) && present;
}

bool OperationManager::preConnectionInitialize()
{
    // Only notes the request; startConnection acts on it, so this has to be called before
    // connecting. False means that the behaviour is not the maker's own and nothing was noted.
    if (!behavior->isTessaroEmulator()) return false;
    initializeRequested = true;
    return true;
}

bool OperationManager::postConnectionInitialize()
{
    if (!trustZoneType || !behavior) return false;
    // Groups with an initialise command go through initializeDevice, which prints its own message
    // and outcome; the rest of this method serves the erase-all groups.
    if (trustZoneType->supportInitializationCommand()) return initializeDevice();
    // The erase-all initialises this group; the maker's tools ran it while connecting.
    trustZoneType->printInitializationMessage();
    std::string err;
    bool erased = false;
    // Nothing is sent to the device in this branch. Its success relies on preConnectionInitialize
    // having been called before startConnection; with other tools the erase-all runs here, over
    // the open connection.
    if (behavior->isTessaroEmulator()) {
        erased = true;
    } else if (trustZone) {
        erased = trustZone->allAreaErasure(err);
    }
    return printOutcome(err, erased);
}

bool OperationManager::initializeDevice()
{
    if (!trustZoneType || !trustZone) return false;
    trustZoneType->printInitializationMessage();
    std::string err;
    // printOutcome takes err by reference, so it sees the text filled in by initializeDevice
    // whichever argument is evaluated first.
    return printOutcome(err, trustZone->initializeDevice(err));
}

bool OperationManager::transitionSecurityState(HALOCS_DLM_TYPE target)
{
    if (!trustZoneType) return false;
    // Groups without protection levels take the lifecycle target as it is. For the others it is
    // translated: SSD becomes the OEM state, NSECSD becomes PL1 and DPL becomes PL0. A request for
    // DPL thus ends in setProtLevel with PL0 and never reaches setDLMState.
    if (!trustZoneType->hasProtectionLevel()) return transitionDlmState(target);
    switch (target) {
    case HALOCS_DLM_SSD: return transitionDlmState(HALOCS_DLM_OEM);
    case HALOCS_DLM_NSECSD: return transitionProtLevel(HALOCS_PL_PL1);
    case HALOCS_DLM_DPL: return transitionProtLevel(HALOCS_PL_PL0);
    default: return transitionDlmState(target);
    }
}

bool OperationManager::transitionDlmState(HALOCS_DLM_TYPE target)
{
    if (!trustZone) return false;
    HALO_DLM_STATE current{};
    HALO_DBG_LEVEL debugLevel{};
    std::string err;
    // The current state serves only the "from" side of the message, so a failed read is printed
    // and the transition is still tried, with zero values standing for the state.
    if (!trustZone->getCurrentDLM(current, debugLevel, err)) {
        ConsoleMessenger::printLine(err);
        current = HALO_DLM_STATE{};
        debugLevel = HALO_DBG_LEVEL{};
    }
    const HALO_DLM_STATE targetState = getHaloDlmStateFromArgument(target);
    err.clear();
    const bool changed = trustZone->setDLMState(targetState, err);
    // current was read before the change, so it still names the old state. The line is printed
    // whether or not the change succeeded; printOutcome then tells which.
    ConsoleMessenger::printDlmTransition(
        DLM_STRING_PARAMS{getDLMStateString(current), getDBGString(debugLevel), getDLMStateString(targetState), ""});
    return printOutcome(err, changed);
}

bool OperationManager::transitionProtLevel(HALOCS_PL_TYPE target)
{
    if (!trustZone) return false;
    HALO_PROT_LEVEL current{};
    HALO_AUTH_LEVEL authLevel{};
    std::string err;
    // Works as in transitionDlmState: the levels read here are only displayed, and a failure to
    // read them does not stop the change.
    if (!trustZone->getCurrentProtAndAuthLevel(current, authLevel, err)) {
        ConsoleMessenger::printLine(err);
        current = HALO_PROT_LEVEL{};
        authLevel = HALO_AUTH_LEVEL{};
    }
    const HALO_PROT_LEVEL targetLevel = getHaloProtLevelFromArgument(target);
    err.clear();
    const bool changed = trustZone->setProtLevel(targetLevel, err);
    ConsoleMessenger::printPlTransition(
        PL_STRING_PARAMS{getProtLevelString(current), getAuthLevelString(authLevel), getProtLevelString(targetLevel), ""});
    return printOutcome(err, changed);
}

bool OperationManager::setIdauBoundaries(const BOUNDARY_PARAMS& params)
{
    if (!trustZone || !trustZoneType) return false;
    HALO_IDAU_REGION current;
    std::string err;
    // The current sizes stand in for each one the user left out, so without them nothing is
    // programmed.
    if (!trustZone->getCurrentIDAU(current, err)) return false;

    HALO_IDAU_REGION target;
    try {
        target = trustZoneType->getHaloMemoryPartitions(params);
    } catch (const std::out_of_range& refused) {
        // A size beyond 32 bits is refused rather than cut; the run still
        // ends through its disconnect and summary.
        return printOutcome(refused.what(), false);
    }
    // What the user did not give stays as the device has it.
    const auto keep = [](const IDAU_COMMAND_ITEM& item, std::uint32_t& size, std::uint32_t currentSize) {
        if (!item.isPresent) size = currentSize;
    };
    // The presence flag decides, not the size, so an explicit 0 is programmed as 0. With "0x40"
    // given for secure code flash and nothing for its NSC part, on a device holding 32 and 16, the
    // target becomes 64 and 16.
    keep(params.codeFlashSecure, target.codeFlashSecure, current.codeFlashSecure);
    keep(params.codeFlashNsc, target.codeFlashNsc, current.codeFlashNsc);
    keep(params.dataFlashSecure, target.dataFlashSecure, current.dataFlashSecure);
    keep(params.sramSecure, target.sramSecure, current.sramSecure);
    keep(params.sramNsc, target.sramNsc, current.sramNsc);
    keep(params.sipFlashSecure, target.sipFlashSecure, current.sipFlashSecure);

    err.clear();
    const bool set = trustZone->setIDAUBoundaries(target, err);

    // Built from the final numbers rather than the user's text, so "0x40" is shown as 64. The
    // presence flag goes along so that sizes kept from the device can be marked.
    const auto shown = [](std::uint32_t size, const IDAU_COMMAND_ITEM& item) {
        return IDAU_COMMAND_ITEM{std::to_string(size), item.isPresent};
    };
    // The items are filled by position and share one type, so a swapped pair would compile and
    // show sizes under the wrong labels.
    trustZoneType->printSetBoundaryMessage(BOUNDARY_PARAMS{
        shown(target.codeFlashSecure, params.codeFlashSecure), shown(target.codeFlashNsc, params.codeFlashNsc),
        shown(target.dataFlashSecure, params.dataFlashSecure), shown(target.sramSecure, params.sramSecure),
        shown(target.sramNsc, params.sramNsc), shown(target.sipFlashSecure, params.sipFlashSecure)});
    return printOutcome(err, set);
}

bool OperationManager::displayCurrentStatus()
{
    if (!trustZoneType) return false;
    // Starting from zero gives a level that the group does not read a defined value when it is
    // passed to the name functions below.
    HALO_DLM_STATE dlmState{};
    HALO_DBG_LEVEL debugLevel{};
    HALO_PROT_LEVEL protLevel{};
    HALO_AUTH_LEVEL authLevel{};
    const bool levelsRead =
        trustZoneType->getDeviceDlmAndPLAL(trustZone.get(), dlmState, debugLevel, protLevel, authLevel);

    ConsoleMessenger::print(READING_DEVICE_IDAU);
    HALO_IDAU_REGION region;
    std::string err;
    // The regions are read even when the levels could not be, but the result printed for this step
    // is that of both reads together.
    const bool regionRead = trustZone && trustZone->getCurrentIDAU(region, err);
    const bool read = levelsRead && regionRead;
    ConsoleMessenger::printResult(err, read);

    if (read) {
        // The false flag has no effect in printStatusBlock, which prints the values without
        // asterisks.
        const auto size = [](std::uint32_t value) { return IDAU_COMMAND_ITEM{std::to_string(value), false}; };
        trustZoneType->printDeviceStatusMessage(
            DLM_STRING_PARAMS{getDLMStateString(dlmState), getDBGString(debugLevel), "", ""},
            BOUNDARY_PARAMS{size(region.codeFlashSecure), size(region.codeFlashNsc), size(region.dataFlashSecure),
                            size(region.sramSecure), size(region.sramNsc), size(region.sipFlashSecure)},
            PL_STRING_PARAMS{getProtLevelString(protLevel), getAuthLevelString(authLevel), "", ""});
    }
    ConsoleMessenger::printLine("");
    return read;
}

void OperationManager::disconnectDevice()
{
    // With no object there is nothing to end and nothing is printed. The object itself is kept
    // after a disconnect, so a further startConnection would use it again.
    if (!trustZone) return;
    ConsoleMessenger::printDisconnection();
    std::string err;
    // The library is unloaded only after a clean disconnect.
    const bool disconnected = trustZone->disconnectBootMode(err) && trustZone->terminate(err);
    if (disconnected) {
        ConsoleMessenger::printLine(DISCONNECTED_STATUS_MESSAGE);
    } else {
        // The text comes from whichever of the two calls failed, since terminate is not reached
        // after a failed disconnect.
        ConsoleMessenger::printFailed(err);
    }
    ConsoleMessenger::printLine("");
}

}  // namespace TessaroElectronics::HALOConsole
