#pragma once

#include <cstdint>
#include <string>

#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

// The connection settings taken from the command line (or, for display, the
// texts to show for them).
struct CONNECTION_PARAMS {
    HALOCS_DEVICE_FAMILY_TYPE deviceFamily = HALOCS_DEVFAM_LYX;
    std::string emulatorType;
    std::string emulatorName;
    HALOCS_BOOTIF_TYPE bootInterface = HALOCS_BOOTIF_SCI;
    HALOCS_CONNECTION_METHOD_TYPE connectionMethod = HALOCS_CONN_SERIAL;
    std::string supplyVoltage;
    std::string baudRate;
    HALOCS_LANG_TYPE language = HALOCS_LANG_ENGLISH;
    std::string vendorProbe;
    std::string signedPswPath;
};

struct IDAU_COMMAND_ITEM {
    std::string value;
    bool isPresent = false;
};

// One item per boundary option; also carries the sizes read from the device.
struct BOUNDARY_PARAMS {
    IDAU_COMMAND_ITEM codeFlashSecure;
    IDAU_COMMAND_ITEM codeFlashNsc;
    IDAU_COMMAND_ITEM dataFlashSecure;
    IDAU_COMMAND_ITEM sramSecure;
    IDAU_COMMAND_ITEM sramNsc;
    IDAU_COMMAND_ITEM sipFlashSecure;
};

inline constexpr std::int32_t SUMMARY_NOT_RUN = 0;
inline constexpr std::int32_t SUMMARY_SUCCESS = 1;
inline constexpr std::int32_t SUMMARY_FAILED = 2;

struct SUMMARY_RESULT {
    std::int32_t connection = SUMMARY_NOT_RUN;
    std::int32_t partition = SUMMARY_NOT_RUN;
    std::int32_t dlmTransition = SUMMARY_NOT_RUN;
    std::int32_t plTransition = SUMMARY_NOT_RUN;
    std::int32_t statusDisplay = SUMMARY_NOT_RUN;
    std::int32_t initialization = SUMMARY_NOT_RUN;
};

// Display names of the current and target lifecycle state and debug level.
struct DLM_STRING_PARAMS {
    std::string currentDlm;
    std::string currentDbg;
    std::string targetDlm;
    std::string targetDbg;
};

// Display names of the current and target protection and authentication level.
struct PL_STRING_PARAMS {
    std::string currentPl;
    std::string currentAl;
    std::string targetPl;
    std::string targetAl;
};

}  // namespace TessaroElectronics::HALOConsole
