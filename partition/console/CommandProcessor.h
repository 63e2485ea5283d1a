#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/CmdGrammarChecker.h"
#include "console/ErrorManager.h"
#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

struct CommandTypeHash {
    std::size_t operator()(HALOCS_COMMAND_TYPE command) const { return command; }
};

// A locale name beginning with this selects Japanese error texts.
inline constexpr char JAPANESE_LOCALE_PREFIX[] = "ja";

// Turns the words of the command line into the map from option to validated
// argument, and settles the language of the error messages.
class CommandProcessor {
public:
    CommandProcessor(const int& argc, const char* const* argv);
    virtual ~CommandProcessor() = default;

    // True: the map is complete and message holds the success text. False:
    // message holds the error line of the first fault found.
    bool createFinalCommandArgumentMap(std::string& message);

    HALOCS_LANG_TYPE getUserLanguageType() const { return userLanguage; }
    void setUserLanguageType(HALOCS_LANG_TYPE language) { userLanguage = language; }

    bool isCommandPresent(HALOCS_COMMAND_TYPE command) const;
    // Leaves argument untouched when the option is absent.
    bool getArgumentOfCommand(HALOCS_COMMAND_TYPE command, std::string& argument) const;
    bool isActionPresent(HALOCS_ACTION_TYPE action) const;
    bool isAnyIdauBoundaryPresent() const;

    // Keyword to value, or the table's none value; the text is compared unchanged.
    HALOCS_COMMAND_TYPE getCommandType(const std::string& text) const;
    HALOCS_ACTION_TYPE getActionType(const std::string& text) const;
    HALOCS_DLM_TYPE getDlmType(const std::string& text) const;
    HALOCS_PL_TYPE getPlType(const std::string& text) const;
    HALOCS_EMULATOR_TYPE getEmulatorType(const std::string& text) const;
    HALOCS_CONNECTION_METHOD_TYPE getConnectionMethodType(const std::string& text) const;
    HALOCS_DEVICE_FAMILY_TYPE getDeviceFamilyType(const std::string& text) const;
    HALOCS_BOOTIF_TYPE getBootInterfaceType(const std::string& text) const;
    HALOCS_RESETSIGNAL_TYPE getResetSignalType(const std::string& text) const;
    HALOCS_RTS_DTR_TYPE getRtsDtrSettingType(const std::string& text) const;

    int getRawParamCount() const { return rawParamCount; }
    void setRawParamCount(int count) { rawParamCount = count; }
    const std::vector<std::string>& getRawParameters() const { return rawParameters; }
    // Copies the first raw-parameter-count words of argv.
    void setRawParameters(const char* const* argv);

    // From an exact "-language" word followed by a language keyword, else from
    // the environment's locale.
    void languageInitialization();

private:
    ErrorManager errorManager;
    CmdGrammarChecker grammarChecker;
    HALOCS_LANG_TYPE userLanguage = HALOCS_LANG_ENGLISH;
    int rawParamCount = 0;
    std::vector<std::string> rawParameters;
    std::unordered_map<HALOCS_COMMAND_TYPE, std::string, CommandTypeHash> finalCommandArgumentMap;

    bool fail(std::string& message, HALOCS_ERROR_CODE code, const std::string& text = {}) const;
    bool checkRequiredCommands(std::string& message) const;
    template <typename Enum>
    Enum typeOrNone(const std::string& text, Enum none,
                    bool (CmdGrammarChecker::*lookup)(const std::string&, Enum&) const) const;
};

}  // namespace TessaroElectronics::HALOConsole
