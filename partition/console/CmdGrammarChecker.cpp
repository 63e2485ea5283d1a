/*
 * Knows which words the command line accepts and converts between keywords and enum values. The
 * constructor loads each keyword table into a map, and the const methods afterwards only read
 * those maps. Validation folds the case of its input before looking it up, whereas the
 * getSupported lookups take the text exactly as given. The type of a command decides which map or
 * number format its argument is checked against.
 */
#include "console/CmdGrammarChecker.h"

#include <algorithm>
#include <string_view>

#include "console/ConsoleText.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// Plain range tests do not depend on the locale and are well defined for negative char values, as
// found in the bytes of non-ASCII text.
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts lower case only, so the caller has to fold the text first, as isHexadecimal does.
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

// Fills every map before any query can run. A new keyword table needs its line here, or its map
// stays empty and all its words are refused.
CmdGrammarChecker::CmdGrammarChecker()
{
    generateSupportedMap(commandList, commandMap);
    generateSupportedMap(actionList, actionMap);
    generateSupportedMap(deviceFamilyList, deviceFamilyMap);
    generateSupportedMap(dlmList, dlmMap);
    generateSupportedMap(plList, plMap);
    generateSupportedMap(emuList, emulatorMap);
    generateSupportedMap(languageList, languageMap);
    generateSupportedMap(connectionMethodList, connectionMethodMap);
    generateSupportedMap(bootInterfaceList, bootInterfaceMap);
    generateSupportedMap(resetSignalList, resetSignalMap);
    generateSupportedMap(rtsDtrSettingList, rtsDtrSettingMap);
}

template <typename Enum, std::size_t N>
void CmdGrammarChecker::generateSupportedMap(const std::array<HALOCS_KEYWORD<Enum>, N>& table, KeywordMap<Enum>& map)
{
    // Keywords go in as the table spells them, with no folding, while the validators search with
    // folded text. Table rows therefore have to be written in folded form.
    for (const HALOCS_KEYWORD<Enum>& row : table) map.emplace(row.keyword, row.value);
}

template <typename Enum>
bool CmdGrammarChecker::isValidArgument(const std::string& argument, const KeywordMap<Enum>& map)
{
    return map.contains(foldCase(argument));
}

// Every comma-separated piece must be a keyword, so an empty list, an empty
// piece and a comma at either end are all refused.
template <typename Enum>
bool CmdGrammarChecker::isValidMultiArguments(const std::string& argument, const KeywordMap<Enum>& map)
{
    // Kept in a named variable because the pieces are views into it and must not outlive it.
    // "DLM,PL" is folded once and then checked as two words.
    const std::string folded = foldCase(argument);
    const std::vector<std::string_view> pieces = splitAtCommas(folded);
    return std::all_of(pieces.begin(), pieces.end(),
                       [&map](std::string_view piece) { return map.contains(std::string(piece)); });
}

// On a miss the function returns false and leaves value untouched, so a caller can preset a
// fallback.
template <typename Enum>
bool CmdGrammarChecker::getSupportedType(const std::string& text, const KeywordMap<Enum>& map, Enum& value)
{
    const auto found = map.find(text);
    if (found == map.end()) return false;
    value = found->second;
    return true;
}

// Searches by value, which a map cannot do by key, so it walks the entries. If several keywords
// share a value, the first in the map's iteration order is returned. On a miss text is left
// unchanged.
template <typename Enum>
bool CmdGrammarChecker::getSupportedString(Enum value, const KeywordMap<Enum>& map, std::string& text)
{
    const auto found =
        std::find_if(map.begin(), map.end(), [value](const auto& entry) { return entry.second == value; });
    if (found == map.end()) return false;
    text = found->first;
    return true;
}

HALOCS_COMMAND_TYPE CmdGrammarChecker::foldedCommandType(const std::string& command) const
{
    // The lookup's result can be ignored because a miss leaves this preset in place, and
    // HALOCS_CMD_NONE then stands for an unknown command.
    HALOCS_COMMAND_TYPE value = HALOCS_CMD_NONE;
    getSupportedType(foldCase(command), commandMap, value);
    return value;
}

// Only the leading dash is judged, so "-5" or a misspelt option counts as a command too;
// isSupportedCommand tells whether it is a known one. The empty test must come first, since
// front() needs at least one character.
bool CmdGrammarChecker::isCommandType(const std::string& text) const { return !text.empty() && text.front() == '-'; }

bool CmdGrammarChecker::isSupportedCommand(const std::string& text) const
{
    return foldedCommandType(text) != HALOCS_CMD_NONE;
}

