/*
 * Writes the progress, settings and results of a run to standard output. Blocks of several lines
 * are mostly built in a string stream and handed to print in one piece, while short messages go
 * straight through print or printLine. Enum values become readable names in the getDisplay
 * methods, which fall back to a default name. The order of the blocks is up to the caller, as no
 * printer checks what was printed before.
 */
#include "console/ConsoleMessenger.h"

#include <iostream>
#include <sstream>

#include "console/ConsoleMessages.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// Any value other than SUMMARY_SUCCESS reads as failed, including SUMMARY_NOT_RUN, so callers must
// filter that one out where it should not show.
const char* resultText(std::int32_t result) { return result == SUMMARY_SUCCESS ? SUCCESS_MESSAGE : FAILED_MESSAGE; }

}  // namespace

// Adds no newline and no flush, so a label can be completed by a later call but may wait in the
// stream's buffer.
void ConsoleMessenger::print(const std::string& text) { std::cout << text; }

void ConsoleMessenger::printLine(const std::string& text) { std::cout << text << NEXT_LINE; }

void ConsoleMessenger::printIntroduction()
{
    // The first operand is made a std::string because two character arrays cannot be joined with
    // +.
    print(std::string(APPLICATION_NAME) + NEXT_LINE + "\tversion: " + APPLICATION_VERSION + " " + ALPHA_VERSION +
          NEXT_LINE + "\tby " + COMPANY_NAME + NEXT_LINE);
    printLine("");
}

void ConsoleMessenger::printCommandArgumentError(const std::string& error)
{
    print(COMMAND_ERROR_WARNING);
    printLine(error);
    printLine("");
}

void ConsoleMessenger::printStartConnection(const CONNECTION_PARAMS& params)
{
    std::ostringstream out;
    out << STARTING_CONNECTION_MESSAGE << NEXT_LINE;
    out << DEVICE_FAMILY_MESSAGE << getDisplayDeviceFamily(params.deviceFamily) << NEXT_LINE;
    out << EMULATOR_INFORMATION_MESSAGE << NEXT_LINE;
    out << EMULATOR_TYPE_MESSAGE << params.emulatorType << NEXT_LINE;
    out << BOOT_INTERFACE_MESSAGE << getDisplayBootInterface(params.bootInterface) << NEXT_LINE;
    out << EMULATOR_SELECTED_MESSAGE << params.emulatorName;
    // Automatic selection names no particular emulator, so there is no method to show. Otherwise
    // the method follows the name, as in "name (IP address)".
    if (params.emulatorName != EMU_AUTO_SELECTION) {
        out << " (" << getDisplayConnectionMethod(params.connectionMethod) << ")";
    }
    out << NEXT_LINE;
    out << SUPPLY_VOLTAGE_MESSAGE << params.supplyVoltage << NEXT_LINE;
    // A rate of "0" leaves the choice to the probe: a baud rate for SCI, a clock otherwise.
    const bool sci = params.bootInterface == HALOCS_BOOTIF_SCI;
    // A comparison of text, so only exactly "0" counts. SCI with "9600" prints the baud rate label
    // and 9600; SWD with "0" prints the speed label and "Default connection speed".
    const bool defaultRate = params.baudRate == "0";
    out << (sci ? BAUD_RATE_MESSAGE : CONNECTION_SPEED_MESSAGE);
    if (defaultRate) {
        out << (sci ? DEFAULT_BAUD_RATE : DEFAULT_CONNECTION_SPEED);
    } else {
        out << params.baudRate;
    }
    out << NEXT_LINE;
    // Every language other than Japanese is shown as English.
    out << LANGUAGE_MESSAGE << (params.language == HALOCS_LANG_JAPANESE ? JAPANESE_VALUE : ENGLISH_VALUE)
        << NEXT_LINE;
    print(out.str());
}

void ConsoleMessenger::printConnectingStatus()
{
    std::ostringstream out;
    out << NEXT_LINE << CONNECTING_STATUS_MESSAGE << NEXT_LINE;
    print(out.str());
}

void ConsoleMessenger::printRuntimeDependency(const std::string& libraryPath, const std::string& version,
                                              const std::string& signedPswPath)
{
    std::ostringstream out;
    out << RUNTIME_LIBRARY_MESSAGE << NEXT_LINE;
    out << FILE_PATH_MESSAGE << libraryPath << NEXT_LINE;
    out << DEPENDENCY_VERSION_MESSAGE << version << NEXT_LINE;
    // An empty path means there is no signed software to report, and heading and path line are
    // both left out.
    if (!signedPswPath.empty()) {
        out << SIGNED_PSW_MESSAGE << NEXT_LINE;
        out << FILE_PATH_MESSAGE << signedPswPath << NEXT_LINE;
    }
    print(out.str());
}

