#include "memory/MemRead.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/AccessSteps.h"
#include "memory/AreaParts.h"
#include "memory/LaterSeams.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

// An MRAM word that must not be shown to the debugger on MRAM devices.
constexpr uint32_t kHiddenMramByte = 0x06C4EC30;

uint32_t ReadOne(bool cpu, uint32_t s, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t order)
{
    return (cpu ? PROT_MCU_CPUDUMP : PROT_MCU_DUMP)(1, &s, 1, &size, 1, &units, buffer, order);
}

// A break instruction in memory reads as the user code saved under it: each
// byte whose code address holds a break point in memory is read again, and
// shown as the saved byte when it still holds the break instruction.
uint32_t HideBreakCodes(uint32_t from, uint32_t length, uint8_t order, uint8_t* part)
{
    const QMX_PB_DATA& table = GetPbData();
    for (uint32_t i = 0; i < std::min(table.count, pb::kMaxPoints); ++i) {
        if (table.state[i] != pb::kInMemory) {
            continue;
        }
        // Mirroring inside a 4-byte unit is its own inverse: the byte that
        // holds this code address.
        uint32_t j = table.address[i];
        OffsetCWriteAddr(order, table.address[i], &j);
        if (j < from || uint64_t(j) >= uint64_t(from) + length) {
            continue;
        }
        uint8_t current = 0;
        if (uint32_t r = ReadOne(false, j, 0, 1, &current, order)) {
            return r;
        }
        if (current == pb::kBreakCode && GetCmdRetFillFlg() != 1) {
            part[j - from] = table.code[i];
        }
    }
    return qmx::kOk;
}

// DMA (and, with cpu, CPU) read path: area by area, at most 8192 bytes a
// command; parts that cannot be read stay 0x00. Only DMA reads know address
// replacement and the hidden MRAM byte.
uint32_t readAccess(bool cpu, uint32_t s, uint32_t e, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    // The CPU cannot read for us while it runs; zeros would look like data.
    if (cpu && GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    const uint32_t unit = AccessUnit(size);
    std::memset(buffer, 0, size_t(e) - s + 1);
    return ForEachPart(s, e, marea::kRead, unit, kReadPieceLimit, !cpu,
                       [&](uint32_t at, uint32_t units, uint32_t kind, uint8_t order, size_t offset) -> uint32_t {
                           uint8_t* part = buffer + offset;
                           if (uint32_t r = ReadOne(cpu, at, size, units, part, order)) {
                               return r;
                           }
                           if (!cpu && IsMcuInMramArea(kind) && GetFwCtrlData()[fw::kMcuClass] == 6) {
                               const uint32_t from = s + uint32_t(offset);
                               uint32_t hidden = kHiddenMramByte;
                               OffsetCWriteAddr(order, kHiddenMramByte, &hidden);
                               if (hidden >= from && uint64_t(hidden) < uint64_t(from) + uint64_t(units) * unit) {
                                   part[hidden - from] = 0xFF;
                               }
                           }
                           return cpu ? qmx::kOk : HideBreakCodes(at, units * unit, order, part);
                       });
}

bool RamBracket(uint32_t s, uint32_t e, uint8_t* flags)
{
    return ChkRamArea(s, e, flags) == 1 &&
           (seam::DownloadOpen() || (seam::GetCmdRetFillFlg() == 1 && GetMcuRunState() == 0));
}

}  // namespace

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

uint32_t MemDump(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    uint64_t s = start;
    while (s <= end) {
        uint32_t n = 0, method = 0, permission = 0;
        ChkAreaAccessMethod(uint32_t(s), end, &n, &method, &permission);
        const uint32_t last = uint32_t(s + n - 1);
        if (permission != 0 && permission != 1) {
            std::memset(buffer, 0, n);
        } else {
            uint8_t flags[area::kMaxAreas];
            const bool bracket = RamBracket(uint32_t(s), last, flags);
            if (bracket) {
                if (uint32_t r = SetRegRamEnable(1, flags)) {
                    return r;
                }
            }
            const uint32_t r = method <= 1 ? readAccess(method == 1, uint32_t(s), last, size, buffer) : qmx::kOk;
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

uint32_t ChangeOrderBuff(uint32_t s, uint32_t e, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    const uint64_t unit = AccessUnit(size);
    const uint64_t length = uint64_t(e) - s + 1;
    if (unit == 1 || length < unit) {
        return qmx::kOk;
    }
    const uint64_t last = e - length % unit;
    uint64_t cur = s;
    while (cur <= last) {
        uint32_t n = 0, kind = 0, valid = 0;
        if (uint32_t r = ChkBlockArea(uint32_t(cur), uint32_t(last), &n, &kind, marea::kRead, &valid)) {
            return r;
        }
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(uint32_t(cur), &order)) {
            return r;
        }
        const uint64_t partEnd = std::min(cur + (n + unit - 1) / unit * unit - 1, last);
        if (order == 0) {
            ReplaceEndian(buffer + (cur - s), uint32_t(size), uint32_t(partEnd - cur + 1));
        }
        cur = partEnd + 1;
    }
    return qmx::kOk;
}

uint32_t DO_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    ProtInit();
    std::vector<uint8_t> work;
    try {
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
    if (uint32_t r = ChangeOrderBuff(start, end, size, work.data())) {
        ProtEnd();
        return r;
    }
    std::memcpy(buffer, work.data(), size_t(end) - start + 1);
    return ProtEnd();
}
