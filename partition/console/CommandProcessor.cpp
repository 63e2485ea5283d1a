/*
 * Checks the command line and stores it as a map from option to argument, which the rest of the
 * program then queries. Construction copies the words and settles the message language first,
 * because every error line is written in that language. createFinalCommandArgumentMap then walks
 * the words with the grammar checker, stops at the first fault, and finally tests rules that span
 * several options. The presence queries read the finished map, so they mean something only after
 * that call has returned true. The keyword conversions at the end need no map at all.
 */
#include "console/CommandProcessor.h"

#include <algorithm>
#include <clocale>
#include <string_view>

#include "console/ConsoleText.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// The least number of buckets the map starts with, not a limit: more options only make it rehash.
constexpr std::size_t MAP_SIZE_HINT = 10;

// The name of the locale the environment configures, found by applying it for
// a moment and then going back to the program's own locale. Empty when the C
// library cannot apply it.
std::string environmentLocaleName()
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = current ? current : "C";
    const char* applied = std::setlocale(LC_ALL, "");
    const std::string name = applied ? applied : "";
    std::setlocale(LC_ALL, previous.c_str());
    return name;
}

}  // namespace

// rawParamCount is set in the initializer list because setRawParameters uses it as its loop bound.
// The words must be copied before languageInitialization searches them.
CommandProcessor::CommandProcessor(const int& argc, const char* const* argv)
    : rawParamCount(argc), finalCommandArgumentMap(MAP_SIZE_HINT)
{
    setRawParameters(argv);
    languageInitialization();
}

// argv must hold at least rawParamCount entries. Replacing the words updates neither the language
// nor the argument map; those need their own calls. A null entry becomes an empty word, so
// positions stay the same.
void CommandProcessor::setRawParameters(const char* const* argv)
{
    rawParameters.clear();
    for (int i = 0; i < rawParamCount; ++i) rawParameters.emplace_back(argv[i] ? argv[i] : "");
}

void CommandProcessor::languageInitialization()
{
    std::string keyword;
    // Without a keyword for the language option there is nothing to search for, and userLanguage
    // keeps its present value.
    if (!grammarChecker.getSupportedCommandString(HALOCS_CMD_LANGUAGE, keyword)) return;

    for (std::size_t i = 0; i < rawParameters.size(); ++i) {
        if (rawParameters[i] != keyword) continue;
        if (i + 1 < rawParameters.size()) {
            // Only the word after an exact "-language" decides; an unknown one leaves English.
            HALOCS_LANG_TYPE language = HALOCS_LANG_ENGLISH;
            // The result is ignored on purpose: a miss leaves language at English. So "-language"
            // followed by an unknown word gives English even under a Japanese locale.
            grammarChecker.getSupportedLanguageType(foldCase(rawParameters[i + 1]), language);
            userLanguage = language;
            return;
        }
        // The option is the last word, so the locale decides, just as when the option is absent.
        break;
    }
    // A name such as "ja_JP.UTF-8" selects Japanese; an empty name or any other prefix gives
    // English. The temporary string lives until the whole expression ends, so the view stays
    // valid.
    userLanguage = std::string_view(environmentLocaleName()).starts_with(JAPANESE_LOCALE_PREFIX)
                       ? HALOCS_LANG_JAPANESE
                       : HALOCS_LANG_ENGLISH;
}

// Always returns false, so a check can set the message and leave in one return statement.
bool CommandProcessor::fail(std::string& message, HALOCS_ERROR_CODE code, const std::string& text) const
{
    message = errorManager.getErrorMessage(code, userLanguage, text);
    return false;
}

