/*
 * Builds one error line from two lookup tables. The constructor copies the error and category
 * lists into hash maps; getErrorMessage then finds the error by its code, follows that record to
 * its category and joins both texts in the chosen language.
 */
#include "console/ErrorManager.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// A starting bucket count, not a limit: the maps grow when more records arrive.
constexpr std::size_t MAP_SIZE_HINT = 10;

}  // namespace

ErrorManager::ErrorManager() : errorMap(MAP_SIZE_HINT), errorCategoryMap(MAP_SIZE_HINT)
{
    generateErrorMap();
    generateErrorCategoryMap();
}

void ErrorManager::generateErrorMap()
{
    // emplace keeps an existing entry, so if a code occurs twice in the list, the first record
    // wins.
    for (const HALOCS_ERROR& error : errorList) errorMap.emplace(error.code, error);
}

void ErrorManager::generateErrorCategoryMap()
{
    for (const HALOCS_ERROR_CATEGORY& category : errorCategoryList) errorCategoryMap.emplace(category.code, category);
}

std::string ErrorManager::getErrorMessage(HALOCS_ERROR_CODE code, HALOCS_LANG_TYPE language,
                                          const std::string& text) const
{
    const auto error = errorMap.find(code);
    if (error == errorMap.end()) return {};
    const auto category = errorCategoryMap.find(error->second.category);
    const bool japanese = language == HALOCS_LANG_JAPANESE;
    std::string line;
    // An error whose category has no record still gives its own text, just without the prefix.
    if (category != errorCategoryMap.end()) {
        line = japanese ? category->second.japanese : category->second.english;
    }
    line += japanese ? error->second.japanese : error->second.english;

    // Without a word the line returns here, so the length limit below does not apply to it.
    if (text.empty()) return line;
    // The word is inserted as data, never read as a format, so "%" in it stays
    // literal. The line is cut at its byte limit, also inside a character.
    const std::size_t placeholder = line.find(STRING_REPLACEMENT_FORMAT);
    // Only the first placeholder is replaced; a text without one stays as it is and the word is
    // dropped.
    if (placeholder != std::string::npos) {
        line.replace(placeholder, std::char_traits<char>::length(STRING_REPLACEMENT_FORMAT), text);
    }
    if (line.size() > MAX_MESSAGE_LENGTH) line.resize(MAX_MESSAGE_LENGTH);
    return line;
}

}  // namespace TessaroElectronics::HALOConsole
