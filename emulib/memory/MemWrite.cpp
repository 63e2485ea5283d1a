#include "memory/MemWrite.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "memory/AccessSteps.h"
#include "memory/AreaParts.h"
#include "memory/BreakBytes.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/ExtFlash.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"
#include "memory/MemWait.h"
#include "memory/MramWrite.h"
#include "memory/RamDwnp.h"
#include "memory/SecureArea.h"
#include "memory/SfrReg.h"

namespace {

uint32_t s_writeError = 0;
uint32_t s_configDown = 0;
QMXENM_VERIFY_SET s_verify = 0;
// Set while the library writes its own data, which skips the download lists.
bool s_writeNow = false;

constexpr uint32_t kListedPieceLimit = 65536;
constexpr uint32_t kWholePart = 0xFFFFFFFF;

uint32_t UnitValue(const uint8_t* bytes, uint32_t unit, bool mostSignificantFirst)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < unit; ++i) {
        v = v << 8 | bytes[mostSignificantFirst ? i : unit - 1 - i];
    }
    return v;
}

uint32_t MatOfKind(uint32_t kind)
{
    return kind == marea::kUserMat ? fmat::kUser : kind == marea::kDataMat ? fmat::kData : fmat::kBoot;
}

}  // namespace

bool CollectingForDownload() { return !s_writeNow && GetDwnpOpenData() == 1; }

void UpdateBreakPoints(uint32_t result, uint32_t at, uint64_t length,
                       const std::function<uint8_t(uint64_t offset)>& memory, uint32_t kind, uint8_t order)
{
    const QMX_PB_DATA& table = GetPbData();
    const bool landed = result == 0 || result == qmx::kErrVerify;
    ForEachBreakInMemory(at, length, order, [&](uint32_t i, uint32_t offset) {
        uint8_t now = memory(offset);
        if (!landed) {
            // Whether the failed command wrote it is not known: the byte
            // there now tells, read as the read path's break hiding reads it.
            uint32_t address = at + offset;
            const uint32_t mat = MatOfKind(kind);
            if (!IsMcuInRomArea(kind)) {
                uint32_t one = 1;
                QMXENM_MACCESS_SIZE size = 0;
                if (PROT_MCU_DUMP(1, &address, 1, &size, 1, &one, &now, order) != 0) {
                    return 0u;
                }
            } else if (kind == marea::kExtra || !FlashRomBlockLoadedAt(mat, address)) {
                return 0u;
            } else {
                GetFlashRomCacheData(mat, address, 1, 0, &now);
            }
            if (now == pb::kBreakCode) {
                return 0u;
            }
        }
        PbWrittenOver(table.address[i], now);
        return 0u;
    });
}

namespace {

// MRAM takes bytes in target-memory order.
uint32_t StoreMramPart(uint32_t kind, uint32_t at, const std::vector<uint8_t>& memory, uint8_t order, bool collect)
{
    return WriteMramPart(kind, at, memory.data(), uint32_t(memory.size()), order, collect);
}

// The data-flash clock and read enable around a store into the data mat; a
// failing restore's code replaces the store's.
uint32_t WithDataFlashOpen(bool dataMat, const std::function<uint32_t()>& store)
{
    if (!dataMat) {
        return store();
    }
    if (uint32_t r = SetEepfclk(1)) {
        return r;
    }
    if (uint32_t r = SetRegDataFlashReadEnable(1)) {
        return r;
    }
    const uint32_t stored = store();
    const uint32_t clock = SetEepfclk(0);
    const uint32_t enable = SetRegDataFlashReadEnable(0);
    return clock != 0 ? clock : enable != 0 ? enable : stored;
}

}  // namespace

uint32_t StoreFlashPart(uint32_t kind, uint32_t at, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* data,
                        uint32_t patternLength)
{
    const uint8_t* dbgRecord = GetDbgDataORV().data();
    if (mcu::Le32(dbgRecord, mcu::dbg::kFlashWrite1) == 1 || mcu::Le32(dbgRecord, mcu::dbg::kFlashWrite2) == 1) {
        uint16_t pe = 0;
        if (uint32_t r = GetFentryrRegData(&pe)) {
            return r;
        }
        if (pe != 0) {
            return qmx::kErrFlashPeMode;
        }
    }
    // The extra area (type 6) has a cache of its own, which the store
    // reaches through a mat number other than those of the three mats.
    const uint32_t mat = kind == marea::kExtra ? fmat::kExtra : MatOfKind(kind);
    return WithDataFlashOpen(kind == marea::kDataMat, [&] {
        return SetFlashRomCacheMem(mat, at, units, size, data, patternLength);
    });
}

