#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TessaroElectronics::HALOConsole {

// The faults of a command line, each shown with the text of its category in front.
enum HALOCS_ERROR_CODE : std::uint32_t {
    HALOCS_ERR_SUCCESS = 0,
    HALOCS_ERR_MISSING_ARGUMENT_AFTER_SEPARATOR = 1,
    HALOCS_ERR_MISSING_COMPULSORY_COMMANDS = 2,
    HALOCS_ERR_MISSING_DLM_TARGET_STATE = 3,
    HALOCS_ERR_MISSING_PL_TARGET = 4,
    HALOCS_ERR_MISSING_IDAU_BOUNDARY = 5,
    HALOCS_ERR_UNSUPPORTED_COMMAND = 6,
    HALOCS_ERR_DUPLICATED_COMMAND = 7,
    HALOCS_ERR_UNSUPPORTED_ARGUMENT = 8,
    HALOCS_ERR_EXPECTED_NUMERIC_ARGUMENT = 9,
    HALOCS_ERR_NO_ARGUMENT = 10,
    HALOCS_ERR_TOO_MANY_ARGUMENTS = 11,
    HALOCS_ERR_REDUNDANT_ARGUMENT = 12,
};

enum HALOCS_ERRCAT_CODE : std::uint32_t {
    HALOCS_ERRCAT_NONE = 0,
    HALOCS_ERRCAT_INVALID_COMMAND = 1,
    HALOCS_ERRCAT_INSUFFICIENT_COMMANDS = 2,
    HALOCS_ERRCAT_INVALID_ARGUMENT = 3,
    HALOCS_ERRCAT_INSUFFICIENT_ARGUMENTS = 4,
};

struct HALOCS_ERROR {
    HALOCS_ERROR_CODE code;
    HALOCS_ERRCAT_CODE category;
    std::string english;
    std::string japanese;
};

struct HALOCS_ERROR_CATEGORY {
    HALOCS_ERRCAT_CODE code;
    std::string english;
    std::string japanese;
};

// Where the offending option or word goes in an error text.
inline constexpr char STRING_REPLACEMENT_FORMAT[] = "%s";

extern const std::array<HALOCS_ERROR_CATEGORY, 5> errorCategoryList;
extern const std::array<HALOCS_ERROR, 13> errorList;

}  // namespace TessaroElectronics::HALOConsole