// Resolves the command first and then applies its rule; an unknown command accepts no argument at
// all.
bool CmdGrammarChecker::isValidArgumentForCommand(const std::string& command, const std::string& argument) const
{
    switch (foldedCommandType(command)) {
    case HALOCS_CMD_ACTION:
        return isValidMultiArguments(argument, actionMap);
    case HALOCS_CMD_DEVICE_FAMILY:
        return isValidArgument(argument, deviceFamilyMap);
    case HALOCS_CMD_EMU_TYPE:
        return isValidArgument(argument, emulatorMap);
    case HALOCS_CMD_EMU_NAME:
    case HALOCS_CMD_VENDOR_PROBE:
    case HALOCS_CMD_SIGNED_PSW:
        // Names and paths are free text, so nothing is checked here, not even that they are
        // non-empty.
        return true;
    case HALOCS_CMD_BOOT_INTERFACE:
        return isValidArgument(argument, bootInterfaceMap);
    case HALOCS_CMD_EMU_CONN:
        return isValidArgument(argument, connectionMethodMap);
    case HALOCS_CMD_SUPPLY_VOLTAGE:
    case HALOCS_CMD_CONN_BAUDRATE:
        // Decimal digits only: a sign, a decimal point or a hexadecimal number is refused.
        return isNumeric(argument);
    case HALOCS_CMD_LANGUAGE:
        return isValidArgument(argument, languageMap);
    case HALOCS_CMD_DLM_TARGET_STATE:
        return isValidArgument(argument, dlmMap);
    case HALOCS_CMD_PL_TARGET:
        return isValidArgument(argument, plMap);
    case HALOCS_CMD_IDAU_CFS:
    case HALOCS_CMD_IDAU_CFNSC:
    case HALOCS_CMD_IDAU_DFS:
    case HALOCS_CMD_IDAU_SRAMS:
    case HALOCS_CMD_IDAU_SRAMNSC:
    case HALOCS_CMD_IDAU_SFS:
        // Boundaries may be written in either base, for example 32 in decimal or the same number
        // as 20 behind the hexadecimal prefix.
        return isNumeric(argument) || isHexadecimal(argument);
    case HALOCS_CMD_COM_RESET_SIGNAL:
        return isValidArgument(argument, resetSignalMap);
    case HALOCS_CMD_USE_RTS:
    case HALOCS_CMD_USE_DTR:
        return isValidArgument(argument, rtsDtrSettingMap);
    // Listed by name instead of using a default label, so that the compiler can warn when a new
    // command has no case.
    case HALOCS_CMD_NONE:
        break;
    }
    return false;
}

// The comma may close this word or open the next one. The words "dlm," and "pl" are joined, and so
// are "dlm" and ",pl", but "dlm" and "pl" are not. The end test comes first because neither
// reading the word nor stepping past it is allowed at the end.
bool CmdGrammarChecker::hasCommaSeparator(WordIterator position, WordIterator end) const
{
    if (position == end) return false;
    if (!position->empty() && position->back() == ',') return true;
    const WordIterator next = std::next(position);
    return next != end && !next->empty() && next->front() == ',';
}

bool CmdGrammarChecker::supportMultipleArguments(const std::string& command) const
{
    return foldedCommandType(command) == HALOCS_CMD_ACTION;
}

bool CmdGrammarChecker::requiresNumericArgument(const std::string& command) const
{
    const HALOCS_COMMAND_TYPE type = foldedCommandType(command);
    // The range test relies on the order of the enumerators: the boundary commands must stay
    // together between CFS and SFS, and any other command placed among them would be treated as
    // numeric.
    return type == HALOCS_CMD_SUPPLY_VOLTAGE || type == HALOCS_CMD_CONN_BAUDRATE ||
           (type >= HALOCS_CMD_IDAU_CFS && type <= HALOCS_CMD_IDAU_SFS);
}

// Takes the resolved type, not the option's text, so the caller has to look the command up first.
bool CmdGrammarChecker::hasCaseSensitiveArguments(HALOCS_COMMAND_TYPE command) const
{
    return std::find(commandsWithCaseSensitiveArgs.begin(), commandsWithCaseSensitiveArgs.end(), command) !=
           commandsWithCaseSensitiveArgs.end();
}

bool CmdGrammarChecker::isNumeric(const std::string& text) const
{
    // The empty test is needed because all_of is true for an empty range. Only the characters are
    // judged, not the size of the number, so a very long run of digits passes.
    return !text.empty() && std::all_of(text.begin(), text.end(), isDecimalDigit);
}

