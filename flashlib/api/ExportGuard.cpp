#include "api/ExportGuard.h"

// Far more than calls nest in practice: a call from a callback inside a call
// from a callback, each marking its session and at most two images.
constexpr size_t USED_CAPACITY = 64;

namespace {

// What letting go of one use takes.
enum class Undo : uintptr_t {
    NOTHING,  // the thread's calls changed the object already, or it is freed
    READ,     // one read fewer
    CHANGE,   // the word it had before this thread took it
};

struct Use {
    ExportHold* hold;
    Undo undo;
    uintptr_t before;  // for CHANGE
};

// Holds of the word: the count of reads times two, or the record of the
// thread whose calls may change the object with the low bit set.
constexpr uintptr_t ONE_READ = 2;
constexpr uintptr_t CHANGING = 1;

}  // namespace

// Plain data, so that reaching it from every exported call costs no
// initialisation check.
struct ExportCalls {
    // What the calls running on the thread use, the outermost call's first.
    Use used[USED_CAPACITY];
    size_t count;
    // How many of them the calls that enclose the running one took.
    size_t enclosing;
};

namespace {

thread_local ExportCalls tls_calls;

void LetGo(Use& use)
{
    if (use.undo == Undo::READ) use.hold->word.fetch_sub(ONE_READ, std::memory_order_release);
    if (use.undo == Undo::CHANGE) use.hold->word.store(use.before, std::memory_order_release);
    use.undo = Undo::NOTHING;
}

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
    // Last taken, first let go: a change taken over this call's own reads
    // gives them back before they end.
    while (calls_.count > calls_.enclosing) LetGo(calls_.used[--calls_.count]);
    calls_.enclosing = enclosing_;
}

bool UseInExportCall(ExportHold& hold, ExportUse use)
{
    ExportCalls& calls = tls_calls;
    size_t ownReads = 0;
    for (size_t i = 0; i < calls.count; ++i) {
        if (calls.used[i].hold != &hold) continue;
        if (i < calls.enclosing && use == ExportUse::Change) return false;
        ownReads += calls.used[i].undo == Undo::READ ? 1 : 0;
    }
    // A nesting deeper than the record holds takes nothing more.
    if (calls.count == USED_CAPACITY) return false;
    const uintptr_t mine = reinterpret_cast<uintptr_t>(&calls) | CHANGING;
    uintptr_t word = hold.word.load(std::memory_order_acquire);
    for (;;) {
        Use taken{&hold, Undo::NOTHING, 0};
        if (word == mine) {
            // This thread's calls change it already.
        } else if ((word & CHANGING) != 0) {
            return false;
        } else if (use == ExportUse::Read) {
            if (!hold.word.compare_exchange_weak(word, word + ONE_READ, std::memory_order_acquire)) continue;
            taken.undo = Undo::READ;
        } else {
            // Reads of other threads' calls forbid a change; this call's own do not.
            if (word != ownReads * ONE_READ) return false;
            if (!hold.word.compare_exchange_weak(word, mine, std::memory_order_acquire)) continue;
            taken = {&hold, Undo::CHANGE, word};
        }
        calls.used[calls.count++] = taken;
        return true;
    }
}

void ForgetExportUse(ExportHold& hold)
{
    ExportCalls& calls = tls_calls;
    for (size_t i = calls.enclosing; i < calls.count; ++i) {
        if (calls.used[i].hold == &hold) calls.used[i].undo = Undo::NOTHING;
    }
}
