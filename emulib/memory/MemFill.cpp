#include "memory/MemFill.h"

#include <algorithm>
#include <array>
#include <vector>

#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/AreaParts.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/MemWait.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"
#include "memory/MramWrite.h"
#include "memory/SecureArea.h"
#include "memory/SfrReg.h"

namespace {

constexpr QMXENM_MACCESS_SIZE kByte = 0, kWord = 1, kLong = 2;
// The fill command counts units in 24 bits.
constexpr uint32_t kCpuFillPieceLimit = 0xFFFFF8;

// Pattern images of the window, doubled so that any unit read from an
// offset inside the window stays inside the image.
using Image = std::array<uint8_t, 16>;

// One unit at a of the head or tail, or of what is left of a part: as wide
// as the alignment, the access size and the end allow.
QMXENM_MACCESS_SIZE EdgeUnit(uint64_t a, uint64_t e, QMXENM_MACCESS_SIZE size)
{
    if (a % 4 == 0) {
        return size == kByte || a == e ? kByte : size == kWord || e <= a + 2 ? kWord : kLong;
    }
    if (a % 4 == 2) {
        return size == kByte || a == e ? kByte : kWord;
    }
    return kByte;
}

// DMA and CPU fill paths: each accessible area gets its own fill command,
// which starts the pattern afresh; internal flash and MRAM take the pattern
// into their caches the same way. The bytes filled over break instructions
// become the break points' saved code. A part that ends between two units
// (an area shorter than the unit or not aligned to it, or the range's end)
// has its last bytes filled in smaller units, each with the pattern bytes
// that fall on it from the part's start, so that every byte of the range is
// filled, none of another part, and the part has one pattern phase.
uint32_t fillAccess(bool cpu, uint32_t s, uint32_t e, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                    uint32_t length, const uint8_t* pattern, QMX_VERIFYERR_DATA* record)
{
    if (cpu && GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    const uint32_t unit = AccessUnit(size);
    return ForEachPart(s, e, marea::kWrite, unit, cpu ? kCpuFillPieceLimit : kFillPieceLimit, !cpu,
                       [&](uint32_t at, uint32_t units, uint32_t kind, uint8_t order, size_t) -> uint32_t {
                           if (!cpu) {
                               const uint32_t last = uint32_t(at + uint64_t(units) * unit - 1);
                               if (uint32_t r = RefuseSecurePart(at, last)) {
                                   return r;
                               }
                           }
                           // The pattern repeats over the part in target address order.
                           const uint64_t bytes = uint64_t(units) * unit;
                           auto memory = [&](uint64_t k) { return pattern[k % length]; };
                           uint32_t r = 0;
                           if (IsMcuInRomArea(kind)) {
                               r = StoreFlashPart(kind, at, size, units, pattern, length);
                           } else if (IsMcuInMramArea(kind)) {
                               std::vector<uint8_t> part(bytes);
                               for (uint64_t k = 0; k < bytes; ++k) {
                                   part[k] = memory(k);
                               }
                               r = WriteMramPart(kind, at, part.data(), uint32_t(bytes), order, CollectingForDownload());
                           } else {
                               r = (cpu ? PROT_MCU_CPUFILL : PROT_MCU_FILL)(verify, at, size, units, length, pattern,
                                                                          record, order);
                               if (r == 0 && verify == 1) {
                                   r = VerifyBack(at, size, units, pattern, length, record, order);
                               }
                           }
                           UpdateBreakPoints(r, at, bytes, memory, kind, order);
                           return r;
                       },
                       [&](uint32_t at, uint32_t bytes, size_t intoPart) -> uint32_t {
                           const uint64_t last = uint64_t(at) + bytes - 1;
                           for (uint64_t a = at; a <= last;) {
                               const QMXENM_MACCESS_SIZE u = EdgeUnit(a, last, size);
                               const uint32_t n = AccessUnit(u);
                               uint8_t piece[4];
                               for (uint32_t j = 0; j < n; ++j) {
                                   piece[j] = pattern[(intoPart + (a - at) + j) % length];
                               }
                               const uint32_t first = uint32_t(a);
                               if (uint32_t r = fillAccess(cpu, first, first + n - 1, verify, u, n, piece, record)) {
                                   return r;
                               }
                               a += n;
                           }
                           return qmx::kOk;
                       });
}

uint32_t FillEdge(uint64_t from, uint64_t count, uint64_t e, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                  const Image& image, uint32_t period, QMX_VERIFYERR_DATA* record)
{
    for (uint64_t i = 0; i < count;) {
        const uint64_t a = from + i;
        const QMXENM_MACCESS_SIZE u = EdgeUnit(a, e, size);
        const uint32_t unit = AccessUnit(u);
        const size_t offset = period == 0 ? size_t(i) : size_t(i % period);
        if (uint32_t r = MemFill(uint32_t(a), uint32_t(a + unit - 1), verify, u, unit, image.data() + offset, record)) {
            return r;
        }
        i += unit;
    }
    return qmx::kOk;
}

Image Doubled(const uint8_t* window, uint32_t w)
{
    Image out{};
    for (uint32_t i = 0; i < out.size(); ++i) {
        out[i] = window[i % w];
    }
    return out;
}

// The image for a piece in order `cur` after a piece in order `prev`.
const Image& Choose(uint8_t prev, uint8_t cur, const Image& rr, const Image& fr, const Image& x, const Image& y)
{
    if (prev == cur) {
        return cur == 0 ? rr : fr;
    }
    return prev == 0 ? x : y;
}

}  // namespace

uint32_t MemFill(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                 uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record)
{
    record->result = 0;
    SetVerifySet(verify);
    return WithMemWait(start, end, true, [&]() -> uint32_t {
        uint64_t s = start;
        while (s <= end) {
            uint64_t n = 0;
            uint32_t method = 0, permission = 0;
            ChkAreaAccessMethod(uint32_t(s), end, &n, &method, &permission);
            const uint32_t last = uint32_t(s + n - 1);
            if ((permission == 0 || permission == 2) && method <= 1) {
                uint8_t flags[mcu::area::kMaxAreas];
                const bool bracket = RamEnableBracket(uint32_t(s), last, flags);
                if (bracket) {
                    if (uint32_t r = SetRegRamEnable(1, flags)) {
                        return r;
                    }
                }
                // A failure leaves the RAM enabled; a read-back that differed ends the fill as done.
                const uint32_t r = fillAccess(method == 1, uint32_t(s), last, verify, size, patternLength, pattern,
                                              record);
                if (r != 0 && r != qmx::kErrVerify) {
                    return r;
                }
                if (bracket) {
                    if (uint32_t restored = SetRegRamEnable(0, flags)) {
                        return restored;
                    }
                }
                if (r != 0) {
                    return r;
                }
            }
            s += n;
        }
        return qmx::kOk;
    });
}

uint32_t DO_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                 uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record)
{
    return RunOperation([&]() -> uint32_t {
        const uint32_t w = patternLength <= 4 ? 4 : 8;
        const uint32_t l = patternLength;
        uint8_t r0[8];
        uint8_t f0[8];
        for (uint32_t i = 0; i < w; ++i) {
            f0[i] = pattern[i % l];
            r0[i] = pattern[l - 1 - i % l];
        }
        const uint64_t s = start;
        const uint64_t e = end;
        uint64_t h = s % w;
        const uint64_t t = e % w;
        uint8_t prev = 0;
        if (uint32_t r = GetEndianType2(start, &prev)) {
            return r;
        }
        const Image rImage = Doubled(r0, w);
        const Image fImage = Doubled(f0, w);
        const bool shortRange = h != 0 && e - s < w - h;
        uint64_t middle = s;
        if (h != 0) {
            const uint64_t headBytes = shortRange ? e - s + 1 : w - h;
            if (uint32_t r = FillEdge(s, headBytes, e, verify, size, prev == 0 ? rImage : fImage, l, record)) {
                return r;
            }
            if (shortRange) {
                return qmx::kOk;
            }
            middle = s + w - h;
        }
        uint8_t rr[8], fr[8], x[8], y[8];
        for (uint32_t i = 0; i < w; ++i) {
            rr[i] = r0[(i + w - h) % w];
            fr[i] = f0[(i + w - h) % w];
        }
        const uint32_t split = uint32_t(s % l);
        for (uint32_t i = 0; i < w; ++i) {
            const bool before = split != 0 && i < split;
            x[i] = split == 0 ? f0[i] : before ? rr[i] : fr[i];
            y[i] = split == 0 ? r0[i] : before ? fr[i] : rr[i];
        }
        const Image rrImage = Doubled(rr, w), frImage = Doubled(fr, w), xImage = Doubled(x, w),
                    yImage = Doubled(y, w);
        uint64_t tail = middle;
        if (e >= middle && e - middle >= w - 1) {
            const uint64_t last = t == w - 1 ? e : e - t - 1;
            uint64_t p = middle;
            while (p <= last) {
                uint64_t n = 0;
                uint32_t kind = 0, valid = 0;
                if (uint32_t r = ChkBlockArea(uint32_t(p), uint32_t(last), &n, &kind, marea::kWrite, &valid)) {
                    return r;
                }
                uint8_t cur = 0;
                if (uint32_t r = GetEndianType2(uint32_t(p), &cur)) {
                    return r;
                }
                // A change of byte order fills one pattern length and looks
                // again; no step passes the middle's end, so that its last
                // byte fits the 32 bits handed on.
                const uint64_t bytes = std::min(prev == cur ? n : l, last - p + 1);
                const Image& image = Choose(prev, cur, rrImage, frImage, xImage, yImage);
                if (uint32_t r = MemFill(uint32_t(p), uint32_t(p + bytes - 1), verify, size, l, image.data(), record)) {
                    return r;
                }
                p += bytes;
                prev = cur;
            }
            tail = last + 1;
        }
        if (t == w - 1 || tail > e) {
            return qmx::kOk;
        }
        uint8_t cur = 0;
        if (uint32_t r = GetEndianType2(uint32_t(tail), &cur)) {
            return r;
        }
        return FillEdge(tail, e - tail + 1, e, verify, size, Choose(prev, cur, rrImage, frImage, xImage, yImage), 0,
                        record);
    });
}
