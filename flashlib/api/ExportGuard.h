#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "api/core/Result.h"

// The frame every exported function runs in: success is recorded first, and
// whatever escapes the body becomes a result code (out of memory or fatal),
// after which recording of the last result is switched on again.
u32 RecordEscapedException(bool outOfMemory);

// What the running exported calls of every thread hold of one object (a
// session or an image, kept in its handle record): nothing, reads by calls
// on any threads, or the calls of one thread that may change it.
struct ExportHold {
    std::atomic<uintptr_t> word{0};
};

// What the exported calls running on a thread use: the sessions they run on
// and the images they hand on. A caller's callback runs on that thread,
// inside such a call, and the calls it makes must neither free nor change
// what the enclosing call still uses; a call on another thread must not use
// what a running call changes, nor change what one reads. Each exported
// call lets go of what it took when it returns.
struct ExportCalls;

class ExportCallScope {
public:
    ExportCallScope();
    ~ExportCallScope();
    ExportCallScope(const ExportCallScope&) = delete;
    ExportCallScope& operator=(const ExportCallScope&) = delete;

private:
    ExportCalls& calls_;  // the thread's record
    size_t enclosing_;
};

// How a call uses an object: it reads it (an image it hands on to be read),
// or it changes it (a session it runs on, an image it fills or frees).
enum class ExportUse { Read, Change };

// Takes the object for the running exported call; false, and nothing taken,
// when it would change what an enclosing call on this thread uses, or when a
// call on another thread changes it or, for a change, reads it. Calls are
// refused rather than made to wait: a callback may hand a call to another
// thread and wait for it, which a wait would never let end.
bool UseInExportCall(ExportHold& hold, ExportUse use);
// Forgets the object, which the running call frees. What it took stays
// taken, so that no call on another thread takes the object in between.
void ForgetExportUse(ExportHold& hold);

template <class T, class Body>
T ExportGuardValue(T failure, Body&& body)
{
    ExportCallScope scope;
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
    ExportCallScope scope;
    SetResult(0);
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RecordEscapedException(true);
    } catch (...) {
        return RecordEscapedException(false);
    }
}