// After a false return the map still holds the options accepted before the fault, so callers must
// go by the result.
bool CommandProcessor::createFinalCommandArgumentMap(std::string& message)
{
    finalCommandArgumentMap.clear();
    const std::vector<std::string>& words = rawParameters;
    // Past the end it yields an empty string, so a missing argument and an empty one take the same
    // error path.
    const auto wordAt = [&words](std::size_t i) { return i < words.size() ? words[i] : std::string(); };

    // The first word is the program path.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!grammarChecker.isCommandType(word)) return fail(message, HALOCS_ERR_REDUNDANT_ARGUMENT, word);
        if (!grammarChecker.isSupportedCommand(word)) return fail(message, HALOCS_ERR_UNSUPPORTED_COMMAND, word);

        const std::string command = word;
        // Moves from the option to its argument; the loop's own increment then steps to the next
        // option.
        ++i;
        std::string argument = wordAt(i);
        if (argument.empty() || grammarChecker.isCommandType(argument)) {
            return fail(message, HALOCS_ERR_NO_ARGUMENT, command);
        }
        // An action list the shell split at blanks around its commas is glued back together.
        while (grammarChecker.hasCommaSeparator(words.begin() + static_cast<std::ptrdiff_t>(i), words.end())) {
            if (!grammarChecker.supportMultipleArguments(command)) {
                return fail(message, HALOCS_ERR_TOO_MANY_ARGUMENTS, command);
            }
            ++i;
            const std::string next = wordAt(i);
            if (next.empty() || grammarChecker.isCommandType(next)) {
                return fail(message, HALOCS_ERR_MISSING_ARGUMENT_AFTER_SEPARATOR);
            }
            // The words "a," and "b" become "a,b". Since i now stands on the word just added, the
            // loop condition tests the next pair, and a list may span many words.
            argument += next;
        }

        if (!grammarChecker.isValidArgumentForCommand(command, argument)) {
            return fail(message,
                        grammarChecker.requiresNumericArgument(command) ? HALOCS_ERR_EXPECTED_NUMERIC_ARGUMENT
                                                                         : HALOCS_ERR_UNSUPPORTED_ARGUMENT,
                        command);
        }
        // Validation saw the words as typed, but getSupportedCommandType compares its text
        // unchanged, so the option is folded before the lookup.
        const std::string foldedCommand = foldCase(command);
        HALOCS_COMMAND_TYPE type = HALOCS_CMD_NONE;
        grammarChecker.getSupportedCommandType(foldedCommand, type);
        // Folded here so that later keyword lookups, which compare unchanged, can match an
        // argument typed in another letter case.
        if (!grammarChecker.hasCaseSensitiveArguments(type)) argument = foldCase(argument);
        // emplace does not overwrite. The key is the option value, so the same option in two
        // letter cases counts as a duplicate.
        if (!finalCommandArgumentMap.emplace(type, argument).second) {
            return fail(message, HALOCS_ERR_DUPLICATED_COMMAND, foldedCommand);
        }
    }
    // Options may come in any order, so these checks must wait until every word has been read.
    if (!checkRequiredCommands(message)) return false;
    message = errorManager.getErrorMessage(HALOCS_ERR_SUCCESS, userLanguage, {});
    return true;
}

bool CommandProcessor::checkRequiredCommands(std::string& message) const
{
    if (!isCommandPresent(HALOCS_CMD_ACTION) || !isCommandPresent(HALOCS_CMD_EMU_TYPE)) {
        return fail(message, HALOCS_ERR_MISSING_COMPULSORY_COMMANDS);
    }
    if (isActionPresent(HALOCS_ACTION_DLM) && !isCommandPresent(HALOCS_CMD_DLM_TARGET_STATE)) {
        return fail(message, HALOCS_ERR_MISSING_DLM_TARGET_STATE);
    }
    if (isActionPresent(HALOCS_ACTION_PL) && !isCommandPresent(HALOCS_CMD_PL_TARGET)) {
        return fail(message, HALOCS_ERR_MISSING_PL_TARGET);
    }
    if (isActionPresent(HALOCS_ACTION_BOUNDARY) && !isAnyIdauBoundaryPresent()) {
        return fail(message, HALOCS_ERR_MISSING_IDAU_BOUNDARY);
    }
    return true;
}

