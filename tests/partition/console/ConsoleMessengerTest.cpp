/*
 * Pins the exact text the console messenger writes, down to tabs, trailing spaces and blank lines.
 * Each test hands a callable to printed and compares the text that comes back with a literal, so a
 * change of one character in a message fails here. Settings, transitions and summaries are passed
 * in as plain structs filled by the test, and a few name lookups are called directly for values
 * whose names the compared output does not show.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "PrintedOutput.h"
#include "console/ConsoleMessenger.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

TEST(ConsoleMessengerTest, IntroductionAndArgumentError)
{
    // The function is passed by itself because it takes no arguments; messages that need arguments
    // are wrapped in a lambda.
    EXPECT_EQ(printed(ConsoleMessenger::printIntroduction),
              "Brisa\n\tversion: 1.13.0.0 \n\tby Tessaro Electronics Corporation\n\n");
    // Japanese text passes through byte for byte, and the message ends with an empty line.
    EXPECT_EQ(printed([] { ConsoleMessenger::printCommandArgumentError("「引数不足」x"); }),
              "*****Command arguments error occurred!*****\n「引数不足」x\n\n");
}

TEST(ConsoleMessengerTest, ProgressTextAndResultShareALine)
{
    // print adds no line break, so the result that follows completes the same line. With true the
    // message is left out and only the space after "SUCCESSFUL!" remains; with false it is shown
    // after "FAILED!".
    EXPECT_EQ(printed([] {
                  ConsoleMessenger::print("Reading the current DLM state of the device...");
                  ConsoleMessenger::printResult("dropped on success", true);
                  ConsoleMessenger::print("Reading the current DLM state of the device...");
                  ConsoleMessenger::printResult("Device did not answer.", false);
              }),
              "Reading the current DLM state of the device...SUCCESSFUL! \n"
              "Reading the current DLM state of the device...FAILED! Device did not answer.\n");
    // Unlike printResult with true, printSuccess keeps the text it is given.
    EXPECT_EQ(printed([] { ConsoleMessenger::printSuccess("kept"); }), "SUCCESSFUL! kept\n");
    // The connecting line starts with a line break of its own, while the disconnecting line does
    // not.
    EXPECT_EQ(printed(ConsoleMessenger::printConnectingStatus), "\nConnecting...\n");
    EXPECT_EQ(printed(ConsoleMessenger::printDisconnection), "Disconnecting...\n");
}

TEST(ConsoleMessengerTest, ConnectionSettings)
{
    // Family, interface, connection method and language are left unset, so the expected text also
    // pins the defaults of CONNECTION_PARAMS: LYX, SCI and English.
    CONNECTION_PARAMS sci;
    sci.emulatorType = "Tessaro Veska emulator";
    sci.emulatorName = "Auto";
    sci.supplyVoltage = "3.30";
    // The rate is text, and "0" is shown as the word for the default rate instead of as a number.
    sci.baudRate = "0";
    EXPECT_EQ(printed([&] { ConsoleMessenger::printStartConnection(sci); }),
              "Starting connection with the following settings: \n"
              "\tDevice family\t: LYX\n"
              "\tEmulator information\t:\n"
              "\t\t- Emulator type\t\t: Tessaro Veska emulator\n"
              "\t\t- Connection interface\t: SCI\n"
              "\t\t- Emulator selected\t: Auto\n"
              "\t\t- Supply voltage (V)\t: 3.30\n"
              "\tBaud rate (bps)\t\t: Default baud rate\n"
              "\tDisplay errors in\t: English\n");

    // This case sets every field the first one left at its default. Here the lower-case name
    // "auto" with the nickname method gets the method in brackets, whereas "Auto" above stands
    // alone.
    CONNECTION_PARAMS swd;
    swd.deviceFamily = HALOCS_DEVFAM_LYXW;
    swd.emulatorType = "Segger J-Link";
    swd.emulatorName = "auto";
    swd.bootInterface = HALOCS_BOOTIF_SWD;
    swd.connectionMethod = HALOCS_CONN_NICKNAME;
    // The messenger prints the voltage as it receives it, so the caller must already have turned
    // the number into display text.
    swd.supplyVoltage = "Using external power supply.";
    swd.baudRate = "0";
    swd.language = HALOCS_LANG_JAPANESE;
    // With SWD the same "0" is shown under another label and another default text: connection
    // speed in Hz instead of baud rate in bps.
    EXPECT_EQ(printed([&] { ConsoleMessenger::printStartConnection(swd); }),
              "Starting connection with the following settings: \n"
              "\tDevice family\t: LYX for Wireless\n"
              "\tEmulator information\t:\n"
              "\t\t- Emulator type\t\t: Segger J-Link\n"
              "\t\t- Connection interface\t: SWD\n"
              "\t\t- Emulator selected\t: auto (J-Link nickname)\n"
              "\t\t- Supply voltage (V)\t: Using external power supply.\n"
              "\tConnection speed (Hz)\t: Default connection speed\n"
              "\tDisplay errors in\t: Japanese\n");
}

TEST(ConsoleMessengerTest, ConnectionSettingVariants)
{
    // Prints the whole settings block and returns one line of it, counted from zero: 0 is the
    // heading, 1 the device family, 4 the interface, 5 the emulator, 7 the rate and 8 the
    // language. Adding or moving a line in the block shifts the indexes used below.
    const auto line = [](const CONNECTION_PARAMS& params, std::size_t index) {
        std::istringstream lines(printed([&] { ConsoleMessenger::printStartConnection(params); }));
        std::string text;
        for (std::size_t i = 0; i <= index; ++i) std::getline(lines, text);
        return text;
    };
    // Only the exact text "0" is replaced by the default wording. "00" is printed as typed and an
    // empty rate leaves the value blank, which shows that the text is compared and not parsed as a
    // number.
    const struct {
        HALOCS_BOOTIF_TYPE bootInterface;
        const char* baudRate;
        const char* rateLine;
    } rates[] = {
        {HALOCS_BOOTIF_SCI, "00", "\tBaud rate (bps)\t\t: 00"},
        {HALOCS_BOOTIF_SCI, "", "\tBaud rate (bps)\t\t: "},
        {HALOCS_BOOTIF_SCI, "115200", "\tBaud rate (bps)\t\t: 115200"},
        {HALOCS_BOOTIF_JTAG, "0", "\tConnection speed (Hz)\t: Default connection speed"},
        {HALOCS_BOOTIF_WISP, "4000000", "\tConnection speed (Hz)\t: 4000000"},
    };
    for (const auto& r : rates) {
        // A new struct for each row keeps values of the previous row from leaking into the next.
        CONNECTION_PARAMS params;
        params.bootInterface = r.bootInterface;
        params.baudRate = r.baudRate;
        EXPECT_EQ(line(params, 7), r.rateLine);
    }
    // Values without a display name show the first one of their table; the
    // rate label follows the interface value itself, so it is no SCI rate.
    CONNECTION_PARAMS unknown;
    unknown.deviceFamily = static_cast<HALOCS_DEVICE_FAMILY_TYPE>(7);
    unknown.bootInterface = static_cast<HALOCS_BOOTIF_TYPE>(9);
    unknown.connectionMethod = static_cast<HALOCS_CONNECTION_METHOD_TYPE>(9);
    unknown.emulatorName = "12345";
    unknown.language = static_cast<HALOCS_LANG_TYPE>(2);
    EXPECT_EQ(line(unknown, 1), "\tDevice family\t: LYX");
    EXPECT_EQ(line(unknown, 4), "\t\t- Connection interface\t: SCI");
    EXPECT_EQ(line(unknown, 5), "\t\t- Emulator selected\t: 12345 (Serial number)");
    // The rate was never set on this struct, so the blank value also shows that it starts out
    // empty.
    EXPECT_EQ(line(unknown, 7), "\tConnection speed (Hz)\t: ");
    EXPECT_EQ(line(unknown, 8), "\tDisplay errors in\t: English");

    // These names appear in none of the lines compared above, so the lookups are checked directly.
    EXPECT_EQ(ConsoleMessenger::getDisplayDeviceFamily(HALOCS_DEVFAM_ORV), "ORV");
    EXPECT_EQ(ConsoleMessenger::getDisplayBootInterface(HALOCS_BOOTIF_JTAG), "JTAG");
    EXPECT_EQ(ConsoleMessenger::getDisplayBootInterface(HALOCS_BOOTIF_WISP), "WISP");
    EXPECT_EQ(ConsoleMessenger::getDisplayConnectionMethod(HALOCS_CONN_SERIAL_IP), "Serial number for IP");
    EXPECT_EQ(ConsoleMessenger::getDisplayConnectionMethod(HALOCS_CONN_IP_ADDRESS), "IP address");
    EXPECT_EQ(ConsoleMessenger::getDisplayConnectionMethod(HALOCS_CONN_COMPORT_NAME), "Serial port name");
}

TEST(ConsoleMessengerTest, RuntimeDependency)
{
    // An empty third argument drops the whole provisioning section. Empty library path and
    // version, as in the second call, still print their lines with blank values.
    EXPECT_EQ(printed([] { ConsoleMessenger::printRuntimeDependency("/opt/qvl/libQVL.so", "3.24.0", ""); }),
              "\tRuntime library\t:\n"
              "\t\t- File path\t\t: /opt/qvl/libQVL.so\n"
              "\t\t- Version\t\t: 3.24.0\n");
    EXPECT_EQ(printed([] { ConsoleMessenger::printRuntimeDependency("", "", "/home/u/psw.bin"); }),
              "\tRuntime library\t:\n"
              "\t\t- File path\t\t: \n"
              "\t\t- Version\t\t: \n"
              "\tSigned Provisioning Software\t: \n"
              "\t\t- File path\t\t: /home/u/psw.bin\n");
}

TEST(ConsoleMessengerTest, Transitions)
{
    // The members alternate between state and debug level, current before target. Only the first
    // and third reach the output; the debug levels are not printed.
    const DLM_STRING_PARAMS dlm{"Secure Software Development (SSD)", "DBG2", "Deployed (DPL)", "DBG1"};
    EXPECT_EQ(printed([&] { ConsoleMessenger::printDlmTransition(dlm); }),
              "Transitioning DLM state...\n"
              "\tCurrent DLM state\t: Secure Software Development (SSD)\n"
              "\tTarget DLM state\t: Deployed (DPL)\n");
    // Same layout as the DLM strings: the protection levels are printed and the authentication
    // levels are not.
    const PL_STRING_PARAMS pl{"PL2", "AL2", "PL1", "AL1"};
    EXPECT_EQ(printed([&] { ConsoleMessenger::printPlTransition(pl); }),
              "Transitioning Protection Level (PL)...\n"
              "\tCurrent Protection Level (PL)\t: PL2\n"
              "\tTarget Protection Level (PL)\t: PL1\n");
}

TEST(ConsoleMessengerTest, Summary)
{
    // The summary values are given by position, in the order of the printed lines: connection,
    // partition, DLM, PL, status display, initialization. The connection line is present even in a
    // default summary, while another step marked SUMMARY_NOT_RUN has no line. A value that is
    // neither success nor not-run counts as failed, as 3 does for the connection and -1 for the
    // partition setting.
    const struct {
        SUMMARY_RESULT summary;
        const char* text;
    } cases[] = {
        {{}, "----------SUMMARY OF RESULT----------\n"
             "Connection\t\t: FAILED! \n"
             "-------------END SUMMARY-------------\n\n"},
        {{SUMMARY_SUCCESS, SUMMARY_FAILED, SUMMARY_SUCCESS, SUMMARY_SUCCESS, SUMMARY_FAILED, SUMMARY_NOT_RUN},
         "----------SUMMARY OF RESULT----------\n"
         "Connection\t\t: SUCCESSFUL! \n"
         "Partition setting\t: FAILED! \n"
         "DLM transition\t\t: SUCCESSFUL! \n"
         "PL transition\t\t: SUCCESSFUL! \n"
         "Status display\t\t: FAILED! \n"
         "-------------END SUMMARY-------------\n\n"},
        {{3, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN, SUMMARY_SUCCESS},
         "----------SUMMARY OF RESULT----------\n"
         "Connection\t\t: FAILED! \n"
         "Device initialization\t: SUCCESSFUL! \n"
         "-------------END SUMMARY-------------\n\n"},
        {{SUMMARY_SUCCESS, -1, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN, SUMMARY_NOT_RUN},
         "----------SUMMARY OF RESULT----------\n"
         "Connection\t\t: SUCCESSFUL! \n"
         "Partition setting\t: FAILED! \n"
         "-------------END SUMMARY-------------\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printed([&] { ConsoleMessenger::printSummary(c.summary); }), c.text);
    }
}

}  // namespace
