/*
 * Copies the current error record to the caller, with a text for each code in the requested
 * language.
 */
#include "recorder/ErrorRecord.h"
#include "recorder/ErrorTexts.h"
#include "recorder/KtwQyn.h"

using namespace recorder;

extern "C" uint32_t KTW_GetErrInfo(uint8_t language, uint32_t* kind, KtwErrInfoEntry* entries)
{
    // A missing output is refused rather than written through; the record stays.
    if (kind == nullptr || entries == nullptr) {
        return 1;
    }
    KtwErr_BeginCall();
    const KtwLastError& record = KtwErr_Current();
    *kind = record.kind;
    auto fill = [&](KtwErrInfoEntry& entry, uint32_t value, uint32_t code) {
        entry.value = value;
        entry.code = code;
        KtwErr_LookupText(code, language, entry.text);
    };
    // With kind 0 just the first entry is written, with value 0.
    if (record.kind == 0) {
        fill(entries[0], 0, record.codes[0]);
        return 0;
    }
    // The caller's array needs room for up to kErrListSize entries.
    for (uint32_t i = 0; i < record.listCount && i < kErrListSize; ++i) {
        fill(entries[i], record.values[i], record.codes[i]);
    }
    return 0;
}
