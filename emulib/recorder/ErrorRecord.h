#pragma once

#include <cstdint>

// The per-thread outcome of the facility exports: the code of the last call
// that recorded one, and a warning waiting for the end of the current call.
namespace recorder {

inline constexpr uint32_t kErrListSize = 16;

struct KtwLastError {
    uint32_t kind = 0;  // 0: one code; 1: a list (nothing in this layer records one)
    uint32_t pendingWarning = 0;
    uint32_t listCount = 0;
    uint32_t codes[kErrListSize]{};
    uint32_t values[kErrListSize]{};
};

// The calling thread's record, all zero when the thread starts.
KtwLastError& KtwErr_Current();

void KtwErr_BeginCall();
// Records code and returns what the caller carries on with: 0 when the code
// became the pending warning (or was 0), else the code.
uint32_t KtwErr_Record(uint32_t code);
uint32_t KtwErr_GetPendingWarning();
// Makes code the pending warning when it is a warning that may wait.
bool KtwErr_KeepWarning(uint32_t code);

}  // namespace recorder
