#pragma once

#include <map>
#include <string>
#include <vector>

#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

// Knows the options of the command line and the keywords of their arguments,
// and decides whether a word is an option and whether an argument fits it.
class CmdGrammarChecker {
public:
    using WordIterator = std::vector<std::string>::const_iterator;

    CmdGrammarChecker();
    virtual ~CmdGrammarChecker() = default;

    bool isCommandType(const std::string& text) const;
    bool isSupportedCommand(const std::string& text) const;
    // The command must be one that isSupportedCommand accepted.
    bool isValidArgumentForCommand(const std::string& command, const std::string& argument) const;
    // Whether the word at position and the one after it are joined by a comma.
    bool hasCommaSeparator(WordIterator position, WordIterator end) const;
    bool supportMultipleArguments(const std::string& command) const;
    bool requiresNumericArgument(const std::string& command) const;
    bool hasCaseSensitiveArguments(HALOCS_COMMAND_TYPE command) const;
    bool isNumeric(const std::string& text) const;
    bool isHexadecimal(const std::string& text) const;

    // Keyword to value: the text is compared unchanged; value is written only on a hit.
    bool getSupportedCommandType(const std::string& text, HALOCS_COMMAND_TYPE& value) const;
    bool getSupportedActionType(const std::string& text, HALOCS_ACTION_TYPE& value) const;
    bool getSupportedDeviceFamilyType(const std::string& text, HALOCS_DEVICE_FAMILY_TYPE& value) const;
    bool getSupportedDLMStateType(const std::string& text, HALOCS_DLM_TYPE& value) const;
    bool getSupportedProtLevelType(const std::string& text, HALOCS_PL_TYPE& value) const;
    bool getSupportedEmulatorType(const std::string& text, HALOCS_EMULATOR_TYPE& value) const;
    bool getSupportedLanguageType(const std::string& text, HALOCS_LANG_TYPE& value) const;
    bool getSupportedConnectionMethodType(const std::string& text, HALOCS_CONNECTION_METHOD_TYPE& value) const;
    bool getSupportedBootInterfaceType(const std::string& text, HALOCS_BOOTIF_TYPE& value) const;
    bool getSupportedResetSignalType(const std::string& text, HALOCS_RESETSIGNAL_TYPE& value) const;
    bool getSupportedRtsDtrSettingType(const std::string& text, HALOCS_RTS_DTR_TYPE& value) const;

    // Value to keyword; text is written only when the value has a keyword.
    bool getSupportedCommandString(HALOCS_COMMAND_TYPE value, std::string& text) const;
    bool getSupportedActionString(HALOCS_ACTION_TYPE value, std::string& text) const;
    bool getSupportedDeviceFamilyString(HALOCS_DEVICE_FAMILY_TYPE value, std::string& text) const;
    bool getSupportedDLMStateString(HALOCS_DLM_TYPE value, std::string& text) const;
    bool getSupportedProtLevelString(HALOCS_PL_TYPE value, std::string& text) const;
    bool getSupportedEmulatorString(HALOCS_EMULATOR_TYPE value, std::string& text) const;
    bool getSupportedLanguageString(HALOCS_LANG_TYPE value, std::string& text) const;
    bool getSupportedConnectionMethodString(HALOCS_CONNECTION_METHOD_TYPE value, std::string& text) const;
    bool getSupportedBootInterfaceString(HALOCS_BOOTIF_TYPE value, std::string& text) const;

private:
    template <typename Enum>
    using KeywordMap = std::map<std::string, Enum>;

    KeywordMap<HALOCS_COMMAND_TYPE> commandMap;
    KeywordMap<HALOCS_ACTION_TYPE> actionMap;
    KeywordMap<HALOCS_DEVICE_FAMILY_TYPE> deviceFamilyMap;
    KeywordMap<HALOCS_DLM_TYPE> dlmMap;
    KeywordMap<HALOCS_PL_TYPE> plMap;
    KeywordMap<HALOCS_EMULATOR_TYPE> emulatorMap;
    KeywordMap<HALOCS_LANG_TYPE> languageMap;
    KeywordMap<HALOCS_CONNECTION_METHOD_TYPE> connectionMethodMap;
    KeywordMap<HALOCS_BOOTIF_TYPE> bootInterfaceMap;
    KeywordMap<HALOCS_RESETSIGNAL_TYPE> resetSignalMap;
    KeywordMap<HALOCS_RTS_DTR_TYPE> rtsDtrSettingMap;

    template <typename Enum, std::size_t N>
    static void generateSupportedMap(const std::array<HALOCS_KEYWORD<Enum>, N>& table, KeywordMap<Enum>& map);
    template <typename Enum>
    static bool isValidArgument(const std::string& argument, const KeywordMap<Enum>& map);
    template <typename Enum>
    static bool isValidMultiArguments(const std::string& argument, const KeywordMap<Enum>& map);
    template <typename Enum>
    static bool getSupportedType(const std::string& text, const KeywordMap<Enum>& map, Enum& value);
    template <typename Enum>
    static bool getSupportedString(Enum value, const KeywordMap<Enum>& map, std::string& text);

    // The option value of a command in any letter case; none when unknown.
    HALOCS_COMMAND_TYPE foldedCommandType(const std::string& command) const;
};

}  // namespace TessaroElectronics::HALOConsole
