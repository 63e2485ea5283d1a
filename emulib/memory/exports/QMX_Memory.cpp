#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/MemFill.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

namespace {

// The most one read or write export carries; larger ranges are refused
// before anything is allocated or sent.
constexpr uint64_t kMaxRangeBytes = 0x8000000;

uint32_t RangeCheck(uint32_t start, uint32_t end)
{
    const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
    if (start > limit || end > limit || end < start || uint64_t(end) - start + 1 > kMaxRangeBytes) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}

uint32_t AccessSizeCheck(QMXENM_MACCESS_SIZE size) { return size <= 2 ? qmx::kOk : qmx::kErrArgument; }

// Pattern lengths 1, 2, 4 or 8; a word needs whole words, a long whole longs.
uint32_t PatternCheck(QMXENM_MACCESS_SIZE size, uint32_t length)
{
    const bool known = length == 1 || length == 2 || length == 4 || length == 8;
    const bool fits = size == 0 || (size == 1 && length >= 2) || (size == 2 && length >= 4);
    return known && fits ? qmx::kOk : qmx::kErrArgument;
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = AccessSizeCheck(size)) {
            return r;
        }
        const uint32_t r = DO_DUMP(start, end, size, buffer);
        if (r != 0) {
            std::memset(buffer, 0xFF, size_t(end) - start + 1);
        }
        return r;
    });
}

extern "C" uint32_t QMXMCUCmd_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                    const uint8_t* data, QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport([&]() -> uint32_t {
        uint32_t r = data == nullptr || verifyRecord == nullptr ? qmx::kErrArgument : RangeCheck(start, end);
        r = r != 0 ? r : AccessSizeCheck(size);
        if (r == 0) {
            *verifyRecord = {};
            r = DO_WRITE(start, end, verify, size, data, verifyRecord);
        }
        if (r != 0) {
            SetWriteErrFlg();
        }
        return r;
    });
}

extern "C" uint32_t QMXMCUCmd_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                   uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport([&]() -> uint32_t {
        if (pattern == nullptr || verifyRecord == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = AccessSizeCheck(size)) {
            return r;
        }
        if (uint32_t r = PatternCheck(size, patternLength)) {
            return r;
        }
        *verifyRecord = {};
        return DO_FILL(start, end, verify, size, patternLength, pattern, verifyRecord);
    });
}
