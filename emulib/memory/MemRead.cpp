/*
 * Reads target memory for the debugger in layers. DO_DUMP splits a request into access steps, and
 * each step goes through EngineRead, which runs inside the memory-wait bracket and cuts the range
 * by access method. From there dumpDmaAccess or dumpCpuAccess cuts it again by area and unit limit
 * and sends the read commands. Bytes stay in target address order through all of these layers;
 * only ChangeOrderBuff, called last by DO_DUMP, turns units into values. Code reads enter through
 * MemCodeDump and keep the target's order.
 */
#include "memory/MemRead.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Variant.h"
#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"
#include "memory/AccessSteps.h"
#include "memory/AreaParts.h"
#include "memory/BreakBytes.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemWait.h"
#include "memory/MramClock.h"
#include "memory/SecureArea.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

// An MRAM word that must not be shown to the debugger on MRAM devices.
constexpr uint32_t kHiddenMramByte = 0x06C4EC30;

// Sends a one-area read: both "one for all" flags are 1, so the addresses of the single size and
// count serve as the arrays. Passing the area's own byte order makes the emulator deliver the
// bytes as they lie in memory, which the break-code and hidden-byte patches by offset rely on.
uint32_t ReadOne(bool cpu, uint32_t s, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t order)
{
    return (cpu ? PROT_MCU_CPUDUMP : PROT_MCU_DUMP)(1, &s, 1, &size, 1, &units, buffer, order);
}

// A break instruction in memory reads as the user code saved under it: each
// byte whose code address holds a break point in memory is read again, and
// shown as the saved byte when it still holds the break instruction. The
// part holds the bytes in target address order.
uint32_t HideBreakCodes(uint32_t from, uint32_t length, uint32_t kind, uint8_t order, uint8_t* part)
{
    const QMX_PB_DATA& table = GetPbData();
    // Here i is the index in the break table and offset the byte's position in the part. The byte
    // is read from the target again because the part may have come from the flash cache, so the
    // decision rests on what memory holds now.
    return ForEachBreakInMemory(from, length, order, [&](uint32_t i, uint32_t offset) -> uint32_t {
        const bool dataMat = kind == marea::kDataMat;
        uint8_t current = 0;
        // Data flash can be read only while its read enable is on, so each single-byte read gets
        // its own enable and disable.
        uint32_t r = dataMat ? SetRegDataFlashReadEnable(1) : 0;
        r = r != 0 ? r : ReadOne(false, from + offset, 0, 1, &current, order);
        const uint32_t closing = dataMat && r == 0 ? SetRegDataFlashReadEnable(0) : 0;
        if (uint32_t failed = r != 0 ? r : closing) {
            return failed;
        }
        // While the fill flag is 1 the break instruction stays visible, so that the library's own
        // accesses see the real memory; first-version builds substitute the saved byte regardless
        // of the flag.
        if (current == pb::kBreakCode && (qmx::kFirstVersion || GetCmdRetFillFlg() != 1)) {
            part[offset] = table.code[i];
        }
        return qmx::kOk;
    });
}

// Any kind other than user or data flash maps to the boot mat, so call this only for kinds that
// have a cache.
uint32_t MatOf(uint32_t kind) { return kind == marea::kUserMat ? fmat::kUser : kind == marea::kDataMat ? fmat::kData : fmat::kBoot; }

// A part of internal flash from its cache (loading the block first), in
// target address order as a read brings it.
uint32_t FromCache(uint32_t kind, uint32_t at, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* part)
{
    const uint32_t mat = MatOf(kind);
    uint32_t s = 0, e = 0, n = 0, blockSize = 0;
    // The block must be loaded before the copy below, which only takes what the cache holds. When
    // no block is found for the address, the load is skipped and the copy still runs.
    if (GetFlashRomBlockInf(mat, at, &s, &e, &n, &blockSize) == 1 && blockSize != 0) {
        if (uint32_t r = UpdateFlashRomCache(mat, n, s, e, blockSize)) {
            return r;
        }
    }
    GetFlashRomCacheData(mat, at, units, size, part);
    return qmx::kOk;
}