bool CommandProcessor::isCommandPresent(HALOCS_COMMAND_TYPE command) const
{
    return finalCommandArgumentMap.contains(command);
}

bool CommandProcessor::getArgumentOfCommand(HALOCS_COMMAND_TYPE command, std::string& argument) const
{
    const auto found = finalCommandArgumentMap.find(command);
    if (found == finalCommandArgumentMap.end()) return false;
    argument = found->second;
    return true;
}

// Compares whole pieces, so a keyword that is merely part of a longer one does not match. False
// when the action has no keyword or the action option is absent.
bool CommandProcessor::isActionPresent(HALOCS_ACTION_TYPE action) const
{
    std::string keyword;
    std::string actions;
    if (!grammarChecker.getSupportedActionString(action, keyword)) return false;
    if (!getArgumentOfCommand(HALOCS_CMD_ACTION, actions)) return false;
    const std::vector<std::string_view> pieces = splitAtCommas(actions);
    return std::find(pieces.begin(), pieces.end(), keyword) != pieces.end();
}

// One boundary is enough; the others may be left out.
bool CommandProcessor::isAnyIdauBoundaryPresent() const
{
    for (HALOCS_COMMAND_TYPE command : {HALOCS_CMD_IDAU_CFS, HALOCS_CMD_IDAU_CFNSC, HALOCS_CMD_IDAU_DFS,
                                        HALOCS_CMD_IDAU_SRAMS, HALOCS_CMD_IDAU_SRAMNSC, HALOCS_CMD_IDAU_SFS}) {
        if (isCommandPresent(command)) return true;
    }
    return false;
}

// The lookup writes only on a hit, so a miss returns none. Both none and the lookup fix Enum, so a
// mismatched pair does not compile.
template <typename Enum>
Enum CommandProcessor::typeOrNone(const std::string& text, Enum none,
                                  bool (CmdGrammarChecker::*lookup)(const std::string&, Enum&) const) const
{
    Enum value = none;
    (grammarChecker.*lookup)(text, value);
    return value;
}

HALOCS_COMMAND_TYPE CommandProcessor::getCommandType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_CMD_NONE, &CmdGrammarChecker::getSupportedCommandType);
}

HALOCS_ACTION_TYPE CommandProcessor::getActionType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_ACTION_NONE, &CmdGrammarChecker::getSupportedActionType);
}

HALOCS_DLM_TYPE CommandProcessor::getDlmType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_DLM_NONE, &CmdGrammarChecker::getSupportedDLMStateType);
}

HALOCS_PL_TYPE CommandProcessor::getPlType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_PL_NONE, &CmdGrammarChecker::getSupportedProtLevelType);
}

HALOCS_EMULATOR_TYPE CommandProcessor::getEmulatorType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_EMU_NONE, &CmdGrammarChecker::getSupportedEmulatorType);
}

HALOCS_CONNECTION_METHOD_TYPE CommandProcessor::getConnectionMethodType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_CONN_NONE, &CmdGrammarChecker::getSupportedConnectionMethodType);
}

HALOCS_DEVICE_FAMILY_TYPE CommandProcessor::getDeviceFamilyType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_DEVFAM_NONE, &CmdGrammarChecker::getSupportedDeviceFamilyType);
}

HALOCS_BOOTIF_TYPE CommandProcessor::getBootInterfaceType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_BOOTIF_NONE, &CmdGrammarChecker::getSupportedBootInterfaceType);
}

HALOCS_RESETSIGNAL_TYPE CommandProcessor::getResetSignalType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_RESET_NONE, &CmdGrammarChecker::getSupportedResetSignalType);
}

HALOCS_RTS_DTR_TYPE CommandProcessor::getRtsDtrSettingType(const std::string& text) const
{
    return typeOrNone(text, HALOCS_RTS_DTR_NONE, &CmdGrammarChecker::getSupportedRtsDtrSettingType);
}

}  // namespace TessaroElectronics::HALOConsole
