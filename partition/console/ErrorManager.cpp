#include "console/ErrorManager.h"

namespace TessaroElectronics::HALOConsole {

namespace {

constexpr std::size_t MAP_SIZE_HINT = 10;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts to at most limit bytes without splitting a UTF-8 sequence, so that a
// long Japanese line stays printable.
std::string cutOnCharacterBoundary(std::string line, std::size_t limit)
{
    if (line.size() <= limit) return line;
    std::size_t end = limit;
    // A sequence is at most four bytes long: never step back over more than three.
    for (int back = 0; back < 3 && end > 0 && isUtf8Continuation(line[end]); ++back) --end;
    if (isUtf8Continuation(line[end])) end = limit;
    line.resize(end);
    return line;
}

}  // namespace

ErrorManager::ErrorManager() : errorMap(MAP_SIZE_HINT), errorCategoryMap(MAP_SIZE_HINT)
{
    generateErrorMap();
    generateErrorCategoryMap();
}

void ErrorManager::generateErrorMap()
{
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
    if (category != errorCategoryMap.end()) {
        line = japanese ? category->second.japanese : category->second.english;
    }
    line += japanese ? error->second.japanese : error->second.english;

    // The word is inserted as data, never read as a format, so "%" in it stays
    // literal; an empty word still fills the placeholder, which is never shown.
    const std::size_t placeholder = line.find(STRING_REPLACEMENT_FORMAT);
    if (placeholder != std::string::npos) {
        line.replace(placeholder, std::char_traits<char>::length(STRING_REPLACEMENT_FORMAT), text);
    }
    return cutOnCharacterBoundary(std::move(line), MAX_MESSAGE_LENGTH);
}

}  // namespace TessaroElectronics::HALOConsole