// text explains a failure; on success only the success word is printed.
void ConsoleMessenger::printResult(const std::string& text, bool success)
{
    if (success) {
        printSuccess("");
    } else {
        printFailed(text);
    }
}

void ConsoleMessenger::printSuccess(const std::string& text)
{
    print(SUCCESS_MESSAGE);
    printLine(text);
}

void ConsoleMessenger::printFailed(const std::string& text)
{
    print(FAILED_MESSAGE);
    printLine(text);
}

// Both states arrive as display text and are printed unchanged, so nothing here checks that they
// differ or are valid.
void ConsoleMessenger::printDlmTransition(const DLM_STRING_PARAMS& params)
{
    std::ostringstream out;
    out << TRANSITIONING_DLM_MESSAGE << NEXT_LINE;
    out << CURRENT_DLM_STATE_MESSAGE << params.currentDlm << NEXT_LINE;
    out << TARGET_DLM_STATE_MESSAGE << params.targetDlm << NEXT_LINE;
    print(out.str());
}

void ConsoleMessenger::printPlTransition(const PL_STRING_PARAMS& params)
{
    std::ostringstream out;
    out << TRANSITIONING_PL_MESSAGE << NEXT_LINE;
    out << CURRENT_PROT_LEVEL_MESSAGE << params.currentPl << NEXT_LINE;
    out << TARGET_PROT_LEVEL_MESSAGE << params.targetPl << NEXT_LINE;
    print(out.str());
}

void ConsoleMessenger::printDisconnection() { printLine(DISCONNECTING_MESSAGE); }

void ConsoleMessenger::printSummary(const SUMMARY_RESULT& summary)
{
    printLine(SUMMARY_MESSAGE);
    // The connection line is always shown; a connection that did not run counts as failed.
    printLine(std::string(CONNECTION_SUMMARY) + resultText(summary.connection));
    // Each row ties a label to its result, and the row order is the print order. A new action
    // needs a row here to appear in the summary.
    const struct {
        const char* label;
        std::int32_t result;
    } actions[] = {
        {IDAU_SUMMARY, summary.partition},     {DLM_SUMMARY, summary.dlmTransition},
        {PL_SUMMARY, summary.plTransition},    {STATUS_SUMMARY, summary.statusDisplay},
        {INITIALIZATION_SUMMARY, summary.initialization},
    };
    for (const auto& action : actions) {
        // Actions that were not run are skipped rather than shown as failed. If only the partition
        // setting succeeded, its line is the only one after the connection line.
        if (action.result != SUMMARY_NOT_RUN) printLine(std::string(action.label) + resultText(action.result));
    }
    printLine(END_SUMMARY);
    printLine("");
}

void ConsoleMessenger::setLanguage(HALOCS_LANG_TYPE newLanguage) { language = newLanguage; }

// Any family other than the two listed, the none value included, is shown as LYX.
std::string ConsoleMessenger::getDisplayDeviceFamily(HALOCS_DEVICE_FAMILY_TYPE family)
{
    switch (family) {
    case HALOCS_DEVFAM_ORV:
        return ORV_FAMILY_VALUE;
    case HALOCS_DEVFAM_LYXW:
        return LYXW_FAMILY_VALUE;
    default:
        return LYX_FAMILY_VALUE;
    }
}

// SCI has no case of its own: it shares the default with values that name no interface.
std::string ConsoleMessenger::getDisplayBootInterface(HALOCS_BOOTIF_TYPE bootInterface)
{
    switch (bootInterface) {
    case HALOCS_BOOTIF_JTAG:
        return JTAG_BOOT_VALUE;
    case HALOCS_BOOTIF_SWD:
        return SWD_BOOT_VALUE;
    case HALOCS_BOOTIF_WISP:
        return WISP_BOOT_VALUE;
    default:
        return SCI_BOOT_VALUE;
    }
}

// A plain serial number is the default, so a method added to the enum shows as one until it gets a
// case here.
std::string ConsoleMessenger::getDisplayConnectionMethod(HALOCS_CONNECTION_METHOD_TYPE method)
{
    switch (method) {
    case HALOCS_CONN_SERIAL_IP:
        return SERIAL_FOR_IP_VALUE;
    case HALOCS_CONN_IP_ADDRESS:
        return IP_ADDRESS_VALUE;
    case HALOCS_CONN_NICKNAME:
        return NICKNAME_VALUE;
    case HALOCS_CONN_COMPORT_NAME:
        return COMPORT_NAME_VALUE;
    default:
        return SERIAL_NUM_VALUE;
    }
}

}  // namespace TessaroElectronics::HALOConsole
