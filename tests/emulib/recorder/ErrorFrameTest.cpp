/*
 * Tests how a facility call turns its worker's result into a return value and a recorded code, and
 * how emulator library codes map to facility codes. KtwFrame runs an argument check and then the
 * worker; the worker may record warnings before it returns a code or throws. The record belongs to
 * the thread and outlives the call, so the tests read it afterwards through KtwErr_Current and
 * KtwErr_GetPendingWarning. The order of recording matters, because a later error displaces a
 * warning that is still waiting.
 */
#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

#include "recorder/CallFrame.h"
#include "recorder/CodeMap.h"
#include "recorder/ErrorRecord.h"

using namespace recorder;

namespace {

constexpr FrameGates kNoGates{false, false};

// One call whose worker first leaves warnings pending, then returns a code.
uint32_t Call(std::vector<uint32_t> pending, uint32_t result)
{
    // The gates are off and the argument check is empty, so the outcome depends on the worker
    // alone.
    return KtwFrame(kNoGates, kNoChecks, [&] {
        for (uint32_t code : pending) {
            KtwErr_Record(code);
        }
        return result;
    });
}

uint32_t Code() { return KtwErr_Current().codes[0]; }

}  // namespace

// The return value is only 0 or 1; the code itself has to be read from the record. A worker that
// returns 0 can still make the call return 1, when a warning it left pending becomes the code at
// the end.
TEST(ErrorFrame, WarningsErrorsAndTheCodeLeftBehind)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> pending;
        uint32_t result;
        uint32_t returned;
        uint32_t code;
    };
    const Case cases[] = {
        {"success keeps the earlier code", {}, 0, 0, 0x40500},
        {"a warning returns 1 and becomes the code", {}, 0x10040539, 1, 0x10040539},
        {"a warning that counts as an error", {}, 0x10030405, 1, 0x10030405},
        {"an error after a warning replaces it", {0x10040539}, 0x100, 1, 0x100},
        {"a pending warning reaches the code at the end", {0x1003011C}, 0, 1, 0x1003011C},
        {"an error-like warning drops a pending one", {0x10040539}, 0x10040205, 1, 0x10040205},
    };
    for (const Case& c : cases) {
        // Seeds a known code outside any frame. The first case expects it back, which shows that a
        // successful call does not clear the record; the other cases must overwrite it.
        KtwErr_Record(0x40500);
        EXPECT_EQ(Call(c.pending, c.result), c.returned) << c.name;
        EXPECT_EQ(Code(), c.code) << c.name;
        EXPECT_EQ(KtwErr_Current().kind, 0u) << c.name;
    }
}

// The emulator library's communication failures carry bit 28 too, and reach
// the frame untranslated from the facility's own exchanges: they are
// errors, which the caller gets back and which drop a pending warning; a
// facility warning still waits.
TEST(ErrorFrame, CommunicationFailuresAreErrorsWhateverTheirWarningBit)
{
    struct Case {
        uint32_t code;
        uint32_t returned;
        uint32_t pending;
    };
    const Case cases[] = {
        {0x7F000000, 0x7F000000, 0},
        {0x7F000002, 0x7F000002, 0},
        {0x7F000003, 0x7F000003, 0},
        {0x1003011C, 0, 0x1003011C},
    };
    for (const Case& c : cases) {
        // These rows call KtwErr_Record directly instead of going through KtwFrame, so the call is
        // begun by hand.
        KtwErr_BeginCall();
        // Gives each row a waiting warning to displace: 0x7F000000 leaves none pending, while
        // 0x1003011C takes its place.
        KtwErr_Record(0x10040539);
        EXPECT_EQ(KtwErr_Record(c.code), c.returned) << std::hex << c.code;
        EXPECT_EQ(KtwErr_GetPendingWarning(), c.pending) << std::hex << c.code;
        EXPECT_EQ(Code(), c.code) << std::hex << c.code;
    }
}

TEST(ErrorFrame, ArgumentChecksRunOnlyAfterTheGatesAndBeforeTheWorker)
{
    // The return value alone can't tell a refused argument from a failed worker, since both give
    // 1. The flag shows that the worker never started.
    bool ran = false;
    EXPECT_EQ(KtwFrame(
                  kNoGates, [] { return false; },
                  [&] {
                      ran = true;
                      return 0u;
                  }),
              1u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Code(), 0x100u);
}

// A worker that runs out of memory fails the call with the facility's own
// code for it; a pending warning gives way to it.
TEST(ErrorFrame, RunningOutOfMemoryInAWorkerIsItsCode)
{
    EXPECT_EQ(KtwFrame(kNoGates, kNoChecks,
                       []() -> uint32_t {
                           KtwErr_Record(0x10040539);
                           throw std::bad_alloc();
                       }),
              1u);
    // The same code that the map below gives for library code 0x80000003.
    EXPECT_EQ(Code(), 0x40307u);
    EXPECT_EQ(KtwErr_GetPendingWarning(), 0u);
}

TEST(ErrorFrame, EachThreadHasItsOwnRecord)
{
    EXPECT_EQ(Call({}, 0x40000), 1u);
    // Starts at 1 so that the 0 expected later must come from the new thread's untouched record.
    uint32_t fresh = 1, other = 0;
    std::thread([&] {
        fresh = Code();
        Call({}, 0x40516);
        other = Code();
    }).join();
    // join() has returned, so both values can be read without a race. The last check shows that
    // 0x40516, recorded in the other thread, left this thread's 0x40000 alone.
    EXPECT_EQ(fresh, 0u);
    EXPECT_EQ(other, 0x40516u);
    EXPECT_EQ(Code(), 0x40000u);
}

// The mapping is more than a change of prefix: 0x0103011C keeps its lower digits, but 0x01030134
// becomes 0x00040541. 0x02000001 gives 0x0FFFFFFF, the code of the end row in the text table.
TEST(CodeMap, TranslatesTheLibraryCodesThatWorkersPassOn)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x00000000, 0x00000000}, {0x0103011C, 0x1003011C}, {0x01030134, 0x00040541}, {0x01030711, 0x0003070F},
        {0x03000300, 0x03000308}, {0x7F000000, 0x0F000000}, {0x80000003, 0x00040307}, {0x02000001, 0x0FFFFFFF},
    };
    for (auto [library, facility] : cases) {
        EXPECT_EQ(KtwQyn_MapEmulatorCode(library), facility) << std::hex << library;
    }
}
