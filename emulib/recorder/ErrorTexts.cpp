/*
 * Finds a code's row by a linear walk and copies its text, cut to 1023 characters; an unknown code
 * gets the text of the end row, which must therefore exist.
 */
#include "recorder/ErrorTexts.h"

#include "recorder/FacilityCode.h"

namespace recorder {

void KtwErr_LookupText(uint32_t code, uint8_t language, char16_t text[kErrTextChars])
{
    const KtwErrorTextRow* row = KtwErrorTextTable;
    while (row->code != code && row->code != ktw::kNoText) {
        ++row;
    }
    const char16_t* source = language == 0 ? row->english : row->japanese;
    size_t n = 0;
    for (; n < kErrTextChars - 1 && source[n] != 0; ++n) {
        text[n] = source[n];
    }
    text[n] = 0;
}

}  // namespace recorder