namespace {

enum class WritePath { Dma, Cpu, Code };

// Bytes one command (or one list node) of a part takes.
uint32_t WritePartLimit(WritePath path, uint32_t kind)
{
    if (path != WritePath::Dma || !CollectingForDownload()) {
        return kWritePieceLimit;
    }
    if (IsMcuInMramArea(kind)) {
        return kWholePart;
    }
    const uint16_t emulator = CachedEmulatorType();
    if (kind == marea::kExternal) {
        return qmx::kFirstVersion && emulator == emu::kQub ? kWritePieceLimit : kListedPieceLimit;
    }
    if (kind == marea::kRam) {
        return emu::IsVeskaKind(emulator) ? kListedPieceLimit : kWritePieceLimit;
    }
    return kWritePieceLimit;
}

// The byte order a part's command names: the code path and a write in
// order 0 send 0 (code is in instruction order), the others the area's.
uint8_t WireEndian(WritePath path, WireOrder wire, uint8_t order)
{
    return path == WritePath::Code || wire == WireOrder::Zero ? 0 : order;
}

// One write command and, with verify on, its read-back in the same order.
uint32_t WriteOne(WritePath path, QMXENM_VERIFY_SET verify, uint32_t s, QMXENM_MACCESS_SIZE size, uint32_t units,
                  const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    if (uint32_t r = (path == WritePath::Cpu ? PROT_MCU_CPUWRITE : PROT_MCU_WRITE)(verify, 1, &s, 1, &size, 1, &units,
                                                                                  0, data, record, endian)) {
        return r;
    }
    if (verify != 1) {
        return qmx::kOk;
    }
    return path == WritePath::Code ? chkVerifyCwriteData(s, size, units, data, record)
                                   : ChkVerifyWriteData(s, size, units, data, record, endian);
}

// The DMA, CPU and code write paths: part by part; parts that cannot be
// written are skipped. Internal flash lands in its cache, MRAM in whole write
// units; while a download is open the DMA path collects RAM in the lists.
// On every path the bytes written over break instructions become the break
// points' saved code (the library's own break writes excepted).
uint32_t writeAccess(WritePath path, WireOrder wire, uint32_t s, uint32_t e, QMXENM_VERIFY_SET verify,
                     QMXENM_MACCESS_SIZE size, const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    const bool cpu = path == WritePath::Cpu;
    if (cpu && GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    const uint32_t unit = AccessUnit(size);
    return ForEachPart(
        s, e, marea::kWrite, unit, [&](uint32_t kind) { return WritePartLimit(path, kind); }, !cpu,
        [&](uint32_t at, uint32_t units, uint32_t kind, uint8_t order, size_t offset) -> uint32_t {
            const uint8_t* part = data + offset;
            if (!cpu) {
                if (uint32_t r = RefuseSecurePart(at, uint32_t(at + uint64_t(units) * unit - 1))) {
                    return r;
                }
            }
            const bool dma = path == WritePath::Dma;
            if (dma && (kind == marea::kExtra || kind == marea::kMramConfig)) {
                s_configDown = 1;
            }
            // The part's bytes are in target address order when its command
            // names the area's order; byte order 0 into a big-endian area has
            // each unit reversed by the emulator. The flash cache and MRAM
            // take them as they are.
            const bool cached = IsMcuInRomArea(kind);
            const uint8_t endian = WireEndian(path, wire, order);
            std::vector<uint8_t> memory(part, part + size_t(units) * unit);
            if (endian != order && !cached && !IsMcuInMramArea(kind)) {
                ReplaceEndian(memory.data(), size, uint32_t(memory.size()));
            }
            uint32_t r = 0;
            if (cached) {
                r = StoreFlashPart(kind, at, size, units, part, 0);
            } else if (IsMcuInMramArea(kind)) {
                r = StoreMramPart(kind, at, memory, order, dma && CollectingForDownload());
            } else if (dma && CollectingForDownload() && kind == marea::kRam && emu::IsVeskaKind(CachedEmulatorType())) {
                r = SetInRamDwnpInfoPtr(verify, at, size, units, endian, part);
            } else if (dma && CollectingForDownload() && kind == marea::kExternal) {
                SetExtRamDwnpInfo(verify, at, size, units, endian, part);
            } else {
                r = WriteOne(path, verify, at, size, units, part, record, endian);
            }
            if (GetCmdRetFillFlg() != 1) {
                UpdateBreakPoints(r, at, memory.size(), [&](uint64_t k) { return memory[k]; }, kind, order);
            }
            return r;
        });
}

// The pieces of an engine write: cut at external flash areas (which take
// their pieces while a download is open; code writes pass them by) and by
// access method.
uint32_t WritePieces(WritePath path, WireOrder wire, uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify,
                     QMXENM_MACCESS_SIZE size, const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    uint64_t s = start;
    while (s <= end) {
        uint32_t pieceEnd = end;
        uint8_t flash = kNoExtFlash;
        if (path != WritePath::Code) {
            CheckExtFlashRomArea(uint32_t(s), end, &pieceEnd, &flash);
        }
        if (flash != kNoExtFlash && GetDwnpOpenData() == 1) {
            uint32_t taken = 0;
            if (uint32_t r = ExtMemWrite(uint32_t(s), pieceEnd, verify, size, data, record, &taken)) {
                return r;
            }
            data += uint64_t(pieceEnd) - s + 1;
            s = uint64_t(pieceEnd) + 1;
            continue;
        }
        uint64_t n = 0;
        uint32_t method = 0, permission = 0;
        ChkAreaAccessMethod(uint32_t(s), pieceEnd, &n, &method, &permission);
        if ((permission == 0 || permission == 2) && method <= 1) {
            const WritePath taken = path == WritePath::Code ? path : method == 1 ? WritePath::Cpu : WritePath::Dma;
            if (uint32_t r = writeAccess(taken, wire, uint32_t(s), uint32_t(s + n - 1), verify, size, data, record)) {
                return r;
            }
        }
        s += n;
        data += n;
    }
    return qmx::kOk;
}

// The engine write of all three paths: the RAM enabling and the memory wait
// around its pieces.
uint32_t EngineWrite(WritePath path, WireOrder wire, uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify,
                     QMXENM_MACCESS_SIZE size, const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    record->result = 0;
    SetVerifySet(verify);
    uint8_t flags[mcu::area::kMaxAreas];
    const bool bracket = RamEnableBracket(start, end, flags);
    if (bracket) {
        if (uint32_t r = SetRegRamEnable(1, flags)) {
            return r;
        }
    }
    const bool waitCheck = path != WritePath::Code || GetStepContinueStartFlg() != 1;
    return WithMemWait(start, end, waitCheck, [&]() -> uint32_t {
        // A failure leaves the RAM enabled; a read-back that differed ends the write as done.
        const uint32_t r = WritePieces(path, wire, start, end, verify, size, data, record);
        if (r != 0 && r != qmx::kErrVerify) {
            return r;
        }
        if (bracket) {
            if (uint32_t restored = SetRegRamEnable(0, flags)) {
                return restored;
            }
        }
        return r;
    });
}

}  // namespace

uint32_t VerifyBack(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                    uint32_t period, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    const uint32_t unit = AccessUnit(size);
    std::vector<uint8_t> back(size_t(units) * unit);
    std::vector<uint8_t> wanted(back.size());
    for (size_t k = 0; k < wanted.size(); ++k) {
        wanted[k] = expected[period == 0 ? k : k % period];
    }
    uint64_t n = 0;
    uint32_t method = 0, permission = 0;
    ChkAreaAccessMethod(start, uint32_t(start + back.size() - 1), &n, &method, &permission);
    if (uint32_t r = DumpForEmulator(method == 1, start, size, units, back.data(), endian)) {
        return r;
    }
    record->result = 0;
    for (size_t k = 0; k < back.size(); ++k) {
        if (back[k] != wanted[k]) {
            const size_t first = k - k % unit;
            uint8_t order = 0;
            GetEndianType2(uint32_t(start + first), &order);
            *record = {1, size, uint32_t(start + first), UnitValue(wanted.data() + first, unit, order == 1),
                       UnitValue(back.data() + first, unit, order == 1)};
            return qmx::kErrVerify;
        }
    }
    return qmx::kOk;
}

uint32_t chkVerifyCwriteData(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                             QMX_VERIFYERR_DATA* record)
{
    const uint32_t unit = AccessUnit(size);
    std::vector<uint8_t> back(size_t(units) * unit);
    if (uint32_t r = DumpForEmulator(false, start, size, units, back.data(), 0)) {
        return r;
    }
    record->result = 0;
    for (size_t k = 0; k < back.size(); ++k) {
        if (back[k] != expected[k]) {
            const size_t first = k - k % unit;
            uint32_t address = uint32_t(start + first);
            uint8_t order = 0;
            GetEndianType2(address, &order);
            if (order == 1) {
                OffsetStartAddr(size, address, &address);
            }
            *record = {1, size, address, UnitValue(expected + first, unit, true), UnitValue(back.data() + first, unit, true)};
            return qmx::kErrVerify;
        }
    }
    return qmx::kOk;
}

uint32_t VerifyStopAsResult(uint32_t result, const QMX_VERIFYERR_DATA& record)
{
    return result == qmx::kErrVerify && record.result == 1 ? qmx::kOk : result;
}

uint32_t ChkVerifyWriteData(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                            QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    return VerifyBack(start, size, units, expected, 0, record, endian);
}

uint32_t MemWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                  const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    return EngineWrite(WritePath::Dma, WireOrder::Area, start, end, verify, size, data, record);
}

