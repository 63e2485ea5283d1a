#include "recorder/ErrorRecord.h"

#include "recorder/FacilityCode.h"

namespace recorder {

KtwLastError& KtwErr_Current()
{
    thread_local KtwLastError record;
    return record;
}

void KtwErr_BeginCall() { KtwErr_Current().pendingWarning = 0; }

uint32_t KtwErr_GetPendingWarning() { return KtwErr_Current().pendingWarning; }

bool KtwErr_KeepWarning(uint32_t code)
{
    if (!ktw::WarningThatMayWait(code)) {
        return false;
    }
    KtwErr_Current().pendingWarning = code;
    return true;
}

uint32_t KtwErr_Record(uint32_t code)
{
    KtwLastError& record = KtwErr_Current();
    if (code == 0) {
        if (record.pendingWarning != 0) {
            record.codes[0] = record.pendingWarning;
            record.kind = 0;
        }
        return 0;
    }
    const bool kept = KtwErr_KeepWarning(code);
    if (!kept && ktw::IsWarning(record.pendingWarning)) {
        // An error replaces a warning.
        record.pendingWarning = 0;
    }
    record.codes[0] = code;
    record.kind = 0;
    return kept ? 0 : code;
}

}  // namespace recorder
