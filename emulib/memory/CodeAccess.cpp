#include "memory/CodeAccess.h"

#include <algorithm>
#include <vector>

#include "link/ProtCommon.h"
#include "mcu/McuResult.h"
#include "memory/AccessSteps.h"
#include "memory/AddrClass.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

// Code is kept in instruction order. A step of the walk is a byte, a word
// (pairs) or the long-word middle; in a big-endian area the instruction
// bytes of a 4-byte unit lie mirrored in memory, so a single byte is at its
// mirrored address and a word in the other half of its unit. A read comes
// in memory order and is reversed into instruction order in a big-endian
// area; a write sends instruction order with byte order 0, which the
// emulator mirrors into a big-endian area, except into the flash cache,
// which takes memory order and so gets the units reversed first.

namespace {

constexpr QMXENM_MACCESS_SIZE kLong = 2;

// Where the step's units lie in memory: the first address a command names.
uint32_t StepAddress(const AccessStep& step, uint8_t order)
{
    uint32_t at = step.first;
    if (order == 1 && step.size != kLong) {
        OffsetStartAddr(step.size, step.first, &at);
    }
    return at;
}

bool TouchesInternalFlash(const AccessStep& step) { return IsNotMcuRomArea(step.first, step.last) == 0; }

}  // namespace

uint32_t DO_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer)
{
    std::vector<uint8_t> work;
    try {
        work.assign(size_t(end) - start + 3, 0);
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    }
    const uint32_t r = RunOperation([&]() -> uint32_t {
        for (const AccessStep& step : AccessSteps(start, end, kLong, false)) {
            uint8_t order = 0;
            if (uint32_t e = GetEndianType2(step.first, &order)) {
                return e;
            }
            uint8_t* out = work.data() + (step.first - start);
            const uint32_t at = StepAddress(step, order);
            if (uint32_t e = MemCodeDump(at, at + (step.last - step.first), step.size, out)) {
                return e;
            }
            if (order == 1) {
                ReplaceEndian(out, step.size, step.last - step.first + 1);
            }
        }
        return 0;
    });
    if (r != 0) {
        return r;
    }
    std::copy_n(work.data(), size_t(end) - start + 1, buffer);
    return 0;
}

uint32_t DO_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                   QMX_VERIFYERR_DATA* record)
{
    // The reordering works on a copy: the caller's data stay as they are.
    std::vector<uint8_t> work;
    try {
        work.assign(data, data + (size_t(end) - start + 1));
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    }
    return RunOperation([&]() -> uint32_t {
        for (const AccessStep& step : AccessSteps(start, end, kLong, false)) {
            uint8_t order = 0;
            if (uint32_t e = GetEndianType2(step.first, &order)) {
                return e;
            }
            uint8_t* units = work.data() + (step.first - start);
            if (order == 1 && TouchesInternalFlash(step)) {
                ReplaceEndian(units, step.size, step.last - step.first + 1);
            }
            const uint32_t at = StepAddress(step, order);
            if (uint32_t e = MemCodeWrite(at, at + (step.last - step.first), verify, step.size, units, record)) {
                return e;
            }
        }
        return 0;
    });
}
