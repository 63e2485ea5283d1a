#include "recorder/ErrorRecord.h"

#include "link/ProtCommon.h"
#include "recorder/FacilityCode.h"

namespace recorder {

namespace {

// A warning waits for the end of the call. Three carry the warning bit but
// are handled as errors; so are the emulator library's communication
// failures, which the facility's own exchanges pass on untranslated and
// whose group sets the bit as well.
bool WarningThatMayWait(uint32_t code)
{
    return ktw::IsWarning(code) && code != 0x10030405 && code != 0x10040205 && code != 0x10040206 &&
           CheckComError(code) == 0;
}

}  // namespace

KtwLastError& KtwErr_Current()
{
    thread_local KtwLastError record;
    return record;
}

void KtwErr_BeginCall() { KtwErr_Current().pendingWarning = 0; }

uint32_t KtwErr_GetPendingWarning() { return KtwErr_Current().pendingWarning; }

bool KtwErr_KeepWarning(uint32_t code)
{
    if (!WarningThatMayWait(code)) {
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