// A snapshot of the settings that decide how flash may be read. dumpDmaAccess takes it once per
// call, so all parts of one range follow the same rules.
struct FlashRules {
    uint32_t c;  // flash-write option 1
    uint32_t d;  // flash-write option 2
    uint32_t base;
};

FlashRules Rules()
{
    const uint8_t* dbgRecord = GetDbgDataORV().data();
    return {Le32(dbgRecord, dbg::kFlashWrite1), Le32(dbgRecord, dbg::kFlashWrite2),
            GetMcuDefData()[def::kDmaDumpBase]};
}

// Internal flash while the program runs: parts that may be changing, or
// that the target forbids to read, read as 0xFF with a warning.
uint32_t RunningFlashPart(const FlashRules& f, uint32_t kind, uint32_t at, bool* blanked)
{
    *blanked = false;
    // With both options off, only data flash needs care: a block whose read enable is off is
    // blanked, while other flash is read live even though the program runs.
    if (f.c == 0 && f.d == 0) {
        if (kind == marea::kDataMat) {
            int32_t enabled = 1;
            if (uint32_t r = GetRegDataFlashReadBlockEnable(at, &enabled)) {
                return r;
            }
            if (enabled == 0) {
                *blanked = true;
                SetDtfMcurunFlg(1);
            }
        }
        return qmx::kOk;
    }
    // With only option 2 set, data and extra flash count as changing and user flash is still read.
    // In the remaining cases a part is blanked if the mode value is below 3 or it starts below
    // base; at mode 3 or above, a part at or above base is read.
    const bool changing = f.c == 0 && f.d == 1 ? kind == marea::kDataMat || kind == marea::kExtra
                                               : GetRmodeDataORV() < 3 || at < f.base;
    if (changing) {
        *blanked = true;
        SetFlashDbgMcurunFlg(1);
    }
    // Blanking is a success: the caller sees it through blanked, and the user through the flag set
    // above.
    return qmx::kOk;
}

