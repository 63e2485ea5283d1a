#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "console/ArgumentErrors.h"
#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

struct ErrorCodeHash {
    std::size_t operator()(HALOCS_ERROR_CODE code) const { return code; }
};

struct ErrorCategoryHash {
    std::size_t operator()(HALOCS_ERRCAT_CODE code) const { return code; }
};

// Composes the one line that tells what is wrong with a command line.
class ErrorManager {
public:
    // Longest line with an offending word, in bytes; a longer one is cut there.
    static constexpr std::size_t MAX_MESSAGE_LENGTH = 255;

    ErrorManager();
    virtual ~ErrorManager() = default;

    // The category text, then the error text with the offending word in place
    // of its placeholder; without a word the joined texts come back as they
    // stand, placeholder and all. Japanese for language 1, English for any
    // other value. A code without a record gives an empty text.
    std::string getErrorMessage(HALOCS_ERROR_CODE code, HALOCS_LANG_TYPE language, const std::string& text) const;

private:
    std::unordered_map<HALOCS_ERROR_CODE, HALOCS_ERROR, ErrorCodeHash> errorMap;
    std::unordered_map<HALOCS_ERRCAT_CODE, HALOCS_ERROR_CATEGORY, ErrorCategoryHash> errorCategoryMap;

    void generateErrorMap();
    void generateErrorCategoryMap();
};

}  // namespace TessaroElectronics::HALOConsole
