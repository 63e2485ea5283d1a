#pragma once

#include <cstddef>
#include <new>

#include "api/core/Result.h"

// The frame every exported function runs in: success is recorded first, and
// whatever escapes the body becomes a result code (out of memory or fatal),
// after which recording of the last result is switched on again.
u32 RecordEscapedException(bool outOfMemory);

// What the exported calls running on a thread use: the sessions they run on
// and the images they hand on. A caller's callback runs on that thread,
// inside such a call, and the calls it makes must neither free nor change
// what the enclosing call still uses. Each exported call forgets what it
// marked when it returns.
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
// or it changes it (a session it runs on, an image it fills or frees), which
// no enclosing call may then be using.
enum class ExportUse { Read, Change };

// Marks the object as used by the running exported call; false, and nothing
// marked, when it would change what an enclosing call on this thread uses.
bool UseInExportCall(const void* object, ExportUse use);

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
