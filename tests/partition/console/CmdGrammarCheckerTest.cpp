/*
 * Checks the rules for single words of the command line: what looks like an option, which options
 * exist, which arguments each takes and which value a keyword stands for. The checks accept any
 * letter case, but the lookups that turn text into values compare exactly, so a caller has to fold
 * the text in between. The grammar sees one option and one argument at a time; whether options fit
 * together is not decided here. Most tests are tables, with one row for each rule or edge.
 */
#include <gtest/gtest.h>

#include <set>

#include "console/CmdGrammarChecker.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

class CmdGrammarCheckerTest : public ::testing::Test {
protected:
    CmdGrammarChecker grammar;
};

TEST_F(CmdGrammarCheckerTest, OptionFormAndRecognition)
{
    // The form asks only for a leading dash, so "-", "--action" and "-action " with its trailing
    // blank all have it, although none of them is a known option. An empty word has neither
    // property.
    const struct {
        const char* word;
        bool optionForm;
        bool supported;
    } cases[] = {
        {"-action", true, true},  {"-ACTION", true, true},         {"-Action", true, true},
        {"-EmuType", true, true}, {"-dlmTargetState", true, true}, {"-signedpsw", true, true},
        {"action", false, false}, {"-", true, false},              {"", false, false},
        {"--action", true, false}, {"-action ", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(grammar.isCommandType(c.word), c.optionForm);
        EXPECT_EQ(grammar.isSupportedCommand(c.word), c.supported);
    }
}

TEST_F(CmdGrammarCheckerTest, ArgumentChecks)
{
    // Keyword arguments must match one entry as a whole: blanks are not trimmed, and a list is
    // refused for options other than -action. Boundaries take decimal or 0x digits, but a supply
    // voltage takes decimal digits only, so "0x21" fails there. Signs, points and exponents are
    // refused. Name, probe and path options take free text. For -action each piece between commas
    // is checked, so "status,,dlm" fails on its empty middle piece, while repeated actions pass.
    const struct {
        const char* command;
        const char* argument;
        bool valid;
    } cases[] = {
        {"-emutype", "JLINK", true},
        {"-emutype", "jlink_qvllib", true},
        {"-emutype", "veska,jlink", false},
        {"-emutype", "veska ", false},
        {"-idaucfs", "65536", true},
        {"-idaucfs", "0x10000", true},
        {"-IDAUCFS", "0X1fF", true},
        {"-idausfs", "0", true},
        {"-idaucfs", "0x", false},
        {"-idaucfs", "x10", false},
        {"-idaucfs", "1e3", false},
        {"-idaucfs", "0x1g", false},
        {"-idaucfs", "-1", false},
        {"-supplyvoltage", "33", true},
        {"-supplyvoltage", "3.3", false},
        {"-supplyvoltage", "0x21", false},
        {"-supplyvoltage", "", false},
        {"-connbaudrate", "+115200", false},
        {"-pltarget", "pl2", false},
        {"-pltarget", "PL1", true},
        {"-pltarget", "pl0", true},
        {"-emuname", "Any text, even -x", true},
        {"-vendorprobe", "", true},
        {"-signedpsw", "/path/with spaces/psw.bin", true},
        {"-action", "status,dlm", true},
        {"-action", "STATUS,Dlm", true},
        {"-action", "status,status", true},
        {"-action", "status,initialize", true},
        {"-action", "", false},
        {"-action", "status,,dlm", false},
        {"-action", ",status", false},
        {"-action", "status,", false},
        {"-action", "status, dlm", false},
        {"-action", "stat", false},
        {"-devicefamily", "LYXW", true},
        {"-devicefamily", "lyx5", false},
        {"-bootinterface", "wisp", true},
        {"-emuconn", "comportname", true},
        {"-language", "Japanese", true},
        {"-language", "french", false},
        {"-dlmtargetstate", "nsecsd", true},
        {"-dlmtargetstate", "cm", false},
        {"-comresetsignal", "flipflop", true},
        {"-userts", "invert", true},
        {"-usedtr", "maybe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.argument);
        EXPECT_EQ(grammar.isValidArgumentForCommand(c.command, c.argument), c.valid);
    }
}

TEST_F(CmdGrammarCheckerTest, CommaJoinsTheWordAndTheNextOne)
{
    // Only a comma at the end of the first word or at the start of the next one joins them; one
    // inside, as in "a,b", does not. A trailing comma counts even when no word follows, which
    // leaves it to the caller to notice the gap. The end iterator keeps a lone "status" from being
    // compared with a word past the range.
    const struct {
        std::vector<std::string> words;
        bool joined;
    } cases[] = {
        {{"status,", "dlm"}, true},  {{",", "dlm"}, true},   {{"status", ",dlm"}, true},
        {{"status", "dlm"}, false},  {{"status"}, false},    {{"status", ""}, false},
        {{"status,"}, true},         {{"a,b", "c"}, false},
    };
    for (const auto& c : cases) {
        // Every row has at least one word, which front() here and the first iterator below both
        // need.
        SCOPED_TRACE(c.words.front());
        EXPECT_EQ(grammar.hasCommaSeparator(c.words.begin(), c.words.end()), c.joined);
    }
}

TEST_F(CmdGrammarCheckerTest, OptionProperties)
{
    // The options whose argument must be a number. A new numeric option has to be added here too,
    // because the loop below walks the whole command list and expects false for an option outside
    // this set.
    const std::set<HALOCS_COMMAND_TYPE> numeric{HALOCS_CMD_SUPPLY_VOLTAGE, HALOCS_CMD_CONN_BAUDRATE,
                                                HALOCS_CMD_IDAU_CFS,       HALOCS_CMD_IDAU_CFNSC,
                                                HALOCS_CMD_IDAU_DFS,       HALOCS_CMD_IDAU_SRAMS,
                                                HALOCS_CMD_IDAU_SRAMNSC,   HALOCS_CMD_IDAU_SFS};
    for (const HALOCS_COMMAND& row : commandList) {
        SCOPED_TRACE(row.keyword);
        EXPECT_EQ(grammar.supportMultipleArguments(row.keyword), row.value == HALOCS_CMD_ACTION);
        EXPECT_EQ(grammar.requiresNumericArgument(row.keyword), numeric.contains(row.value));
        // This query takes the enumeration value, unlike the two above, which take the keyword.
        // Only the emulator name keeps its letter case; the other free texts, such as the probe
        // and the path, are not case sensitive.
        EXPECT_EQ(grammar.hasCaseSensitiveArguments(row.value), row.value == HALOCS_CMD_EMU_NAME);
    }
    // The list is walked with its keywords as they are stored, so mixed case needs a check of its
    // own.
    EXPECT_TRUE(grammar.requiresNumericArgument("-IdauSramNsc"));
}

// The values that later layers receive: a shifted table would drive the wrong probe or state.
TEST_F(CmdGrammarCheckerTest, KeywordValues)
{
    // Plain numbers are compared instead of enumerators, so renumbering an enumeration is noticed
    // as well as a shifted table. Each value is looked at only after its lookup succeeded.
    HALOCS_COMMAND_TYPE command{};
    ASSERT_TRUE(grammar.getSupportedCommandType("-signedpsw", command));
    EXPECT_EQ(command, 21u);
    ASSERT_TRUE(grammar.getSupportedCommandType("-idausramnsc", command));
    EXPECT_EQ(command, 15u);
    HALOCS_EMULATOR_TYPE emulator{};
    ASSERT_TRUE(grammar.getSupportedEmulatorType("other", emulator));
    EXPECT_EQ(emulator, 5u);
    HALOCS_DLM_TYPE dlm{};
    ASSERT_TRUE(grammar.getSupportedDLMStateType("oem", dlm));
    EXPECT_EQ(dlm, 3u);
    HALOCS_PL_TYPE pl{};
    ASSERT_TRUE(grammar.getSupportedProtLevelType("pl0", pl));
    EXPECT_EQ(pl, 2u);
    HALOCS_RTS_DTR_TYPE rtsDtr{};
    ASSERT_TRUE(grammar.getSupportedRtsDtrSettingType("invert", rtsDtr));
    EXPECT_EQ(rtsDtr, 2u);
    HALOCS_CONNECTION_METHOD_TYPE method{};
    ASSERT_TRUE(grammar.getSupportedConnectionMethodType("nickname", method));
    EXPECT_EQ(method, 3u);
}

TEST_F(CmdGrammarCheckerTest, LookupsCompareUnfoldedAndWriteOnlyOnAHit)
{
    HALOCS_EMULATOR_TYPE emulator = HALOCS_EMU_NONE;
    // The argument check accepts "JLINK" for -emutype, but this lookup does not. Text has to be in
    // lower case before it gets here.
    EXPECT_FALSE(grammar.getSupportedEmulatorType("JLINK", emulator));
    EXPECT_EQ(emulator, HALOCS_EMU_NONE);
    EXPECT_TRUE(grammar.getSupportedEmulatorType("jlink", emulator));
    EXPECT_EQ(emulator, HALOCS_EMU_JLINK);

    // No table holds this text, so any write on a miss would show, even one of an empty string.
    std::string text = "untouched";
    EXPECT_FALSE(grammar.getSupportedProtLevelString(HALOCS_PL_UNSPECIFIED, text));
    EXPECT_FALSE(grammar.getSupportedActionString(HALOCS_ACTION_NONE, text));
    EXPECT_EQ(text, "untouched");
    // The opposite direction, from value to text, gives the keyword in lower case. For an option
    // that includes the leading dash.
    EXPECT_TRUE(grammar.getSupportedCommandString(HALOCS_CMD_LANGUAGE, text));
    EXPECT_EQ(text, "-language");
    EXPECT_TRUE(grammar.getSupportedActionString(HALOCS_ACTION_INITIALIZE, text));
    EXPECT_EQ(text, "initialize");
    EXPECT_TRUE(grammar.getSupportedBootInterfaceString(HALOCS_BOOTIF_WISP, text));
    EXPECT_EQ(text, "wisp");
}

}  // namespace
