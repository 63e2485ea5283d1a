/*
 * Moves, compares and searches target memory by working on host copies. Each operation reads its
 * whole range through DO_DUMP first, so the comparing and searching are plain buffer work and a
 * failed read ends the operation with its code. Lengths are computed in 64 bits because an
 * inclusive range over the full address space has one byte more than 32 bits can count.
 */
#include "memory/MemOps.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "link/ProtCommon.h"
#include "mcu/McuResult.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

namespace {

// A read buffer with the engine's slack bytes; false when memory ran out.
bool Allocate(std::vector<uint8_t>& buffer, uint64_t bytes)
{
    try {
        buffer.assign(size_t(bytes), 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Only the bits set in the mask count: with mask 0xF0, data 0x3A matches pattern 0x35, since they
// differ in the low four bits alone.
bool Matches(const uint8_t* data, const uint8_t* pattern, const uint8_t* mask, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if ((mask[i] & (data[i] ^ pattern[i])) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t DO_MOVE(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destStart, uint32_t destEnd,
                 QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size, QMX_VERIFYERR_DATA* record)
{
    ProtInit();
    std::vector<uint8_t> buffer;
    if (!Allocate(buffer, uint64_t(sourceEnd) - sourceStart + 1 + 11)) {
        ProtEnd();
        return qmx::kErrNoMemory;
    }
    // The source is read completely before the first write, so overlapping ranges still move the
    // original bytes.
    uint32_t r = DO_DUMP(sourceStart, sourceEnd, size, buffer.data());
    if (r == 0) {
        r = DO_WRITE(destStart, destEnd, verify, size, buffer.data(), record);
    }
    // The session is closed after a failure too, but its closing result is returned only when the
    // read and write both succeeded.
    const uint32_t closing = ProtEnd();
    return r != 0 ? r : closing;
}

uint32_t DO_MCMP(uint32_t start, uint32_t end, uint32_t secondStart, QMXENM_MACCESS_SIZE size,
                 uint32_t compareLength, QMX_COMPERR_DATA* result)
{
    const uint64_t length = uint64_t(end) - start + 1;
    // The second range has no end argument, so its last address is checked here against the 32-bit
    // space. A zero block length would keep the loop below from advancing.
    if (compareLength == 0 || uint64_t(secondStart) + length - 1 > 0xFFFFFFFFull) {
        return qmx::kErrArgument;
    }
    std::vector<uint8_t> first, second;
    if (!Allocate(first, length + 11) || !Allocate(second, length + compareLength + 10)) {
        return qmx::kErrNoMemory;
    }
    if (uint32_t r = DO_DUMP(start, end, size, first.data())) {
        return r;
    }
    if (uint32_t r = DO_DUMP(secondStart, uint32_t(secondStart + length - 1), size, second.data())) {
        return r;
    }
    // Blocks are compared in order and the last may be shorter: 10 bytes in blocks of 4 compare as
    // 4, 4 and 2. The reported addresses are those of the block's start, so a difference at offset
    // 6 is reported at offset 4.
    for (uint64_t at = 0; at < length; at += compareLength) {
        const uint32_t n = uint32_t(std::min<uint64_t>(compareLength, length - at));
        if (std::memcmp(first.data() + at, second.data() + at, n) != 0) {
            result->different = 1;
            // The copy is capped at the result field's size, as the block length comes from the
            // caller.
            const uint32_t kept = std::min<uint32_t>(n, sizeof result->first);
            std::memcpy(result->first, first.data() + at, kept);
            std::memcpy(result->second, second.data() + at, kept);
            result->firstAddress = uint32_t(start + at);
            result->secondAddress = uint32_t(secondStart + at);
            return qmx::kOk;
        }
        result->different = 0;
    }
    return qmx::kOk;
}

// Returns the hit as an offset into data, not a target address. An equ of 0 looks for a match, any
// other value for the first place that does not match.
QMX_SEARCH_DATA SearchBytes(const uint8_t* data, uint32_t length, uint32_t equ, uint32_t dir, uint32_t kind,
                            const uint8_t* pattern, const uint8_t* mask, uint32_t patternLength)
{
    QMX_SEARCH_DATA found{1, 0};
    if (patternLength == 0 || length == 0) {
        return found;
    }
    if (equ == 1 && patternLength > 1) {
        kind = 1;
    }
    const bool backward = dir == 1;
    // The position is signed so that a backward search can step below 0 and end the loop. A
    // pattern longer than the data starts at 0.
    int64_t at = backward ? int64_t(length) - patternLength : 0;
    if (at < 0) {
        at = 0;
    }
    while (at >= 0 && at < int64_t(length)) {
        const uint64_t remaining = length - uint64_t(at);
        const bool whole = remaining >= patternLength;
        // A remainder shorter than the pattern is never compared: it cannot be a match, and it
        // counts as a hit when searching for a difference.
        const bool hit = equ == 0 ? whole && Matches(data + at, pattern, mask, patternLength)
                                  : !whole || !Matches(data + at, pattern, mask, patternLength);
        if (hit) {
            return QMX_SEARCH_DATA{0, uint32_t(at)};
        }
        if (kind == 0) {
            at += backward ? -1 : 1;
        } else if (backward) {
            // The step is cut so that offset 0 is still visited: 10 bytes with a pattern of 4 are
            // tried at 6, 2 and 0, the last overlapping the one before. From 0 the step of 1 ends
            // the search.
            at -= std::min<int64_t>(patternLength, at == 0 ? 1 : at);
        } else {
            at += patternLength;
        }
    }
    return found;
}

uint32_t DO_MSER(uint32_t start, uint32_t end, QMXENM_MSEARCH_EQU equ, QMXENM_MSEARCH_DIR dir,
                 QMXENM_MSEARCH_PATERN kind, QMXENM_MACCESS_SIZE size, uint32_t patternLength,
                 const uint8_t* pattern, const uint8_t* mask, QMX_SEARCH_DATA* result)
{
    *result = QMX_SEARCH_DATA{1, 0};
    const uint64_t length = uint64_t(end) - start + 1;
    std::vector<uint8_t> data;
    if (!Allocate(data, length + 11)) {
        return qmx::kErrNoMemory;
    }
    if (uint32_t r = DO_DUMP(start, end, size, data.data())) {
        return r;
    }
    const QMX_SEARCH_DATA hit =
        SearchBytes(data.data(), uint32_t(length), equ, dir, kind, pattern, mask, patternLength);
    *result = QMX_SEARCH_DATA{hit.notFound, hit.notFound == 0 ? uint32_t(start + hit.address) : 0};
    return qmx::kOk;
}
