#include "api/ExportGuard.h"

#include <algorithm>

// Far more than calls nest in practice: a call from a callback inside a call
// from a callback, each marking its session and at most two images.
constexpr size_t USED_CAPACITY = 64;

// Plain data, so that reaching it from every exported call costs no
// initialisation check.
struct ExportCalls {
    // What the calls running on the thread use, the outermost call's first.
    const void* used[USED_CAPACITY];
    size_t count;
    // How many of them the calls that enclose the running one marked.
    size_t enclosing;
};

namespace {

thread_local ExportCalls tls_calls;

}  // namespace

u32 RecordEscapedException(bool outOfMemory)
{
    u32 code = outOfMemory ? qvlerr::OUT_OF_MEMORY : qvlerr::FATAL;
    SetResult(code);
    EnableLastError(true);
    return code;
}

ExportCallScope::ExportCallScope() : calls_(tls_calls), enclosing_(calls_.enclosing)
{
    calls_.enclosing = calls_.count;
}

ExportCallScope::~ExportCallScope()
{
    calls_.count = calls_.enclosing;
    calls_.enclosing = enclosing_;
}

bool UseInExportCall(const void* object, ExportUse use)
{
    ExportCalls& calls = tls_calls;
    const void** end = calls.used + calls.enclosing;
    if (use == ExportUse::Change && std::find(calls.used, end, object) != end) return false;
    // A nesting deeper than the record holds takes nothing more.
    if (calls.count == USED_CAPACITY) return false;
    calls.used[calls.count++] = object;
    return true;
}
