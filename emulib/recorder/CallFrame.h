#pragma once

#include <cstdint>
#include <new>

#include "recorder/ErrorRecord.h"
#include "recorder/FacilityCode.h"
#include "base/RecorderServices.h"

// The frame every facility export runs in: the connection and switch gates,
// the export's argument checks, its worker, and the outcome kept in the
// calling thread's error record. The export returns 0, or 1 for a failure or
// a warning; KTW_GetErrInfo then gives the code.
namespace recorder {

// 0 when the target connection's ID-code check has passed, else 0x40002.
uint32_t KtwQyn_CheckConnected();

struct FrameGates {
    bool connection = true;
    bool facilitySwitch = true;
    // The argument checks also run after a failed gate, and their code wins.
    bool checksAfterGates = false;
    // A pending warning becomes the call's code when nothing else failed.
    bool reportWarning = true;
};

inline constexpr FrameGates kAllGates{};
inline constexpr FrameGates kWithoutSwitch{true, false};
inline constexpr FrameGates kChecksWin{true, true, true};

// checks() is true when the arguments are acceptable; worker() returns a facility code.
template <class Checks, class Worker>
uint32_t KtwFrame(FrameGates gates, Checks&& checks, Worker&& worker)
{
    KtwErr_BeginCall();
    uint32_t result = 0;
    if (gates.connection) {
        if (const uint32_t code = KtwQyn_CheckConnected()) {
            result = KtwErr_Record(code);
        }
    }
    if (result == 0 && gates.facilitySwitch && KtwQyn_IsSwitchOn() == 0) {
        result = KtwErr_Record(ktw::kErrDisabled);
    }
    if ((result == 0 || gates.checksAfterGates) && !checks()) {
        result = KtwErr_Record(ktw::kErrParam);
    }
    if (result == 0) {
        uint32_t code = 0;
        try {
            code = worker();
        } catch (const std::bad_alloc&) {
            code = ktw::kErrNoMemory;
        }
        if (code != 0) {
            result = KtwErr_Record(code);
        }
    }
    const uint32_t warning = KtwErr_GetPendingWarning();
    if (result == 0 && warning != 0 && gates.reportWarning) {
        KtwErr_Record(warning);
    }
    return result != 0 || KtwErr_GetPendingWarning() != 0 ? 1 : 0;
}

inline constexpr auto kNoChecks = [] { return true; };

}  // namespace recorder
