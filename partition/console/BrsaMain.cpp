/*
 * Runs one console session from the named lock to the exit status. The accepted command line is
 * turned into connection settings, an emulator behaviour and a plan of actions, and an operation
 * manager then carries these out. Each step writes its result into one summary, from which the
 * exit status is worked out at the end. The build and plan functions only read the command
 * processor, so the decisions stay apart from the device work.
 */
#include "console/BrsaMain.h"

#include <boost/interprocess/exceptions.hpp>
#include <exception>
#include <string>

#include "console/ConsoleMessenger.h"
#include "console/EmulatorBehaviors.h"
#include "console/OperationManager.h"
#include "console/SingleInstanceLock.h"

namespace TessaroElectronics::HALOConsole {

namespace {

constexpr int EXIT_ALL_SUCCEEDED = 0;
constexpr int EXIT_FAILED = -1;

constexpr char ANOTHER_INSTANCE_MESSAGE[] = "ERROR: Another instance of Brisa (BRSA) is already running.";
constexpr char MUTEX_ERROR_MESSAGE[] = "ERROR: Failed to create or lock Brisa (BRSA) mutex: ";
constexpr char RUN_ERROR_MESSAGE[] = "ERROR: An error has occurred: ";

std::int32_t resultOf(bool success) { return success ? SUMMARY_SUCCESS : SUMMARY_FAILED; }

// Drops the flag that tells whether the option was given; boundaryItem below keeps it, because a
// boundary may be left out.
std::string argumentOf(const CommandProcessor& processor, HALOCS_COMMAND_TYPE command)
{
    std::string argument;
    processor.getArgumentOfCommand(command, argument);
    return argument;
}

IDAU_COMMAND_ITEM boundaryItem(const CommandProcessor& processor, HALOCS_COMMAND_TYPE command)
{
    IDAU_COMMAND_ITEM item;
    item.isPresent = processor.getArgumentOfCommand(command, item.value);
    return item;
}

// Everything after the lock is taken; the lock is released by its owner on every way out.
int runLocked(int argc, const char* const* argv)
{
    ConsoleMessenger::printIntroduction();
    auto processor = std::make_unique<CommandProcessor>(argc, argv);
    std::string error;
    // The check comes before the manager exists, so a faulty command line ends the run without any
    // device work and without a summary.
    if (!processor->createFinalCommandArgumentMap(error)) {
        ConsoleMessenger::printCommandArgumentError(error);
        return EXIT_FAILED;
    }
    // The introduction and any argument error are printed before this call, since the language is
    // taken from the accepted command line.
    ConsoleMessenger::setLanguage(processor->getUserLanguageType());

    CONNECTION_PARAMS params = buildConnectionParams(*processor);
    const HALOCS_EMULATOR_TYPE emulator = processor->getEmulatorType(params.emulatorType);
    // A serial-port emulator overrides the connection method from the options. This has to happen
    // before the manager is built from params and before startConnection gets them.
    if (emulator == HALOCS_EMU_COMPORT) params.connectionMethod = HALOCS_CONN_COMPORT_NAME;
    auto manager = std::make_unique<OperationManager>(createEmulatorBehavior(emulator), params);

    SUMMARY_RESULT summary;
    bool initializeRequested = processor->isActionPresent(HALOCS_ACTION_INITIALIZE);
    // The initialisation has two halves: this one runs before the connection, and
    // postConnectionInitialize runs only if the connection succeeds.
    if (initializeRequested) manager->preConnectionInitialize();
    manager->initializeHaloObject(params.language);

    const COM_RESET_PRESET preset = planComPortPreset(*processor, emulator);
    // The reset lines are set up before the connection is opened.
    if (preset.apply) manager->presetComPortResetSignal(preset.resetSignal, preset.rts, preset.dtr);

    const bool connected = manager->startConnection(params);
    summary.connection = resultOf(connected);

    // Actions left out of the plan never write to the summary, so their fields keep their initial
    // values.
    const ACTION_PLAN plan = planActions(*processor, initializeRequested, connected);
    if (plan.initialization) summary.initialization = resultOf(manager->postConnectionInitialize());
    // The order is boundary, DLM, PL, status, however the actions were listed. A failed action
    // does not stop the ones after it; it only shows in the summary and the exit status.
    if (plan.boundary) summary.partition = resultOf(manager->setIdauBoundaries(buildBoundaryParams(*processor)));
    if (plan.dlm) {
        const HALOCS_DLM_TYPE target = processor->getDlmType(argumentOf(*processor, HALOCS_CMD_DLM_TARGET_STATE));
        summary.dlmTransition = resultOf(manager->transitionSecurityState(target));
    }
    if (plan.pl) {
        const HALOCS_PL_TYPE target = processor->getPlType(argumentOf(*processor, HALOCS_CMD_PL_TARGET));
        summary.plTransition = resultOf(manager->transitionProtLevel(target));
    }
    if (plan.status) summary.statusDisplay = resultOf(manager->displayCurrentStatus());

    // A failed connection was taken down inside startConnection.
    if (connected) manager->disconnectDevice();
    ConsoleMessenger::printSummary(summary);
    // The status covers the connection too, so a run that never connected returns -1 although no
    // action failed.
    return isOverallSuccessful(summary) ? EXIT_ALL_SUCCEEDED : EXIT_FAILED;
}

}  // namespace

// Only an explicit SUMMARY_FAILED counts against the run. A good connection with a failed DLM
// transition gives false, whatever the other fields hold.
bool isOverallSuccessful(SUMMARY_RESULT summary)
{
    for (const std::int32_t result : {summary.connection, summary.partition, summary.dlmTransition,
                                      summary.plTransition, summary.statusDisplay, summary.initialization}) {
        if (result == SUMMARY_FAILED) return false;
    }
    return true;
}

CONNECTION_PARAMS buildConnectionParams(const CommandProcessor& processor)
{
    CONNECTION_PARAMS params;
    std::string text;
    // Family and boot interface are converted only when given, so otherwise the defaults of
    // CONNECTION_PARAMS stand.
    if (processor.getArgumentOfCommand(HALOCS_CMD_DEVICE_FAMILY, text))
        params.deviceFamily = processor.getDeviceFamilyType(text);
    // Kept as text here; runLocked asks the processor for the matching emulator type.
    processor.getArgumentOfCommand(HALOCS_CMD_EMU_TYPE, params.emulatorType);
    processor.getArgumentOfCommand(HALOCS_CMD_EMU_NAME, params.emulatorName);
    processor.getArgumentOfCommand(HALOCS_CMD_SIGNED_PSW, params.signedPswPath);
    text.clear();
    if (processor.getArgumentOfCommand(HALOCS_CMD_BOOT_INTERFACE, text))
        params.bootInterface = processor.getBootInterfaceType(text);
    // Converted even when the option is missing, so getConnectionMethodType decides what a missing
    // method means.
    params.connectionMethod = processor.getConnectionMethodType(argumentOf(processor, HALOCS_CMD_EMU_CONN));
    processor.getArgumentOfCommand(HALOCS_CMD_SUPPLY_VOLTAGE, params.supplyVoltage);
    processor.getArgumentOfCommand(HALOCS_CMD_CONN_BAUDRATE, params.baudRate);
    processor.getArgumentOfCommand(HALOCS_CMD_VENDOR_PROBE, params.vendorProbe);
    params.language = processor.getUserLanguageType();
    return params;
}

std::unique_ptr<IEmulatorBehavior> createEmulatorBehavior(HALOCS_EMULATOR_TYPE type)
{
    switch (type) {
    case HALOCS_EMU_VESKA: return EmulatorBehaviors::getVeskaBehavior();
    case HALOCS_EMU_VESKALITE: return EmulatorBehaviors::getVeskaLiteBehavior();
    case HALOCS_EMU_JLINK_QVLLIB: return EmulatorBehaviors::getJLinkQvlBehavior();
    case HALOCS_EMU_COMPORT: return EmulatorBehaviors::getComPortBehavior();
    case HALOCS_EMU_OTHER: return EmulatorBehaviors::getPartnerBehavior();
    // Any type without its own case lands here, so a new emulator type needs a case above or it
    // silently gets this behaviour.
    default: return EmulatorBehaviors::getJLinkBehavior();
    }
}

ACTION_PLAN planActions(const CommandProcessor& processor, bool initializeRequested, bool connected)
{
    ACTION_PLAN plan;
    // A fresh plan has every action off, so nothing runs without a connection.
    if (!connected) return plan;
    // A successful connection with the initialisation asked for skips every other action.
    if (initializeRequested) {
        // With initialisation and status both requested, only the initialisation is planned.
        plan.initialization = true;
        return plan;
    }
    plan.boundary = processor.isActionPresent(HALOCS_ACTION_BOUNDARY);
    plan.dlm = processor.isActionPresent(HALOCS_ACTION_DLM);
    plan.pl = processor.isActionPresent(HALOCS_ACTION_PL);
    plan.status = processor.isActionPresent(HALOCS_ACTION_STATUS);
    return plan;
}

COM_RESET_PRESET planComPortPreset(const CommandProcessor& processor, HALOCS_EMULATOR_TYPE emulator)
{
    COM_RESET_PRESET preset;
    std::string signal;
    // The RTS and DTR options count only together with a reset signal on a serial port; given
    // alone they are ignored and apply stays false.
    if (emulator != HALOCS_EMU_COMPORT || !processor.getArgumentOfCommand(HALOCS_CMD_COM_RESET_SIGNAL, signal))
        return preset;
    preset.apply = true;
    preset.resetSignal = processor.getResetSignalType(signal);
    std::string setting;
    // A setting that is not given keeps its default from COM_RESET_PRESET: YES for RTS and INVERT
    // for DTR.
    if (processor.getArgumentOfCommand(HALOCS_CMD_USE_RTS, setting))
        preset.rts = processor.getRtsDtrSettingType(setting);
    setting.clear();
    if (processor.getArgumentOfCommand(HALOCS_CMD_USE_DTR, setting))
        preset.dtr = processor.getRtsDtrSettingType(setting);
    return preset;
}

BOUNDARY_PARAMS buildBoundaryParams(const CommandProcessor& processor)
{
    const auto item = [&](HALOCS_COMMAND_TYPE command) { return boundaryItem(processor, command); };
    // The items are matched to the members of BOUNDARY_PARAMS by position. All six have the same
    // type, so two swapped entries would still compile and set the wrong boundary.
    return BOUNDARY_PARAMS{item(HALOCS_CMD_IDAU_CFS),   item(HALOCS_CMD_IDAU_CFNSC),   item(HALOCS_CMD_IDAU_DFS),
                           item(HALOCS_CMD_IDAU_SRAMS), item(HALOCS_CMD_IDAU_SRAMNSC), item(HALOCS_CMD_IDAU_SFS)};
}

int runConsole(int argc, const char* const* argv)
{
    // Declared outside both try blocks so that it lives until the function returns and covers the
    // whole run, error messages included.
    SingleInstanceLock lock(BRSA_NAMED_MUTEX);
    try {
        // Two different outcomes are kept apart: false means another instance holds the lock,
        // while an exception means the mutex itself could not be created or locked.
        if (!lock.tryLock()) {
            ConsoleMessenger::printLine(ANOTHER_INSTANCE_MESSAGE);
            return EXIT_FAILED;
        }
    } catch (const boost::interprocess::interprocess_exception& exception) {
        ConsoleMessenger::print(std::string(MUTEX_ERROR_MESSAGE) + exception.what());
        return EXIT_FAILED;
    }
    try {
        // Exceptions derived from std::exception become a message and -1; others are not caught
        // here.
        return runLocked(argc, argv);
    } catch (const std::exception& exception) {
        ConsoleMessenger::print(std::string(RUN_ERROR_MESSAGE) + exception.what());
        return EXIT_FAILED;
    }
}

}  // namespace TessaroElectronics::HALOConsole
