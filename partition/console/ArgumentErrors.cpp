/*
 * Holds the fixed tables of error categories and error texts, in English and Japanese. Each error
 * row names its category by code, which links it to a row of the category table. The strings are
 * built while the program starts, so the initialiser of a global in another source file must not
 * rely on them.
 */
#include "console/ArgumentErrors.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// Texts that name the offending word: a leading part, the placeholder, a closing part.
std::string withWord(const char* leading, const char* closing = "")
{
    // The placeholder stays in the stored text and is not filled in here. For example, "Duplicated
    // commands found for " and "." give "Duplicated commands found for %s.".
    return std::string(leading) + STRING_REPLACEMENT_FORMAT + closing;
}

}  // namespace

// Rows stand in the order of their codes, so row 3 is code 3. The English labels end in a space
// because the error text follows directly; the Japanese ones are closed by their bracket instead.
const std::array<HALOCS_ERROR_CATEGORY, 5> errorCategoryList{{
    {HALOCS_ERRCAT_NONE, "", ""},
    {HALOCS_ERRCAT_INVALID_COMMAND, "[Invalid command] ", "「無効なコマンド」"},
    {HALOCS_ERRCAT_INSUFFICIENT_COMMANDS, "[Insufficient commands] ", "「コマンド不足」"},
    {HALOCS_ERRCAT_INVALID_ARGUMENT, "[Invalid argument] ", "「無効な引数」"},
    {HALOCS_ERRCAT_INSUFFICIENT_ARGUMENTS, "[Insufficient arguments] ", "「引数不足」"},
}};

// Row n holds code n, from 0 to 12; keep that order when adding a row, and raise the array size
// with it. Rows 0 to 5 are complete texts, while rows 6 to 12 carry the placeholder for a command
// or an argument. The Japanese texts put that word last, so they need no closing part.
const std::array<HALOCS_ERROR, 13> errorList{{
    {HALOCS_ERR_SUCCESS, HALOCS_ERRCAT_NONE, "Operation is successful.", "正常に完了しました。"},
    {HALOCS_ERR_MISSING_ARGUMENT_AFTER_SEPARATOR, HALOCS_ERRCAT_INVALID_ARGUMENT,
     "Missing a valid argument after the \",\" separator.", "\",\"の後に、有効な引数がありません。"},
    {HALOCS_ERR_MISSING_COMPULSORY_COMMANDS, HALOCS_ERRCAT_INSUFFICIENT_COMMANDS,
     "Compulsory commands -action and -emuType must both be included.", "-actionと-emuTypeは必ず指定してください。"},
    {HALOCS_ERR_MISSING_DLM_TARGET_STATE, HALOCS_ERRCAT_INSUFFICIENT_COMMANDS,
     "Target DLM state not found. -action DLM command must be used together with the -dlmTargetState command.",
     "遷移先のDLM状態が指定されていません。-action DLMを使用時は、-dlmTargetStateを必ず指定してください。"},
    {HALOCS_ERR_MISSING_PL_TARGET, HALOCS_ERRCAT_INSUFFICIENT_COMMANDS,
     "Target PL not found. -action PL command must be used together with the -plTarget command.",
     "遷移先のPLが指定されていません。-action PLを使用時は、-plTargetを必ず指定してください。"},
    {HALOCS_ERR_MISSING_IDAU_BOUNDARY, HALOCS_ERRCAT_INSUFFICIENT_COMMANDS,
     "-action BOUNDARY must be paired with at least one of the IDAU boundary commands.",
     "-action BOUNDARYを使用時は、IDAUバウンダリーコマンドを必ず指定してください。"},
    {HALOCS_ERR_UNSUPPORTED_COMMAND, HALOCS_ERRCAT_INVALID_COMMAND, withWord("Unsupported command named ", "."),
     withWord("指定されたコマンドには対応していません。コマンド名：")},
    {HALOCS_ERR_DUPLICATED_COMMAND, HALOCS_ERRCAT_INVALID_COMMAND, withWord("Duplicated commands found for ", "."),
     withWord("重複したコマンドが指定されました。コマンド名：")},
    {HALOCS_ERR_UNSUPPORTED_ARGUMENT, HALOCS_ERRCAT_INVALID_ARGUMENT,
     withWord("Unsupported argument is entered for the command ", "."),
     withWord("未対応の引数がこのコマンドに指定されました。コマンド名：")},
    {HALOCS_ERR_EXPECTED_NUMERIC_ARGUMENT, HALOCS_ERRCAT_INVALID_ARGUMENT,
     withWord("Expected numerical input for the argument of the command ", "."),
     withWord("このコマンドの引数には、必ず数値を入力してください。コマンド名：")},
    {HALOCS_ERR_NO_ARGUMENT, HALOCS_ERRCAT_INSUFFICIENT_ARGUMENTS, withWord("No argument found for the command ", "."),
     withWord("このコマンドの引数が指定されませんでした。コマンド名：")},
    {HALOCS_ERR_TOO_MANY_ARGUMENTS, HALOCS_ERRCAT_INVALID_ARGUMENT, withWord("Too many arguments found for command ", "."),
     withWord("このコマンドには複数の引数を指定できません。コマンド名：")},
    {HALOCS_ERR_REDUNDANT_ARGUMENT, HALOCS_ERRCAT_INVALID_ARGUMENT,
     withWord("Redundant argument found. Missing command for argument \"", "\"."),
     withWord("冗長な引数が見つかりました。 この引数にはコマンドが指定されていません。引数名：")},
}};

}  // namespace TessaroElectronics::HALOConsole