uint32_t MemCodeWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                      const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    return EngineWrite(WritePath::Code, WireOrder::Zero, start, end, verify, size, data, record);
}

uint32_t MemWriteNow(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                     const uint8_t* data, QMX_VERIFYERR_DATA* record, WireOrder wire)
{
    s_writeNow = true;
    const uint32_t r = EngineWrite(WritePath::Dma, wire, start, end, verify, size, data, record);
    s_writeNow = false;
    return r;
}

namespace {

// While a download is open, a step into an external bus area narrower than
// the bus, or not on its unit boundaries, is widened to whole bus units: the
// partial units at its ends are read first, so that the bytes around the
// written ones keep their values. The step's bytes, the reads and the write
// are all in target address order. 1 in widened when it was done.
uint32_t WriteWholeBusUnits(const AccessStep& step, QMXENM_VERIFY_SET verify, const uint8_t* bytes,
                            QMX_VERIFYERR_DATA* record, bool* widened)
{
    *widened = false;
    uint32_t bus = 0, found = 0;
    GetExtAccessSize(step.first, step.last, &bus, &found);
    if (found == 0 || bus < 1 || bus > 2) {
        return qmx::kOk;
    }
    const uint32_t w = AccessUnit(bus);
    const uint64_t u0 = step.first & ~uint64_t(w - 1);
    const uint64_t u1 = uint64_t(step.last) | (w - 1);
    if (AccessUnit(step.size) == w && u0 == step.first && u1 == step.last) {
        return qmx::kOk;
    }
    *widened = true;
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(uint32_t(u0), &order)) {
        return r;
    }
    std::vector<uint8_t> units(size_t(u1 - u0 + 1));
    const uint32_t one = 1;
    const uint64_t tail = u1 - w + 1;
    std::vector<uint64_t> partial;
    if (step.first > u0) {
        partial.push_back(u0);
    }
    if (step.last < u1 && (partial.empty() || tail != u0)) {
        partial.push_back(tail);
    }
    // A partial unit read from the bus must not miss bytes still waiting in
    // the download list: those are written first.
    if (!partial.empty() && ExtramDwnpTop != nullptr) {
        const uint32_t pending = ExtWriteRamData();
        DeleteExtramCacheMem();
        if (pending != 0) {
            return pending;
        }
    }
    for (const uint64_t at : partial) {
        uint32_t address = uint32_t(at);
        uint8_t* unit = units.data() + (at - u0);
        if (uint32_t r = PROT_MCU_DUMP(1, &address, 1, &bus, 1, &one, unit, order)) {
            return r;
        }
    }
    std::copy(bytes, bytes + (size_t(step.last) - step.first + 1), units.begin() + (step.first - u0));
    return MemWrite(uint32_t(u0), uint32_t(u1), verify, bus, units.data(), record);
}

}  // namespace

