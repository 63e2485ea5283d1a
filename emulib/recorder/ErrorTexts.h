#pragma once

#include <cstddef>
#include <cstdint>

// The texts of the facility codes in English and Japanese, UTF-16. The rows
// are not sorted; a code is looked up by a walk that stops at its first row
// or at the end row 0x0FFFFFFF.
namespace recorder {

inline constexpr size_t kErrTextChars = 1024;  // the longest text and its terminating zero

struct KtwErrorTextRow {
    uint32_t code;
    const char16_t* japanese;
    const char16_t* english;
};

inline constexpr size_t kErrorTextRows = 211;  // with the end row
extern const KtwErrorTextRow KtwErrorTextTable[kErrorTextRows];

// Copies the code's text, at most 1023 characters and a terminating zero:
// English for language 0, Japanese for any other.
void KtwErr_LookupText(uint32_t code, uint8_t language, char16_t text[kErrTextChars]);

}  // namespace recorder
