/*
 * Holds the fixed texts from which the console output is put together, grouped by the phase of a
 * run in which they appear. Most are labels: ConsoleMessenger writes the label, then the value,
 * then NEXT_LINE, so a label carries its own indentation and separator but no line break. Tabs
 * inside the labels bring the colons of related lines to a common column, which a change of
 * wording can disturb. As inline constexpr arrays they can be included in several source files
 * without clashing definitions.
 */
#pragma once

// Every text the console prints of its own. They are English whatever the
// language of the run.

namespace TessaroElectronics::HALOConsole {

// Introduction and argument errors
inline constexpr char APPLICATION_NAME[] = "Brisa";
// printIntroduction adds the "version: " prefix and a blank after this text, so neither belongs
// here.
inline constexpr char APPLICATION_VERSION[] = "1.13.0.0";
inline constexpr char ALPHA_VERSION[] = "";
inline constexpr char COMPANY_NAME[] = "Tessaro Electronics Corporation";
// A plain newline character that, unlike std::endl, does not ask the stream to flush.
inline constexpr char NEXT_LINE[] = "\n";
// Carries its own newline because printCommandArgumentError writes it with print, not printLine.
// Without it the error text would run on in the same line.
inline constexpr char COMMAND_ERROR_WARNING[] = "*****Command arguments error occurred!*****\n";

// Connection settings
inline constexpr char STARTING_CONNECTION_MESSAGE[] = "Starting connection with the following settings: ";
inline constexpr char DEVICE_FAMILY_MESSAGE[] = "\tDevice family\t: ";
// Ends in a bare colon because it is a heading: no value follows, and the items below it are
// indented by one more tab.
inline constexpr char EMULATOR_INFORMATION_MESSAGE[] = "\tEmulator information\t:";
// With tab stops every eight columns, the four items of this block put their colons at column 40.
// Here 16 + 15 characters give 31, and two tabs lead to 32 and 40; the connection interface
// reaches 38, and one tab leads to 40.
inline constexpr char EMULATOR_TYPE_MESSAGE[] = "\t\t- Emulator type\t\t: ";
inline constexpr char BOOT_INTERFACE_MESSAGE[] = "\t\t- Connection interface\t: ";
inline constexpr char EMULATOR_SELECTED_MESSAGE[] = "\t\t- Emulator selected\t: ";
inline constexpr char SUPPLY_VOLTAGE_MESSAGE[] = "\t\t- Supply voltage (V)\t: ";
// Takes turns with CONNECTION_SPEED_MESSAGE on the same output line, so both colons stand at
// column 32: 8 + 15 = 23 needs two tabs, 8 + 21 = 29 needs one.
inline constexpr char BAUD_RATE_MESSAGE[] = "\tBaud rate (bps)\t\t: ";
// Shown in place of the number when the rate is "0".
inline constexpr char DEFAULT_BAUD_RATE[] = "Default baud rate";
inline constexpr char CONNECTION_SPEED_MESSAGE[] = "\tConnection speed (Hz)\t: ";
inline constexpr char DEFAULT_CONNECTION_SPEED[] = "Default connection speed";
inline constexpr char LANGUAGE_MESSAGE[] = "\tDisplay errors in\t: ";
inline constexpr char ENGLISH_VALUE[] = "English";
inline constexpr char JAPANESE_VALUE[] = "Japanese";
// Also a marker: printStartConnection compares the emulator name with this text and leaves out the
// connection method on a match. Code that sets the name must use exactly this spelling.
inline constexpr char EMU_AUTO_SELECTION[] = "Auto";

// Display names of command-line values
inline constexpr char LYX_FAMILY_VALUE[] = "LYX";
inline constexpr char ORV_FAMILY_VALUE[] = "ORV";
inline constexpr char LYXW_FAMILY_VALUE[] = "LYX for Wireless";
// The fallback of getDisplayBootInterface, so it also appears for a value that names no interface.
inline constexpr char SCI_BOOT_VALUE[] = "SCI";
inline constexpr char JTAG_BOOT_VALUE[] = "JTAG";
inline constexpr char SWD_BOOT_VALUE[] = "SWD";
inline constexpr char WISP_BOOT_VALUE[] = "WISP";
// The fallback of getDisplayConnectionMethod.
inline constexpr char SERIAL_NUM_VALUE[] = "Serial number";
inline constexpr char SERIAL_FOR_IP_VALUE[] = "Serial number for IP";
inline constexpr char IP_ADDRESS_VALUE[] = "IP address";
inline constexpr char NICKNAME_VALUE[] = "J-Link nickname";
inline constexpr char COMPORT_NAME_VALUE[] = "Serial port name";

// Emulator display names
inline constexpr char VESKA_EMU_VALUE[] = "Tessaro Veska emulator";
inline constexpr char VESKALITE_EMU_VALUE[] = "Tessaro Veska Lite emulator";
inline constexpr char JLINK_EMU_VALUE[] = "Segger J-Link";
inline constexpr char JLINK_QVLLIB_EMU_VALUE[] = "Segger J-Link (QVL library)";
inline constexpr char THIRD_PARTY_EMU_VALUE[] = "Third party emulator";
inline constexpr char COMPORT_EMU_VALUE[] = "COM port";
inline constexpr char COMPORT_NOT_SELECTED[] = "COM port not selected";
inline constexpr char USING_EXTERNAL_POWER[] = "Using external power supply.";

// Connection progress and disconnection
inline constexpr char CONNECTING_STATUS_MESSAGE[] = "Connecting...";
// No newline at the end, so whatever is printed next continues this line. The three step labels
// bring their colons to column 48: this one goes from 23 through four tabs, the device type from
// 32 through two, the connection from 31 through three.
inline constexpr char LOADING_LIBRARY_STATUS_MESSAGE[] = "\tLoading library\t\t\t\t: ";
inline constexpr char ANALYZING_DEVICE_TYPE_MESSAGE[] = "\tChecking the device type\t\t: ";
inline constexpr char ESTABLISHING_CONNECTION_STATUS_MESSAGE[] = "\tEstablishing connection\t\t\t: ";
inline constexpr char CONNECTED_STATUS_MESSAGE[] = "CONNECTED.";
inline constexpr char DISCONNECTING_MESSAGE[] = "Disconnecting...";
inline constexpr char DISCONNECTED_STATUS_MESSAGE[] = "DISCONNECTED.";

// Runtime dependency
inline constexpr char RUNTIME_LIBRARY_MESSAGE[] = "\tRuntime library\t:";
// Used for two paths, the runtime library and the signed software, so the wording must suit both.
inline constexpr char FILE_PATH_MESSAGE[] = "\t\t- File path\t\t: ";
inline constexpr char DEPENDENCY_VERSION_MESSAGE[] = "\t\t- Version\t\t: ";
// Printed as a heading; the path follows on the next line behind FILE_PATH_MESSAGE.
inline constexpr char SIGNED_PSW_MESSAGE[] = "\tSigned Provisioning Software\t: ";

// Results
inline constexpr char SUCCESS_MESSAGE[] = "SUCCESSFUL! ";
inline constexpr char FAILED_MESSAGE[] = "FAILED! ";

// Reading the device
inline constexpr char READING_DEVICE_DLM[] = "Reading the current DLM state of the device...";
inline constexpr char READING_DEVICE_PLAL[] =
    "Reading the current Protection Level (PL) and Authentication Level (AL) of the device...";
inline constexpr char READING_DEVICE_IDAU[] = "Reading the current secure/non-secure partition size of the device...";

// Transitions
inline constexpr char TRANSITIONING_DLM_MESSAGE[] = "Transitioning DLM state...";
// Both state labels reach column 32 with one tab: this one from 25, the target label from 24,
// which is itself a tab stop.
inline constexpr char CURRENT_DLM_STATE_MESSAGE[] = "\tCurrent DLM state\t: ";
inline constexpr char TARGET_DLM_STATE_MESSAGE[] = "\tTarget DLM state\t: ";
inline constexpr char TRANSITIONING_PL_MESSAGE[] = "Transitioning Protection Level (PL)...";
inline constexpr char CURRENT_PROT_LEVEL_MESSAGE[] = "\tCurrent Protection Level (PL)\t: ";
inline constexpr char TARGET_PROT_LEVEL_MESSAGE[] = "\tTarget Protection Level (PL)\t: ";

// Device status and partition sizes
inline constexpr char CURRENT_STATUS_MESSAGE[] = "Current status of the device";
inline constexpr char DLM_STATE_MESSAGE[] = "\tDLM state\t: ";
inline constexpr char DEBUG_LEVEL_MESSAGE[] = "\tDebug level\t: ";
inline constexpr char PROT_LEVEL_MESSAGE[] = "\tProtection level (PL)\t\t: ";
inline constexpr char AUTH_LEVEL_MESSAGE[] = "\tAuthentication level (AL)\t: ";
inline constexpr char IDAU_MEMORY_REGION_MESSAGE[] = "\tSecure/NSC memory partition size\t: ";
// The unit is part of the label, so the value appended must be a bare number of kB, not bytes. A
// shorter region name takes a second tab: "Code Flash NSC" ends at column 30 and needs two to
// bring its unit to column 40, where this one needs one from 33.
inline constexpr char CFS_SIZE_MESSAGE[] = "\t-\tCode Flash Secure\t(kB)\t: ";
inline constexpr char CFNSC_SIZE_MESSAGE[] = "\t-\tCode Flash NSC\t\t(kB)\t: ";
inline constexpr char DFS_SIZE_MESSAGE[] = "\t-\tData Flash Secure\t(kB)\t: ";
inline constexpr char SRAMS_SIZE_MESSAGE[] = "\t-\tSRAM Secure\t\t(kB)\t: ";
inline constexpr char SRAMNSC_SIZE_MESSAGE[] = "\t-\tSRAM NSC\t\t(kB)\t: ";
inline constexpr char MRAMS_SIZE_MESSAGE[] = "\t-\tCode MRAM Secure\t(kB)\t: ";
inline constexpr char DMRAMS_SIZE_MESSAGE[] = "\t-\tData MRAM Secure\t(kB)\t: ";
inline constexpr char SIP_FLASH_SEC_SIZE_MESSAGE[] = "\t-\tSiP Flash Secure\t(kB)\t: ";
inline constexpr char NVMS_SIZE_MESSAGE[] = "\t-\tNVM Secure\t(kB)\t: ";
inline constexpr char END_OF_CURRENT_STATUS[] = "END of current status of the device.";

// Boundary setting and initialisation
inline constexpr char PROGRAMMING_BOUNDARY_MESSAGE[] =
    "Programming secure/non-secure memory partitions with the following settings...";
inline constexpr char BOUNDARY_UNSUPPORTED_MESSAGE[] =
    "WARNING: Secure/non-secure memory partitions programming is NOT supported for this device.";
// ASTERISK_DESCRIPTION explains this mark and starts with the same character, so change the two
// together.
inline constexpr char ASTERISK_BOUNDARY_SIZE[] = "*";
// The compiler joins the two literals, so the blank closing the first one is what separates "the"
// from "partition".
inline constexpr char ASTERISK_DESCRIPTION[] =
    "* indicates that the partition size is unspecified by the user, and the input value is derived from the "
    "partition size that is already programmed onto the device.";
// The three initialization messages announce different outcomes, a return to SSD, a return to PL2
// or an erasure of all areas, so they are not interchangeable.
inline constexpr char INITIALIZING_DEVICE_MESSAGE_COMET[] = "Initializing device and rolling back DLM state to SSD...";
inline constexpr char INITIALIZING_DEVICE_MESSAGE_LYX5[] =
    "Initializing device and rolling back Protection Level to PL2...";
inline constexpr char INITIALIZING_DEVICE_MESSAGE_BRIO[] = "Initiating all area erasure with the ZuTaPOK command...";

// State names
inline constexpr char CM_VALUE[] = "Chip Manufacturing (CM)";
inline constexpr char SSD_VALUE[] = "Secure Software Development (SSD)";
inline constexpr char NSECSD_VALUE[] = "Non-secure Software Development (NSECSD)";
inline constexpr char DPL_VALUE[] = "Deployed (DPL)";
inline constexpr char LCK_DBG_VALUE[] = "Locked Debug (LCK_DBG)";
inline constexpr char LCK_BOOT_VALUE[] = "Locked Boot Interface (LCK_BOOT)";
inline constexpr char RMA_REQ_VALUE[] = "Return Material Authorization Request (RMA_REQ)";
inline constexpr char RMA_ACK_VALUE[] = "Return Material Authorization Acknowledged (RMA_ACK)";
inline constexpr char OEM_VALUE[] = "Original Equipment Manufacturer (OEM)";
// The unknown texts are meant to stand where a state name would, after a label.
inline constexpr char UNKNOWN_DLM_VALUE[] = "Unknown DLM state.";
inline constexpr char DBG0_VALUE[] = "DBG0";
inline constexpr char DBG1_VALUE[] = "DBG1";
inline constexpr char DBG2_VALUE[] = "DBG2";
inline constexpr char DBG_OFF_VALUE[] = "DBG_OFF";
inline constexpr char UNKNOWN_DBG_VALUE[] = "Unknown debug level.";
inline constexpr char PL0_VALUE[] = "PL0";
inline constexpr char PL1_VALUE[] = "PL1";
inline constexpr char PL2_VALUE[] = "PL2";
inline constexpr char UNKNOWN_PL_VALUE[] = "Unknown Protection Level (PL).";
inline constexpr char AL0_VALUE[] = "AL0";
inline constexpr char AL1_VALUE[] = "AL1";
inline constexpr char AL2_VALUE[] = "AL2";
inline constexpr char UNKNOWN_AL_VALUE[] = "Unknown Authentication Level (AL).";

// Summary
inline constexpr char SUMMARY_MESSAGE[] = "----------SUMMARY OF RESULT----------";
// The six summary labels set their colons at column 24, with two tabs up to 15 characters and one
// from 17 on. A new label should follow the same count.
inline constexpr char CONNECTION_SUMMARY[] = "Connection\t\t: ";
inline constexpr char IDAU_SUMMARY[] = "Partition setting\t: ";
inline constexpr char DLM_SUMMARY[] = "DLM transition\t\t: ";
inline constexpr char PL_SUMMARY[] = "PL transition\t\t: ";
inline constexpr char STATUS_SUMMARY[] = "Status display\t\t: ";
inline constexpr char INITIALIZATION_SUMMARY[] = "Device initialization\t: ";
inline constexpr char END_SUMMARY[] = "-------------END SUMMARY-------------";

}  // namespace TessaroElectronics::HALOConsole
