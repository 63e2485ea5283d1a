/*
 * Defines the keyword tables that link command-line words to enumeration values. The "none" values
 * and the unspecified protection level have no row, so no keyword leads to them. The array sizes
 * are written out here and in the header and must agree. A surplus row does not compile, but a
 * missing one would leave a last entry with value 0 and an empty keyword, so size and rows have to
 * change together.
 */
#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

// Option keywords include their leading dash, unlike the argument keywords in the tables below.
// Rows stand in the order of their enumeration values, so row 9 holds value 9.
const std::array<HALOCS_COMMAND, 22> commandList{{
    {HALOCS_CMD_ACTION, "-action"},
    {HALOCS_CMD_DEVICE_FAMILY, "-devicefamily"},
    {HALOCS_CMD_EMU_TYPE, "-emutype"},
    {HALOCS_CMD_EMU_NAME, "-emuname"},
    {HALOCS_CMD_BOOT_INTERFACE, "-bootinterface"},
    {HALOCS_CMD_EMU_CONN, "-emuconn"},
    {HALOCS_CMD_SUPPLY_VOLTAGE, "-supplyvoltage"},
    {HALOCS_CMD_CONN_BAUDRATE, "-connbaudrate"},
    {HALOCS_CMD_LANGUAGE, "-language"},
    {HALOCS_CMD_DLM_TARGET_STATE, "-dlmtargetstate"},
    {HALOCS_CMD_PL_TARGET, "-pltarget"},
    {HALOCS_CMD_IDAU_CFS, "-idaucfs"},
    {HALOCS_CMD_IDAU_CFNSC, "-idaucfnsc"},
    {HALOCS_CMD_IDAU_DFS, "-idaudfs"},
    {HALOCS_CMD_IDAU_SRAMS, "-idausrams"},
    {HALOCS_CMD_IDAU_SRAMNSC, "-idausramnsc"},
    {HALOCS_CMD_IDAU_SFS, "-idausfs"},
    {HALOCS_CMD_VENDOR_PROBE, "-vendorprobe"},
    {HALOCS_CMD_COM_RESET_SIGNAL, "-comresetsignal"},
    {HALOCS_CMD_USE_RTS, "-userts"},
    {HALOCS_CMD_USE_DTR, "-usedtr"},
    {HALOCS_CMD_SIGNED_PSW, "-signedpsw"},
}};

const std::array<HALOCS_ACTION, 5> actionList{{
    {HALOCS_ACTION_STATUS, "status"},
    {HALOCS_ACTION_DLM, "dlm"},
    {HALOCS_ACTION_PL, "pl"},
    {HALOCS_ACTION_BOUNDARY, "boundary"},
    {HALOCS_ACTION_INITIALIZE, "initialize"},
}};

// "lyx" is also the start of "lyxw", so a match has to cover the whole word; a prefix test would
// take the first row for both.
const std::array<HALOCS_DEVFAM, 3> deviceFamilyList{{
    {HALOCS_DEVFAM_LYX, "lyx"},
    {HALOCS_DEVFAM_ORV, "orv"},
    {HALOCS_DEVFAM_LYXW, "lyxw"},
}};

// The same holds here for "veska" and "veskalite", and for "jlink" and "jlink_qvllib".
const std::array<HALOCS_EMULATOR, 6> emuList{{
    {HALOCS_EMU_VESKA, "veska"},
    {HALOCS_EMU_VESKALITE, "veskalite"},
    {HALOCS_EMU_JLINK, "jlink"},
    {HALOCS_EMU_JLINK_QVLLIB, "jlink_qvllib"},
    {HALOCS_EMU_COMPORT, "comport"},
    {HALOCS_EMU_OTHER, "other"},
}};

const std::array<HALOCS_DLM, 4> dlmList{{
    {HALOCS_DLM_SSD, "ssd"},
    {HALOCS_DLM_NSECSD, "nsecsd"},
    {HALOCS_DLM_DPL, "dpl"},
    {HALOCS_DLM_OEM, "oem"},
}};

// Here row and value differ: PL1 is row 0 with value 1, and PL0 is row 1 with value 2. Use the
// value field, not the position.
const std::array<HALOCS_PL, 2> plList{{
    {HALOCS_PL_PL1, "pl1"},
    {HALOCS_PL_PL0, "pl0"},
}};

const std::array<HALOCS_LANGUAGE, 2> languageList{{
    {HALOCS_LANG_ENGLISH, "english"},
    {HALOCS_LANG_JAPANESE, "japanese"},
}};

// "serial" is the beginning of "serialip", so these too need a whole-word comparison.
const std::array<HALOCS_CONNECTION_METHOD, 5> connectionMethodList{{
    {HALOCS_CONN_SERIAL, "serial"},
    {HALOCS_CONN_SERIAL_IP, "serialip"},
    {HALOCS_CONN_IP_ADDRESS, "ipaddr"},
    {HALOCS_CONN_NICKNAME, "nickname"},
    {HALOCS_CONN_COMPORT_NAME, "comportname"},
}};

const std::array<HALOCS_BOOTIF, 4> bootInterfaceList{{
    {HALOCS_BOOTIF_SCI, "sci"},
    {HALOCS_BOOTIF_JTAG, "jtag"},
    {HALOCS_BOOTIF_SWD, "swd"},
    {HALOCS_BOOTIF_WISP, "wisp"},
}};

const std::array<HALOCS_RESETSIGNAL, 2> resetSignalList{{
    {HALOCS_RESET_DIRECT, "direct"},
    {HALOCS_RESET_FLIPFLOP, "flipflop"},
}};

const std::array<HALOCS_RTS_DTR, 3> rtsDtrSettingList{{
    {HALOCS_RTS_DTR_NO, "no"},
    {HALOCS_RTS_DTR_YES, "yes"},
    {HALOCS_RTS_DTR_INVERT, "invert"},
}};

}  // namespace TessaroElectronics::HALOConsole
