/*
 * Runs whole command lines through CommandProcessor and checks the stored options, the message and
 * the language of the message. A processor is built from the words, its language can be asked for
 * at once, and createFinalCommandArgumentMap then either accepts the line or describes one error.
 * Queries about options and actions are made after acceptance. The language comes from the command
 * line or from the locale variables, so tests that depend on it set the environment before they
 * build the processor.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <memory>

#include "LocaleEnvironment.h"
#include "console/CommandProcessor.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

using Words = std::vector<std::string>;
using ArgumentMap = std::map<HALOCS_COMMAND_TYPE, std::string>;

// Builds the argument array as main would receive it, with the program name in front and a null
// pointer behind the last counted entry. The pointers lead into words and end with this call,
// although the processor lives on.
std::unique_ptr<CommandProcessor> makeProcessor(const Words& words)
{
    std::vector<const char*> argv{"brsa"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    return std::make_unique<CommandProcessor>(argc, argv.data());
}

// Collects what was stored by asking for every option value below HALOCS_CMD_NONE, which therefore
// has to come after all real options. Comparing the whole map also catches an option that was
// stored without being given.
ArgumentMap storedArguments(const CommandProcessor& processor)
{
    ArgumentMap stored;
    for (std::uint32_t command = 0; command < HALOCS_CMD_NONE; ++command) {
        // Declared inside the loop, so that no text from the option before can be carried along.
        std::string argument;
        if (processor.getArgumentOfCommand(static_cast<HALOCS_COMMAND_TYPE>(command), argument)) {
            stored[static_cast<HALOCS_COMMAND_TYPE>(command)] = argument;
        }
    }
    return stored;
}

class CommandProcessorTest : public ::testing::Test {
protected:
    LocaleEnvironment environment;

    // LC_ALL overrides LANG and the single categories, so one variable is enough to fix the locale
    // whatever else the environment holds.
    void useLocale(const char* name) { environment.set("LC_ALL", name); }
};

// One row per command line: the accepted map, or the error line in each language.
struct Row {
    Words words;
    ArgumentMap accepted;
    // Null marks a line that is accepted. Otherwise both messages are set and the map stays empty.
    const char* english = nullptr;
    const char* japanese = nullptr;
};

// Errors in the words come before the closing checks: "-action status extra" also lacks -emutype,
// but the extra word is reported. Most messages repeat the option as it was typed, while the one
// about repetition gives it in lower case. Stored arguments are folded to lower case except the
// emulator name, so even the path /Opt/PSW.bin becomes /opt/psw.bin. Gluing works word by word:
// "status" and "," give "status,", whose closing comma then takes in "dlm". An option after a
// comma is not taken in, and the gap is an error.
const Row rows[] = {
    {{}, {},
     "[Insufficient commands] Compulsory commands -action and -emuType must both be included.",
     "「コマンド不足」-actionと-emuTypeは必ず指定してください。"},
    {{"-action", "status"}, {},
     "[Insufficient commands] Compulsory commands -action and -emuType must both be included.",
     "「コマンド不足」-actionと-emuTypeは必ず指定してください。"},
    {{"-action", "status", "-emutype", "veska"}, {{HALOCS_CMD_ACTION, "status"}, {HALOCS_CMD_EMU_TYPE, "veska"}}},
    {{"-action", "dlm", "-emutype", "veska"}, {},
     "[Insufficient commands] Target DLM state not found. -action DLM command must be used together with the "
     "-dlmTargetState command.",
     "「コマンド不足」遷移先のDLM状態が指定されていません。-action DLMを使用時は、-dlmTargetStateを必ず指定してください。"},
    {{"-action", "dlm", "-emutype", "veska", "-dlmtargetstate", "ssd"},
     {{HALOCS_CMD_ACTION, "dlm"}, {HALOCS_CMD_EMU_TYPE, "veska"}, {HALOCS_CMD_DLM_TARGET_STATE, "ssd"}}},
    {{"-action", "pl", "-emutype", "veska"}, {},
     "[Insufficient commands] Target PL not found. -action PL command must be used together with the -plTarget "
     "command.",
     "「コマンド不足」遷移先のPLが指定されていません。-action PLを使用時は、-plTargetを必ず指定してください。"},
    {{"-action", "pl", "-emutype", "veska", "-pltarget", "PL0"},
     {{HALOCS_CMD_ACTION, "pl"}, {HALOCS_CMD_EMU_TYPE, "veska"}, {HALOCS_CMD_PL_TARGET, "pl0"}}},
    {{"-action", "boundary", "-emutype", "jlink"}, {},
     "[Insufficient commands] -action BOUNDARY must be paired with at least one of the IDAU boundary commands.",
     "「コマンド不足」-action BOUNDARYを使用時は、IDAUバウンダリーコマンドを必ず指定してください。"},
    {{"-action", "boundary", "-emutype", "jlink", "-idausrams", "0x2000"},
     {{HALOCS_CMD_ACTION, "boundary"}, {HALOCS_CMD_EMU_TYPE, "jlink"}, {HALOCS_CMD_IDAU_SRAMS, "0x2000"}}},
    // The closing checks run in a fixed order: the lifecycle target is missed first.
    {{"-action", "boundary,pl,dlm", "-emutype", "jlink"}, {},
     "[Insufficient commands] Target DLM state not found. -action DLM command must be used together with the "
     "-dlmTargetState command.",
     "「コマンド不足」遷移先のDLM状態が指定されていません。-action DLMを使用時は、-dlmTargetStateを必ず指定してください。"},
    {{"-action", "STATUS,Dlm", "-emutype", "JLINK", "-dlmtargetstate", "OEM"},
     {{HALOCS_CMD_ACTION, "status,dlm"}, {HALOCS_CMD_EMU_TYPE, "jlink"}, {HALOCS_CMD_DLM_TARGET_STATE, "oem"}}},
    {{"-action", "status", "-emutype", "veska", "-emuname", "MyProbe", "-vendorprobe", "AbC"},
     {{HALOCS_CMD_ACTION, "status"},
      {HALOCS_CMD_EMU_TYPE, "veska"},
      {HALOCS_CMD_EMU_NAME, "MyProbe"},
      {HALOCS_CMD_VENDOR_PROBE, "abc"}}},
    // An action list split by the shell at blanks around its commas is glued back together.
    {{"-action", "status", ",", "dlm", "-emutype", "veska", "-dlmtargetstate", "ssd"},
     {{HALOCS_CMD_ACTION, "status,dlm"}, {HALOCS_CMD_EMU_TYPE, "veska"}, {HALOCS_CMD_DLM_TARGET_STATE, "ssd"}}},
    {{"-action", "status,", "dlm", "-emutype", "veska", "-dlmtargetstate", "ssd"},
     {{HALOCS_CMD_ACTION, "status,dlm"}, {HALOCS_CMD_EMU_TYPE, "veska"}, {HALOCS_CMD_DLM_TARGET_STATE, "ssd"}}},
    {{"-action", "status", ",dlm", "-emutype", "veska", "-dlmtargetstate", "ssd"},
     {{HALOCS_CMD_ACTION, "status,dlm"}, {HALOCS_CMD_EMU_TYPE, "veska"}, {HALOCS_CMD_DLM_TARGET_STATE, "ssd"}}},
    {{"-action", "status,", "-emutype", "veska"}, {},
     "[Invalid argument] Missing a valid argument after the \",\" separator.",
     "「無効な引数」\",\"の後に、有効な引数がありません。"},
    {{"-emutype", "veska", "-action", "status,"}, {},
     "[Invalid argument] Missing a valid argument after the \",\" separator.",
     "「無効な引数」\",\"の後に、有効な引数がありません。"},
    // Glued pieces are still checked: a blank piece is no action.
    {{"-action", "status", ",", ",dlm", "-emutype", "veska"}, {},
     "[Invalid argument] Unsupported argument is entered for the command -action.",
     "「無効な引数」未対応の引数がこのコマンドに指定されました。コマンド名：-action"},
    {{"-action", "status", "-emutype", "veska,", "jlink"}, {},
     "[Invalid argument] Too many arguments found for command -emutype.",
     "「無効な引数」このコマンドには複数の引数を指定できません。コマンド名：-emutype"},
    {{"-action", "status", "extra"}, {},
     "[Invalid argument] Redundant argument found. Missing command for argument \"extra\".",
     "「無効な引数」冗長な引数が見つかりました。 この引数にはコマンドが指定されていません。引数名：extra"},
    {{"-action", "status", "-Action", "dlm", "-emutype", "veska"}, {},
     "[Invalid command] Duplicated commands found for -action.",
     "「無効なコマンド」重複したコマンドが指定されました。コマンド名：-action"},
    // The argument is checked before the repetition.
    {{"-action", "status", "-emutype", "veska", "-EmuType", "usb"}, {},
     "[Invalid argument] Unsupported argument is entered for the command -EmuType.",
     "「無効な引数」未対応の引数がこのコマンドに指定されました。コマンド名：-EmuType"},
    {{"-action", "status", "-EMUTYPE", "veska", "-Foo", "1"}, {},
     "[Invalid command] Unsupported command named -Foo.",
     "「無効なコマンド」指定されたコマンドには対応していません。コマンド名：-Foo"},
    {{"-action", "status", "-emutype"}, {},
     "[Insufficient arguments] No argument found for the command -emutype.",
     "「引数不足」このコマンドの引数が指定されませんでした。コマンド名：-emutype"},
    {{"-Action", "-emutype", "veska"}, {},
     "[Insufficient arguments] No argument found for the command -Action.",
     "「引数不足」このコマンドの引数が指定されませんでした。コマンド名：-Action"},
    {{"-action", "", "-emutype", "veska"}, {},
     "[Insufficient arguments] No argument found for the command -action.",
     "「引数不足」このコマンドの引数が指定されませんでした。コマンド名：-action"},
    {{"-action", "status", "-emutype", "veska", "-supplyvoltage", "3.3"}, {},
     "[Invalid argument] Expected numerical input for the argument of the command -supplyvoltage.",
     "「無効な引数」このコマンドの引数には、必ず数値を入力してください。コマンド名：-supplyvoltage"},
    {{"-action", "status", "-emutype", "veska", "-idaucfs", "0x"}, {},
     "[Invalid argument] Expected numerical input for the argument of the command -idaucfs.",
     "「無効な引数」このコマンドの引数には、必ず数値を入力してください。コマンド名：-idaucfs"},
    {{"-action", "status", "-emutype", "usb"}, {},
     "[Invalid argument] Unsupported argument is entered for the command -emutype.",
     "「無効な引数」未対応の引数がこのコマンドに指定されました。コマンド名：-emutype"},
    {{"-action", "initialize,status", "-emutype", "comport", "-emuname", "/dev/ttyUSB0", "-comresetsignal",
      "FlipFlop", "-userts", "no", "-usedtr", "Invert", "-supplyvoltage", "330", "-connbaudrate", "115200",
      "-devicefamily", "LYXW", "-bootinterface", "SCI", "-emuconn", "ComPortName", "-signedpsw", "/Opt/PSW.bin",
      "-idaucfs", "0X1F", "-idaucfnsc", "8", "-idaudfs", "0", "-idausramnsc", "4", "-idausfs", "16"},
     {{HALOCS_CMD_ACTION, "initialize,status"},
      {HALOCS_CMD_EMU_TYPE, "comport"},
      {HALOCS_CMD_EMU_NAME, "/dev/ttyUSB0"},
      {HALOCS_CMD_COM_RESET_SIGNAL, "flipflop"},
      {HALOCS_CMD_USE_RTS, "no"},
      {HALOCS_CMD_USE_DTR, "invert"},
      {HALOCS_CMD_SUPPLY_VOLTAGE, "330"},
      {HALOCS_CMD_CONN_BAUDRATE, "115200"},
      {HALOCS_CMD_DEVICE_FAMILY, "lyxw"},
      {HALOCS_CMD_BOOT_INTERFACE, "sci"},
      {HALOCS_CMD_EMU_CONN, "comportname"},
      {HALOCS_CMD_SIGNED_PSW, "/opt/psw.bin"},
      {HALOCS_CMD_IDAU_CFS, "0x1f"},
      {HALOCS_CMD_IDAU_CFNSC, "8"},
      {HALOCS_CMD_IDAU_DFS, "0"},
      {HALOCS_CMD_IDAU_SRAMNSC, "4"},
      {HALOCS_CMD_IDAU_SFS, "16"}}},
};

// Each row runs once per language with a new processor, so the rules are shown to be the same in
// both and only the text differs.
TEST_F(CommandProcessorTest, CommandLinesInBothLanguages)
{
    for (const bool japanese : {false, true}) {
        // The Japanese half needs a C library that can apply ja_JP.UTF-8, since a locale that
        // cannot be applied gives English.
        useLocale(japanese ? "ja_JP.UTF-8" : "en_US.UTF-8");
        for (const Row& row : rows) {
            std::string trace = japanese ? "ja:" : "en:";
            // The brackets make an empty word visible in the trace, and words with blanks in them
            // stay recognisable.
            for (const std::string& word : row.words) trace += " [" + word + "]";
            SCOPED_TRACE(trace);
            auto processor = makeProcessor(row.words);
            // Checked before the line is processed, and fatal: with the wrong language every
            // message after it would differ and hide the real cause.
            ASSERT_EQ(processor->getUserLanguageType(), japanese ? HALOCS_LANG_JAPANESE : HALOCS_LANG_ENGLISH);
            std::string message;
            const bool accepted = processor->createFinalCommandArgumentMap(message);
            if (row.english) {
                EXPECT_FALSE(accepted);
                EXPECT_EQ(message, japanese ? row.japanese : row.english);
            } else {
                EXPECT_TRUE(accepted);
                // The message is filled in on success too, so it cannot be used to tell whether a
                // line was accepted.
                EXPECT_EQ(message, japanese ? "正常に完了しました。" : "Operation is successful.");
                EXPECT_EQ(storedArguments(*processor), row.accepted);
            }
        }
    }
}

TEST_F(CommandProcessorTest, LanguageFromTheCommandLineOrTheLocale)
{
    // The language has to be known before the line is checked, because the checks already report
    // in it. It is therefore picked from the raw words: whatever follows the exact word
    // "-language" is examined, even another option. In the row that starts with "-language", the
    // next word is "-action", which is no language, so the complaint about the missing argument
    // comes in English despite the Japanese locale. The argument itself is matched in any letter
    // case, as "Japanese" shows.
    const struct {
        Words words;
        const char* locale;
        HALOCS_LANG_TYPE language;
        const char* message;
    } cases[] = {
        {{"-action", "status", "-emutype", "veska", "-language", "Japanese"}, "en_US.UTF-8", HALOCS_LANG_JAPANESE,
         "正常に完了しました。"},
        {{"-action", "status", "-emutype", "veska", "-language", "english"}, "ja_JP.UTF-8", HALOCS_LANG_ENGLISH,
         "Operation is successful."},
        // A word after "-language" that is no language keeps English whatever the locale.
        {{"-action", "status", "-emutype", "veska", "-language", "french"}, "ja_JP.UTF-8", HALOCS_LANG_ENGLISH,
         "[Invalid argument] Unsupported argument is entered for the command -language."},
        {{"-language", "-action", "status", "-emutype", "veska"}, "ja_JP.UTF-8", HALOCS_LANG_ENGLISH,
         "[Insufficient arguments] No argument found for the command -language."},
        // "-language" as the last word leaves the choice to the locale.
        {{"-action", "status", "-emutype", "veska", "-language"}, "ja_JP.UTF-8", HALOCS_LANG_JAPANESE,
         "「引数不足」このコマンドの引数が指定されませんでした。コマンド名：-language"},
        {{"-action", "status", "-emutype", "veska", "-language"}, "en_US.UTF-8", HALOCS_LANG_ENGLISH,
         "[Insufficient arguments] No argument found for the command -language."},
        // Only the exact word selects; the option itself is still accepted in any case.
        {{"-action", "status", "-emutype", "veska", "-LANGUAGE", "japanese"}, "en_US.UTF-8", HALOCS_LANG_ENGLISH,
         "Operation is successful."},
        {{"-action", "status", "-emutype", "veska", "-LANGUAGE", "english"}, "ja_JP.UTF-8", HALOCS_LANG_JAPANESE,
         "正常に完了しました。"},
        // A locale the C library cannot apply gives English.
        {{"-action", "status"}, "xx_YY.NOPE", HALOCS_LANG_ENGLISH,
         "[Insufficient commands] Compulsory commands -action and -emuType must both be included."},
    };
    for (const auto& c : cases) {
        // Every row has words, which back() needs. Several rows end in the same word, so the
        // locale is needed beside it to tell them apart.
        SCOPED_TRACE(std::string(c.locale) + " " + c.words.back());
        useLocale(c.locale);
        auto processor = makeProcessor(c.words);
        // Asked for before the line is processed, so the answer cannot depend on whether the line
        // is accepted.
        EXPECT_EQ(processor->getUserLanguageType(), c.language);
        std::string message;
        // The result is not looked at because accepted and refused lines are mixed here; the
        // message tells which it was.
        processor->createFinalCommandArgumentMap(message);
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(CommandProcessorTest, LocaleCategoriesDecideTogether)
{
    // LC_ALL is left out of these rows, since it would override every category and no mixture
    // could arise. LC_MESSAGES overrides LANG for its own category only. With glibc such a mixture
    // is named by a list that starts with "LC_CTYPE=", even though most of its entries are
    // Japanese.
    const struct {
        std::vector<std::pair<const char*, const char*>> variables;
        HALOCS_LANG_TYPE language;
    } cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, HALOCS_LANG_JAPANESE},
        {{{"LANG", "en_US.UTF-8"}}, HALOCS_LANG_ENGLISH},
        {{}, HALOCS_LANG_ENGLISH},
        // Mixed categories make a composite name that does not begin with "ja".
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, HALOCS_LANG_ENGLISH},
    };
    for (const auto& c : cases) {
        // Each row sets its variables in a LocaleEnvironment of its own, which ends with the row,
        // instead of adding to those of the row before.
        LocaleEnvironment scoped;
        for (const auto& [name, value] : c.variables) scoped.set(name, value);
        // The words are empty, so nothing on the command line can take part in the choice.
        EXPECT_EQ(makeProcessor({})->getUserLanguageType(), c.language);
    }
}

TEST_F(CommandProcessorTest, LocaleQueryLeavesTheProgramLocale)
{
    useLocale("ja_JP.UTF-8");
    // The program locale is now "C" while the environment says Japanese. The two differ on
    // purpose: the answer below can only come from the environment, and a query that left its own
    // locale behind would be seen afterwards. A null result would mean the starting point was
    // never reached.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(makeProcessor({})->getUserLanguageType(), HALOCS_LANG_JAPANESE);
    // A null name makes setlocale report the current locale without changing it.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST_F(CommandProcessorTest, QueriesOfTheAcceptedMap)
{
    auto processor = makeProcessor({"-action", "status,initialize", "-emutype", "veska", "-idausfs", "16"});
    std::string message;
    // Fatal, because the queries that follow read the map this call fills.
    ASSERT_TRUE(processor->createFinalCommandArgumentMap(message));

    // The stored argument is the single text "status,initialize", and each action in the list is
    // found on its own. The none value is never found, whatever the list holds.
    EXPECT_TRUE(processor->isActionPresent(HALOCS_ACTION_STATUS));
    EXPECT_TRUE(processor->isActionPresent(HALOCS_ACTION_INITIALIZE));
    EXPECT_FALSE(processor->isActionPresent(HALOCS_ACTION_DLM));
    EXPECT_FALSE(processor->isActionPresent(HALOCS_ACTION_NONE));
    // A single boundary option is enough, here the last one of the accepted line.
    EXPECT_TRUE(processor->isAnyIdauBoundaryPresent());
    EXPECT_TRUE(processor->isCommandPresent(HALOCS_CMD_IDAU_SFS));
    EXPECT_FALSE(processor->isCommandPresent(HALOCS_CMD_EMU_NAME));

    std::string argument = "untouched";
    // An absent option is reported by the result alone, and the caller's text keeps its old
    // content. A caller that ignores the result would go on with whatever was in there.
    EXPECT_FALSE(processor->getArgumentOfCommand(HALOCS_CMD_EMU_NAME, argument));
    EXPECT_EQ(argument, "untouched");

    // These conversions look only at the text they are given. "-usedtr" is converted although it
    // is not on this command line.
    EXPECT_EQ(processor->getEmulatorType("veska"), HALOCS_EMU_VESKA);
    EXPECT_EQ(processor->getCommandType("-usedtr"), HALOCS_CMD_USE_DTR);
    EXPECT_EQ(processor->getRtsDtrSettingType("yes"), HALOCS_RTS_DTR_YES);
    EXPECT_EQ(processor->getPlType("pl1"), HALOCS_PL_PL1);
    // Unknown or unfolded texts give each table's none value.
    EXPECT_EQ(processor->getCommandType("-USEDTR"), HALOCS_CMD_NONE);
    EXPECT_EQ(processor->getActionType("STATUS"), HALOCS_ACTION_NONE);
    EXPECT_EQ(processor->getDlmType(""), HALOCS_DLM_NONE);
    EXPECT_EQ(processor->getPlType("pl2"), HALOCS_PL_NONE);
    EXPECT_EQ(processor->getEmulatorType("usb"), HALOCS_EMU_NONE);
    // An empty text is what an absent option amounts to. For the connection method it ends up as
    // the none value, without an error.
    EXPECT_EQ(processor->getConnectionMethodType(""), HALOCS_CONN_NONE);
    EXPECT_EQ(processor->getDeviceFamilyType("lyx5"), HALOCS_DEVFAM_NONE);
    EXPECT_EQ(processor->getBootInterfaceType("usb"), HALOCS_BOOTIF_NONE);
    EXPECT_EQ(processor->getResetSignalType(""), HALOCS_RESET_NONE);
    EXPECT_EQ(processor->getRtsDtrSettingType("maybe"), HALOCS_RTS_DTR_NONE);
}

TEST_F(CommandProcessorTest, EachRunStartsFromAnEmptyMap)
{
    // The same object is run twice, so anything the first run left behind would meet the same
    // options again.
    auto processor = makeProcessor({"-action", "status", "-emutype", "veska"});
    std::string message;
    ASSERT_TRUE(processor->createFinalCommandArgumentMap(message));
    // Running again must not find the options of the first run as repetitions.
    EXPECT_TRUE(processor->createFinalCommandArgumentMap(message));
    // The program name is counted with the four words, and neither run has changed the raw
    // parameters.
    EXPECT_EQ(processor->getRawParamCount(), 5);
    EXPECT_EQ(processor->getRawParameters().front(), "brsa");
}

}  // namespace