bool CmdGrammarChecker::isHexadecimal(const std::string& text) const
{
    const std::string folded = foldCase(text);
    const std::string_view prefix = HEX_PREFIX;
    // The size test also refuses the bare prefix, which would otherwise pass because no digits are
    // left to check.
    if (folded.size() <= prefix.size() || !folded.starts_with(prefix)) return false;
    return std::all_of(folded.begin() + prefix.size(), folded.end(), isHexDigit);
}

// This and the other lookups from text to type differ only in their map and share the rules of
// getSupportedType: no folding, and value unchanged on a miss. Text that isSupportedCommand
// accepts in mixed case should be folded before it comes here.
bool CmdGrammarChecker::getSupportedCommandType(const std::string& text, HALOCS_COMMAND_TYPE& value) const
{
    return getSupportedType(text, commandMap, value);
}

bool CmdGrammarChecker::getSupportedActionType(const std::string& text, HALOCS_ACTION_TYPE& value) const
{
    return getSupportedType(text, actionMap, value);
}

bool CmdGrammarChecker::getSupportedDeviceFamilyType(const std::string& text, HALOCS_DEVICE_FAMILY_TYPE& value) const
{
    return getSupportedType(text, deviceFamilyMap, value);
}

bool CmdGrammarChecker::getSupportedDLMStateType(const std::string& text, HALOCS_DLM_TYPE& value) const
{
    return getSupportedType(text, dlmMap, value);
}

bool CmdGrammarChecker::getSupportedProtLevelType(const std::string& text, HALOCS_PL_TYPE& value) const
{
    return getSupportedType(text, plMap, value);
}

bool CmdGrammarChecker::getSupportedEmulatorType(const std::string& text, HALOCS_EMULATOR_TYPE& value) const
{
    return getSupportedType(text, emulatorMap, value);
}

bool CmdGrammarChecker::getSupportedLanguageType(const std::string& text, HALOCS_LANG_TYPE& value) const
{
    return getSupportedType(text, languageMap, value);
}

bool CmdGrammarChecker::getSupportedConnectionMethodType(const std::string& text,
                                                         HALOCS_CONNECTION_METHOD_TYPE& value) const
{
    return getSupportedType(text, connectionMethodMap, value);
}

bool CmdGrammarChecker::getSupportedBootInterfaceType(const std::string& text, HALOCS_BOOTIF_TYPE& value) const
{
    return getSupportedType(text, bootInterfaceMap, value);
}

bool CmdGrammarChecker::getSupportedResetSignalType(const std::string& text, HALOCS_RESETSIGNAL_TYPE& value) const
{
    return getSupportedType(text, resetSignalMap, value);
}

// RTS and DTR share one map, so both options accept the same words.
bool CmdGrammarChecker::getSupportedRtsDtrSettingType(const std::string& text, HALOCS_RTS_DTR_TYPE& value) const
{
    return getSupportedType(text, rtsDtrSettingMap, value);
}

// The reverse direction, as are the lookups below: the text returned is the keyword as stored in
// the map, not as the user typed it.
bool CmdGrammarChecker::getSupportedCommandString(HALOCS_COMMAND_TYPE value, std::string& text) const
{
    return getSupportedString(value, commandMap, text);
}

bool CmdGrammarChecker::getSupportedActionString(HALOCS_ACTION_TYPE value, std::string& text) const
{
    return getSupportedString(value, actionMap, text);
}

bool CmdGrammarChecker::getSupportedDeviceFamilyString(HALOCS_DEVICE_FAMILY_TYPE value, std::string& text) const
{
    return getSupportedString(value, deviceFamilyMap, text);
}

bool CmdGrammarChecker::getSupportedDLMStateString(HALOCS_DLM_TYPE value, std::string& text) const
{
    return getSupportedString(value, dlmMap, text);
}

bool CmdGrammarChecker::getSupportedProtLevelString(HALOCS_PL_TYPE value, std::string& text) const
{
    return getSupportedString(value, plMap, text);
}

bool CmdGrammarChecker::getSupportedEmulatorString(HALOCS_EMULATOR_TYPE value, std::string& text) const
{
    return getSupportedString(value, emulatorMap, text);
}

bool CmdGrammarChecker::getSupportedLanguageString(HALOCS_LANG_TYPE value, std::string& text) const
{
    return getSupportedString(value, languageMap, text);
}

bool CmdGrammarChecker::getSupportedConnectionMethodString(HALOCS_CONNECTION_METHOD_TYPE value,
                                                           std::string& text) const
{
    return getSupportedString(value, connectionMethodMap, text);
}

bool CmdGrammarChecker::getSupportedBootInterfaceString(HALOCS_BOOTIF_TYPE value, std::string& text) const
{
    return getSupportedString(value, bootInterfaceMap, text);
}

}  // namespace TessaroElectronics::HALOConsole