// DMA and code read path: area by area, at most a read command's limit;
// parts that cannot be read stay 0x00; internal flash follows the rules of
// the flash-write options and is served from its cache while stopped.
uint32_t dumpDmaAccess(uint32_t s, uint32_t e, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    const uint32_t unit = AccessUnit(size);
    const FlashRules f = Rules();
    // Cleared first because the callback below runs only for the parts handed to it; whatever it
    // leaves out must read as 0x00 and not as old buffer contents. The sum is done in size_t, so a
    // range of the full 4 GB does not wrap to 0.
    std::memset(buffer, 0, size_t(e) - s + 1);
    return ForEachPart(s, e, marea::kRead, unit, ReadCommandLimit(), true,
                       [&](uint32_t at, uint32_t units, uint32_t kind, uint8_t order, size_t offset) -> uint32_t {
                           uint8_t* part = buffer + offset;
                           const size_t bytes = size_t(units) * unit;
                           // The check comes before the cache and the target are touched, and
                           // takes an inclusive last address: 0x100 bytes at 0x1000 are checked as
                           // 0x1000 to 0x10FF.
                           if (uint32_t r = RefuseSecurePart(at, uint32_t(at + bytes - 1))) {
                               return r;
                           }
                           // The area kind settles flash and MRAM; the firmware area is looked up
                           // by address, and only for parts that are neither.
                           const bool rom = IsMcuInRomArea(kind) || IsMcuInMramArea(kind);
                           const bool firmware = !rom && IsMcuFcuFirmArea(at) == 1;
                           const bool running = GetMcuRunState() == 1;
                           if (running && (rom || (firmware && f.c == 1))) {
                               bool blanked = false;
                               // Firmware parts get here only with option 1 set and are blanked
                               // without asking RunningFlashPart. The comma expression raises the
                               // warning flag, marks the part blanked and yields 0 as the result.
                               if (uint32_t r = firmware ? (SetFlashDbgMcurunFlg(1), blanked = true, 0u)
                                                         : RunningFlashPart(f, kind, at, &blanked)) {
                                   return r;
                               }
                               if (blanked) {
                                   std::memset(part, 0xFF, bytes);
                                   return qmx::kOk;
                               }
                           }
                           // On a stopped target the flash may have been left in program/erase
                           // mode by the user's program. If an option says that program rewrites
                           // flash, the mode register is checked and the read ends with an error
                           // instead of bringing wrong data.
                           if (!running && (rom || firmware) && (f.c == 1 || f.d == 1)) {
                               uint16_t pe = 0;
                               if (uint32_t r = GetFentryrRegData(&pe)) {
                                   return r;
                               }
                               const bool dataKind = kind == marea::kDataMat || kind == marea::kExtra;
                               // The low four bits concern code flash and firmware, bit 7 concerns
                               // data and extra flash. For example, 0x80 with option 2 set refuses
                               // a data flash part but lets a user flash part through.
                               if (f.c == 1 && (pe & 0x0F) != 0 && (firmware || GetRmodeDataORV() < 3 || at < f.base)) {
                                   return qmx::kErrFlashPeMode;
                               }
                               if (rom && f.d == 1 && (pe & 0x80) != 0 && dataKind) {
                                   return qmx::kErrFlashPeMode;
                               }
                           }
                           // User and boot flash of a stopped target come from the cache. Break
                           // instructions are hidden afterwards in the caller's part, so the cache
                           // itself keeps its contents.
                           if (!running && (kind == marea::kUserMat || kind == marea::kUserBoot)) {
                               if (uint32_t r = FromCache(kind, at, size, units, part)) {
                                   return r;
                               }
                               return HideBreakCodes(at, uint32_t(bytes), kind, order, part);
                           }
                           if (!running && kind == marea::kDataMat) {
                               if (uint32_t r = SetRegDataFlashReadEnable(1)) {
                                   return r;
                               }
                               uint32_t bs = 0, be = 0, n = 0, blockSize = 0;
                               const MatCache& m = GetMatCache(fmat::kData);
                               // Unlike user flash, a data flash block is not loaded for this
                               // read: the cache serves only blocks already marked loaded, and the
                               // rest is read from the target with the flash clock register
                               // adjusted.
                               const bool cached = GetFlashRomBlockInf(fmat::kData, at, &bs, &be, &n, &blockSize) == 1 &&
                                                   n < m.loaded.size() && m.loaded[n] == 1;
                               uint32_t r = 0;
                               if (cached) {
                                   r = FromCache(kind, at, size, units, part);
                               } else if ((r = SetEepfclk(1)) == 0) {
                                   r = ReadOne(false, at, size, units, part, order);
                                   // The clock goes back even if the read failed, and the read's
                                   // error wins over the clock's. If setting the clock failed,
                                   // neither the read nor this call takes place.
                                   const uint32_t clock = SetEepfclk(0);
                                   r = r != 0 ? r : clock;
                               }
                               // Closes the read enable on the cached, direct and failed routes
                               // alike. HideBreakCodes must come after it, since it opens and
                               // closes the enable itself.
                               const uint32_t closing = SetRegDataFlashReadEnable(0);
                               if (uint32_t failed = r != 0 ? r : closing) {
                                   return failed;
                               }
                               return HideBreakCodes(at, uint32_t(bytes), kind, order, part);
                           }
                           if (IsMcuInMramArea(kind)) {
                               // The MRAM read clocks go back also after a failed read.
                               if (uint32_t r = SetMramSettingForRead()) {
                                   return r;
                               }
                               const uint32_t r = ReadOne(false, at, size, units, part, order);
                               const uint32_t restored = SetMramRestoreForRead();
                               if (r != 0 || restored != 0) {
                                   return r != 0 ? r : restored;
                               }
                           } else if (uint32_t r = ReadOne(false, at, size, units, part, order)) {
                               return r;
                           }
                           // On this device class one MRAM byte is shown as 0xFF. Its address is
                           // first adjusted to the area's byte order, because the part is in
                           // target address order, and then tested against the part's own range.
                           if (IsMcuInMramArea(kind) && GetFwCtrlData()[fw::kMcuClass] == 6) {
                               const uint32_t from = s + uint32_t(offset);
                               uint32_t hidden = kHiddenMramByte;
                               OffsetCWriteAddr(order, kHiddenMramByte, &hidden);
                               if (hidden >= from && uint64_t(hidden) < uint64_t(from) + bytes) {
                                   part[hidden - from] = 0xFF;
                               }
                           }
                           return HideBreakCodes(at, uint32_t(bytes), kind, order, part);
                       });
}

