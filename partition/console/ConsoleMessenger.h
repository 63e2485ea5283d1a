/*
 * Printing and display-text functions for the console. They are static, so no object is needed.
 * They share a single stored language, which starts as English and can be changed through
 * setLanguage. Records from ConsoleRecords.h carry the connection settings, transitions and
 * summary into the matching print functions, while the getDisplay functions hand back strings.
 */
#pragma once

#include <string>

#include "console/ConsoleRecords.h"
#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

// Every line the console prints goes through here, to standard output.
class ConsoleMessenger {
public:
    static void print(const std::string& text);
    static void printLine(const std::string& text);
    static void printIntroduction();
    static void printCommandArgumentError(const std::string& error);
    static void printStartConnection(const CONNECTION_PARAMS& params);
    static void printConnectingStatus();
    static void printRuntimeDependency(const std::string& libraryPath, const std::string& version,
                                       const std::string& signedPswPath);
    // Success drops the text; failure prints it after the failure mark.
    static void printResult(const std::string& text, bool success);
    static void printSuccess(const std::string& text);
    static void printFailed(const std::string& text);
    static void printDlmTransition(const DLM_STRING_PARAMS& params);
    static void printPlTransition(const PL_STRING_PARAMS& params);
    static void printDisconnection();
    static void printSummary(const SUMMARY_RESULT& summary);

    static void setLanguage(HALOCS_LANG_TYPE language);

    static std::string getDisplayDeviceFamily(HALOCS_DEVICE_FAMILY_TYPE family);
    static std::string getDisplayBootInterface(HALOCS_BOOTIF_TYPE bootInterface);
    static std::string getDisplayConnectionMethod(HALOCS_CONNECTION_METHOD_TYPE method);

private:
    // As an inline static member this is one variable for the whole program, defined here without
    // a line in a source file, so a change of language holds for every later reader rather than
    // for one object.
    static inline HALOCS_LANG_TYPE language = HALOCS_LANG_ENGLISH;
};

}  // namespace TessaroElectronics::HALOConsole
