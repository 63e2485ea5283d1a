/*
 * The shared vocabulary of the console: enumerations for options and their arguments, one record
 * template that pairs a value with its keyword, and the tables built from it. Text from the
 * command line is matched against the keywords, and the rest of the console then works with the
 * values. A new keyword needs an enumerator here, a row in the table's definition, and a new array
 * size in both places.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TessaroElectronics::HALOConsole {

// The command-line vocabulary. Every enumeration but the language one ends in
// a "none" value that the keyword getters return for an unknown text.

enum HALOCS_COMMAND_TYPE : std::uint32_t {
    HALOCS_CMD_ACTION = 0,
    HALOCS_CMD_DEVICE_FAMILY = 1,
    HALOCS_CMD_EMU_TYPE = 2,
    HALOCS_CMD_EMU_NAME = 3,
    HALOCS_CMD_BOOT_INTERFACE = 4,
    HALOCS_CMD_EMU_CONN = 5,
    HALOCS_CMD_SUPPLY_VOLTAGE = 6,
    HALOCS_CMD_CONN_BAUDRATE = 7,
    HALOCS_CMD_LANGUAGE = 8,
    HALOCS_CMD_DLM_TARGET_STATE = 9,
    HALOCS_CMD_PL_TARGET = 10,
    HALOCS_CMD_IDAU_CFS = 11,
    HALOCS_CMD_IDAU_CFNSC = 12,
    HALOCS_CMD_IDAU_DFS = 13,
    HALOCS_CMD_IDAU_SRAMS = 14,
    HALOCS_CMD_IDAU_SRAMNSC = 15,
    HALOCS_CMD_IDAU_SFS = 16,
    HALOCS_CMD_VENDOR_PROBE = 17,
    HALOCS_CMD_COM_RESET_SIGNAL = 18,
    HALOCS_CMD_USE_RTS = 19,
    HALOCS_CMD_USE_DTR = 20,
    HALOCS_CMD_SIGNED_PSW = 21,
    // Equal to the number of rows in commandList, since the options count from 0 without a gap. A
    // new option takes 22 and moves this value up.
    HALOCS_CMD_NONE = 22,
};

enum HALOCS_ACTION_TYPE : std::uint32_t {
    HALOCS_ACTION_STATUS = 0,
    HALOCS_ACTION_DLM = 1,
    HALOCS_ACTION_PL = 2,
    HALOCS_ACTION_BOUNDARY = 3,
    HALOCS_ACTION_INITIALIZE = 4,
    // One past the last action, and so also the size of actionList.
    HALOCS_ACTION_NONE = 5,
};

enum HALOCS_DEVICE_FAMILY_TYPE : std::uint32_t {
    HALOCS_DEVFAM_LYX = 0,
    HALOCS_DEVFAM_ORV = 1,
    HALOCS_DEVFAM_LYXW = 2,
    HALOCS_DEVFAM_NONE = 3,
};

enum HALOCS_EMULATOR_TYPE : std::uint32_t {
    HALOCS_EMU_VESKA = 0,
    HALOCS_EMU_VESKALITE = 1,
    HALOCS_EMU_JLINK = 2,
    // A separate value from the plain J-Link, although the behaviours of both report the same core
    // emulator type.
    HALOCS_EMU_JLINK_QVLLIB = 3,
    HALOCS_EMU_COMPORT = 4,
    HALOCS_EMU_OTHER = 5,
    HALOCS_EMU_NONE = 6,
};

enum HALOCS_DLM_TYPE : std::uint32_t {
    HALOCS_DLM_SSD = 0,
    HALOCS_DLM_NSECSD = 1,
    HALOCS_DLM_DPL = 2,
    HALOCS_DLM_OEM = 3,
    HALOCS_DLM_NONE = 4,
};

// Value 0 has no keyword, so it never comes from the command line.
enum HALOCS_PL_TYPE : std::uint32_t {
    HALOCS_PL_UNSPECIFIED = 0,
    // The numbers are not the levels: PL1 is 1, but PL0 is 2. Comparing or printing them as levels
    // would give wrong results.
    HALOCS_PL_PL1 = 1,
    HALOCS_PL_PL0 = 2,
    // Because 0 is taken by the unspecified level, this is 3 although plList has two rows.
    HALOCS_PL_NONE = 3,
};

enum HALOCS_LANG_TYPE : std::uint32_t {
    // With no "none" value here, an unknown language text has to be reported by some other means
    // than the returned value.
    HALOCS_LANG_ENGLISH = 0,
    // ErrorManager tests for this value alone and treats any other as English.
    HALOCS_LANG_JAPANESE = 1,
};

enum HALOCS_CONNECTION_METHOD_TYPE : std::uint32_t {
    // Value 0 is a real choice here, as in most of these enumerations, so a zeroed variable reads
    // as "serial" and not as unset.
    HALOCS_CONN_SERIAL = 0,
    HALOCS_CONN_SERIAL_IP = 1,
    HALOCS_CONN_IP_ADDRESS = 2,
    HALOCS_CONN_NICKNAME = 3,
    HALOCS_CONN_COMPORT_NAME = 4,
    HALOCS_CONN_NONE = 5,
};

enum HALOCS_BOOTIF_TYPE : std::uint32_t {
    HALOCS_BOOTIF_SCI = 0,
    HALOCS_BOOTIF_JTAG = 1,
    HALOCS_BOOTIF_SWD = 2,
    HALOCS_BOOTIF_WISP = 3,
    HALOCS_BOOTIF_NONE = 4,
};

enum HALOCS_RESETSIGNAL_TYPE : std::uint32_t {
    HALOCS_RESET_DIRECT = 0,
    HALOCS_RESET_FLIPFLOP = 1,
    HALOCS_RESET_NONE = 2,
};

enum HALOCS_RTS_DTR_TYPE : std::uint32_t {
    HALOCS_RTS_DTR_NO = 0,
    HALOCS_RTS_DTR_YES = 1,
    HALOCS_RTS_DTR_INVERT = 2,
    // Shared by the RTS and DTR options, which take their arguments from the same three keywords.
    HALOCS_RTS_DTR_NONE = 3,
};

// One record type per table: the value, then its lower-case keyword.
template <typename Enum>
struct HALOCS_KEYWORD {
    Enum value;
    // Compared text must be in lower case too: foldCase turns "-Action" into "-action", which then
    // equals the stored keyword.
    std::string keyword;
};

using HALOCS_COMMAND = HALOCS_KEYWORD<HALOCS_COMMAND_TYPE>;
using HALOCS_ACTION = HALOCS_KEYWORD<HALOCS_ACTION_TYPE>;
using HALOCS_DEVFAM = HALOCS_KEYWORD<HALOCS_DEVICE_FAMILY_TYPE>;
using HALOCS_EMULATOR = HALOCS_KEYWORD<HALOCS_EMULATOR_TYPE>;
using HALOCS_DLM = HALOCS_KEYWORD<HALOCS_DLM_TYPE>;
using HALOCS_PL = HALOCS_KEYWORD<HALOCS_PL_TYPE>;
using HALOCS_LANGUAGE = HALOCS_KEYWORD<HALOCS_LANG_TYPE>;
using HALOCS_CONNECTION_METHOD = HALOCS_KEYWORD<HALOCS_CONNECTION_METHOD_TYPE>;
using HALOCS_BOOTIF = HALOCS_KEYWORD<HALOCS_BOOTIF_TYPE>;
using HALOCS_RESETSIGNAL = HALOCS_KEYWORD<HALOCS_RESETSIGNAL_TYPE>;
using HALOCS_RTS_DTR = HALOCS_KEYWORD<HALOCS_RTS_DTR_TYPE>;

// The tables are defined in GrammarTables.cpp. Static initialisers in other source files must not
// rely on them, as the order of initialisation between source files is not fixed.
extern const std::array<HALOCS_COMMAND, 22> commandList;
extern const std::array<HALOCS_ACTION, 5> actionList;
extern const std::array<HALOCS_DEVFAM, 3> deviceFamilyList;
extern const std::array<HALOCS_EMULATOR, 6> emuList;
extern const std::array<HALOCS_DLM, 4> dlmList;
extern const std::array<HALOCS_PL, 2> plList;
extern const std::array<HALOCS_LANGUAGE, 2> languageList;
extern const std::array<HALOCS_CONNECTION_METHOD, 5> connectionMethodList;
extern const std::array<HALOCS_BOOTIF, 4> bootInterfaceList;
extern const std::array<HALOCS_RESETSIGNAL, 2> resetSignalList;
extern const std::array<HALOCS_RTS_DTR, 3> rtsDtrSettingList;

// Options whose argument keeps its letter case.
inline constexpr std::array<HALOCS_COMMAND_TYPE, 1> commandsWithCaseSensitiveArgs{HALOCS_CMD_EMU_NAME};

// Lower case like the keywords, so "0X" matches only after folding. The array holds three
// characters with its terminator, so sizeof gives 3 for a prefix of length 2.
inline constexpr char HEX_PREFIX[] = "0x";

}  // namespace TessaroElectronics::HALOConsole