// CPU read path: no cache, no secure check. The CPU cannot read for us
// while it runs: the range then reads as 0x00.
uint32_t dumpCpuAccess(uint32_t s, uint32_t e, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    // Cleared before the run-state check, so that a running target yields zeros and success rather
    // than an error.
    std::memset(buffer, 0, size_t(e) - s + 1);
    if (GetMcuRunState() == 1) {
        return qmx::kOk;
    }
    return ForEachPart(s, e, marea::kRead, AccessUnit(size), ReadCommandLimit(), false,
                       [&](uint32_t at, uint32_t units, uint32_t, uint8_t order, size_t offset) -> uint32_t {
                           return ReadOne(true, at, size, units, buffer + offset, order);
                       });
}

// The engine read without the memory wait: piece by piece by access method.
uint32_t ReadPieces(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer, bool code)
{
    // Kept in 64 bits: after a piece that ends at 0xFFFFFFFF, s becomes 0x100000000 and the loop
    // ends, where a 32-bit address would wrap to 0 and start over.
    uint64_t s = start;
    while (s <= end) {
        uint64_t n = 0;
        uint32_t method = 0, permission = 0;
        ChkAreaAccessMethod(uint32_t(s), end, &n, &method, &permission);
        const uint32_t last = uint32_t(s + n - 1);
        // Permission values other than 0 and 1 mark a piece that cannot be read; it is filled with
        // 0x00 and the walk goes on with the next piece.
        if (permission != 0 && permission != 1) {
            std::memset(buffer, 0, n);
        } else {
            uint8_t flags[area::kMaxAreas];
            // RamEnableBracket fills flags with the RAM areas this piece touches. The same flags
            // must be passed to the enabling and the disabling call, so that exactly those areas
            // are switched back.
            const bool bracket = RamEnableBracket(uint32_t(s), last, flags);
            if (bracket) {
                if (uint32_t r = SetRegRamEnable(1, flags)) {
                    return r;
                }
            }
            // Code reads take the DMA path whatever the access method.
            const uint32_t r = code || method == 0 ? dumpDmaAccess(uint32_t(s), last, size, buffer)
                               : method == 1 ? dumpCpuAccess(uint32_t(s), last, size, buffer)
                                             : qmx::kOk;
            if (r != 0) {
                return r;
            }
            if (bracket) {
                if (uint32_t r2 = SetRegRamEnable(0, flags)) {
                    return r2;
                }
            }
        }
        s += n;
        buffer += n;
    }
    return qmx::kOk;
}

}  // namespace

// Both ends are inclusive, so a range starting on the last byte of an area overlaps it. All
// kMaxAreas flags are written: entries past the device's RAM count become 0, and callers need not
// clear the array, which must hold kMaxAreas bytes.
uint32_t ChkRamArea(uint32_t start, uint32_t end, uint8_t* flags)
{
    const uint8_t* a = GetMcuAreaDataORV().data();
    uint32_t any = 0;
    const uint32_t count = std::min(Le32(a, area::kRamCount), area::kMaxAreas);
    for (uint32_t i = 0; i < area::kMaxAreas; ++i) {
        flags[i] = i < count && Le32(a, area::kRamStart + 4 * i) <= end && Le32(a, area::kRamEnd + 4 * i) >= start;
        any |= flags[i];
    }
    return any;
}

