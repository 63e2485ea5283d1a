#pragma once

#include <cstdint>
#include <new>

#include "base/QmxResult.h"
#include "base/WarningLatch.h"

// The frame of every exported command: the pending firmware warning is
// cleared first; the body runs the export's checks in order and its operation
// (a DO_ function inside ProtInit / ProtEnd); the first non-zero result ends
// it. After success come the export's own warning checks in order (the first
// non-zero wins), then the pending firmware warning. No exception leaves.
template <class Body, class... Warnings>
uint32_t QmxExport(Body&& body, Warnings&&... warnings)
{
    try {
        ClrBFWWarning();
        uint32_t result = body();
        if (result != 0) {
            return result;
        }
        ((result = result != 0 ? result : warnings()), ...);
        return result != 0 ? result : WarningChk_BFW();
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    } catch (...) {
        return qmx::kErrLibrary;
    }
}

// The frame of an export that takes host records with their sizes: a record
// larger than the library's turns an otherwise clean result (no warning of
// its own, none pending from the emulator firmware) into 0x01000002.
// `larger` is read after the body, which may set it.
template <class Body, class... Warnings>
uint32_t QmxExportSized(const bool& larger, Body&& body, Warnings&&... warnings)
{
    const uint32_t result = QmxExport(body, warnings...);
    return result == 0 && larger ? qmx::kWarnRecordSize : result;
}
