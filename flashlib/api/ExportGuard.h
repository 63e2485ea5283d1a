#pragma once

#include <new>

#include "api/core/Result.h"

// The frame every exported function runs in: success is recorded first, and
// whatever escapes the body becomes a result code (out of memory or fatal),
// after which recording of the last result is switched on again.
u32 RecordEscapedException(bool outOfMemory);

template <class T, class Body>
T ExportGuardValue(T failure, Body&& body)
{
    SetResult(0);
    try {
        return body();
    } catch (const std::bad_alloc&) {
        RecordEscapedException(true);
    } catch (...) {
        RecordEscapedException(false);
    }
    return failure;
}

template <class Body>
u32 ExportGuard(Body&& body)
{
    SetResult(0);
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RecordEscapedException(true);
    } catch (...) {
        return RecordEscapedException(false);
    }
}