// ChkRamArea runs first, so flags are filled in even when the result is false.
bool RamEnableBracket(uint32_t start, uint32_t end, uint8_t* flags)
{
    return ChkRamArea(start, end, flags) == 1 &&
           (GetDwnpOpenData() == 1 || (GetCmdRetFillFlg() == 1 && GetMcuRunState() == 0));
}

uint32_t MemDump(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    return EngineRead(start, end, size, buffer, false);
}

uint32_t MemCodeDump(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    return EngineRead(start, end, size, buffer, true);
}

uint32_t EngineRead(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer, bool code)
{
    // Only a code read made while the step/continue start flag is 1 skips the wait check; a data
    // read always makes it.
    const bool waitCheck = !code || GetStepContinueStartFlg() != 1;
    return WithMemWait(start, end, waitCheck, [&]() -> uint32_t { return ReadPieces(start, end, size, buffer, code); });
}

// The range is walked by area because byte order can change inside it. Bytes in a big-endian area
// already have the most significant byte first and stay as they are; only parts of order 0 are
// reversed, unit by unit.
uint32_t ChangeOrderBuff(uint32_t s, uint32_t e, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    const uint64_t unit = AccessUnit(size);
    const uint64_t length = uint64_t(e) - s + 1;
    if (unit == 1 || length < unit) {
        return qmx::kOk;
    }
    // Drops an incomplete unit at the end. For 0x1000 to 0x1006 with 4-byte units, the length is
    // 7, the remainder 3 and last is 0x1003, so the bytes from 0x1004 on are left unreversed.
    const uint64_t last = e - length % unit;
    uint64_t cur = s;
    while (cur <= last) {
        uint64_t n = 0;
        uint32_t kind = 0, valid = 0;
        if (uint32_t r = ChkBlockArea(uint32_t(cur), uint32_t(last), &n, &kind, marea::kRead, &valid)) {
            return r;
        }
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(uint32_t(cur), &order)) {
            return r;
        }
        // Rounds the part up to whole units, so that a unit crossing an area border is reversed
        // once, in the order of the area it starts in. With n = 6 and 4-byte units the part covers
        // 8 bytes, unless last comes earlier.
        const uint64_t partEnd = std::min(cur + (n + unit - 1) / unit * unit - 1, last);
        if (order == 0) {
            ReplaceEndian(buffer + (cur - s), uint32_t(size), uint32_t(partEnd - cur + 1));
        }
        cur = partEnd + 1;
    }
    return qmx::kOk;
}

// Reads into a work buffer and copies to the caller only after every step and the reordering
// succeeded, so a failed read leaves the caller's buffer untouched. Each way out after ProtInit
// goes through ProtEnd; on failure the first error is returned and not ProtEnd's result.
uint32_t DO_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    ProtInit();
    std::vector<uint8_t> work;
    try {
        // Three bytes longer than the range, so that a 4-byte unit that begins on the last
        // requested byte still fits.
        work.assign(size_t(end) - start + 4, 0);
    } catch (const std::bad_alloc&) {
        ProtEnd();
        return qmx::kErrNoMemory;
    }
    for (const AccessStep& step : AccessSteps(start, end, size, false)) {
        if (uint32_t r = MemDump(step.first, step.last, step.size, work.data() + (step.first - start))) {
            ProtEnd();
            return r;
        }
    }
    // Done once over the whole range and with the requested size, not the size of each step, since
    // the caller's view is made of requested units.
    if (uint32_t r = ChangeOrderBuff(start, end, size, work.data())) {
        ProtEnd();
        return r;
    }
    std::memcpy(buffer, work.data(), size_t(end) - start + 1);
    return ProtEnd();
}