uint32_t DO_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                  const uint8_t* data, QMX_VERIFYERR_DATA* record)
{
    ProtInit();
    // The caller's data stay as they are: the byte order is changed in a copy.
    std::vector<uint8_t> work;
    try {
        work.assign(data, data + (size_t(end) - start + 1));
        work.resize(work.size() + 3);
    } catch (const std::bad_alloc&) {
        ProtEnd();
        return qmx::kErrNoMemory;
    }
    uint32_t result = ChangeOrderBuff(start, end, size, work.data());
    for (const AccessStep& step : AccessSteps(start, end, size, true)) {
        if (result != 0) {
            break;
        }
        if (GetDwnpOpenData() == 1) {
            bool widened = false;
            result = WriteWholeBusUnits(step, verify, work.data() + (step.first - start), record, &widened);
            if (widened) {
                continue;
            }
        }
        result = MemWrite(step.first, step.last, verify, step.size, work.data() + (step.first - start), record);
    }
    const uint32_t closing = ProtEnd();
    return result != 0 ? result : closing;
}

uint32_t GetWriteErrFlg() { return s_writeError; }
void SetWriteErrFlg() { s_writeError = 1; }
void ClrWriteErrFlg() { s_writeError = 0; }
void InitQmxIfMcuData_Mem()
{
    s_writeError = 0;
    s_verify = 0;
    s_configDown = 0;
}

void SetVerifySet(QMXENM_VERIFY_SET verify) { s_verify = verify; }
QMXENM_VERIFY_SET GetVerifySet() { return s_verify; }

uint32_t GetExistConfigDwnDataFlg() { return qmx::kFirstVersion ? s_configDown : 1; }
void ClrExistConfigDwnDataFlg() { s_configDown = 0; }
