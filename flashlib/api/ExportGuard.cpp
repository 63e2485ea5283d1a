#include "api/ExportGuard.h"

#include <algorithm>
#include <vector>

namespace {

struct ExportCalls {
    // What the calls running on the thread use, the outermost call's first.
    std::vector<const void*> used;
    // How many of them the calls that enclose the running one marked.
    size_t enclosing = 0;
};

thread_local ExportCalls tls_calls;

}  // namespace

u32 RecordEscapedException(bool outOfMemory)
{
    u32 code = outOfMemory ? qvlerr::OUT_OF_MEMORY : qvlerr::FATAL;
    SetResult(code);
    EnableLastError(true);
    return code;
}

ExportCallScope::ExportCallScope() : enclosing_(tls_calls.enclosing)
{
    tls_calls.enclosing = tls_calls.used.size();
}

ExportCallScope::~ExportCallScope()
{
    ExportCalls& calls = tls_calls;
    calls.used.resize(calls.enclosing);
    calls.enclosing = enclosing_;
}

void UseInExportCall(const void* object)
{
    tls_calls.used.push_back(object);
}

bool EnclosingExportCallUses(const void* object)
{
    const ExportCalls& calls = tls_calls;
    const auto end = calls.used.begin() + static_cast<std::ptrdiff_t>(calls.enclosing);
    return std::find(calls.used.begin(), end, object) != end;
}
