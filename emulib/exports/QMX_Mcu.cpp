#include <cstring>

#include "base/FirstGenRunServices.h"
#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuCheck.h"
#include "mcu/McuMode.h"
#include "mcu/McuResult.h"
#include "mcu/McuWire.h"
#include "control/OsmCheck.h"
#include "memory/FlashCache.h"
#include "memory/FlashEnv.h"

using namespace mcu;

namespace {

// A host record smaller than ours is refused; a larger one is read for our
// size only, and an otherwise successful call then reports it.
uint32_t SizeRule(uint32_t given, uint32_t needed, const void* record, bool& larger)
{
    if (record == nullptr || given < needed) {
        return qmx::kErrArgument;
    }
    larger = larger || given > needed;
    return qmx::kOk;
}

// The run-state rule of the record setters: refused while the target runs,
// unless the connection is a hot plug past its ID-code or authentication step.
uint32_t RunStateRule() { return GetMcuRunState() == 1 && !IsConfirmedHotPlug() ? qmx::kErrRunning : qmx::kOk; }

}  // namespace

extern "C" uint32_t QMXORVCmd_SetMCU(uint32_t areaSize, const void* areaRecord, uint32_t infoSize,
                                     const void* infoRecord)
{
    bool larger = false;
    return QmxExportSized(larger, [&]() -> uint32_t {
        if (uint32_t r = RunStateRule()) {
            return r;
        }
        if (SizeRule(areaSize, kAreaSize, areaRecord, larger) != 0 ||
            SizeRule(infoSize, kHostInfoSize, infoRecord, larger) != 0) {
            return qmx::kErrArgument;
        }
        AreaRecord area;
        InfoRecord info{};
        std::memcpy(area.data(), areaRecord, kAreaSize);
        std::memcpy(info.data(), infoRecord, kHostInfoSize);
        const uint32_t limit = GetMcuDefData()[def::kAddressLimit];
        if (!AreaRecordValid(area, limit) || !InfoRecordValid(info, area, limit) || !FlashGeometryValid(area)) {
            return qmx::kErrArgument;
        }
        const InfoRecord working = WorkingInfoRecord(info);
        if (uint32_t r = DO_SetORVMCU(area, working)) {
            return r;
        }
        SetKeptMcuRecords(area, working);
        SetFwCtrlData();
        SetMcuDefData();
        // The flash caches and the work-RAM save buffer follow the new map.
        DeleteFlashRomCacheMem();
        NewFlashRomCacheMem(area);
        InitFlashRomCacheMemFlg();
        DeleteEscWorkRamCacheMem();
        NewEscWorkRamCacheMem(Le32(working.data(), info::kWorkRamSize));
        // A processor mode given before the connection has its reset vector
        // in the new caches.
        if (Le32(area.data(), area::kPfCount) != 0 && GetPmodInfo() == 1) {
            return RefreshResetVector();
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetMCU(uint32_t areaSize, void* areaRecord, uint32_t infoSize, void* infoRecord)
{
    bool larger = false;
    return QmxExportSized(larger, [&]() -> uint32_t {
        if (SizeRule(areaSize, kAreaSize, areaRecord, larger) != 0 ||
            SizeRule(infoSize, kHostInfoSize, infoRecord, larger) != 0) {
            return qmx::kErrArgument;
        }
        std::memcpy(areaRecord, GetMcuAreaDataORV().data(), kAreaSize);
        std::memcpy(infoRecord, GetMcuInfoDataORV().data(), kHostInfoSize);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_SetDBG(uint32_t size, const void* record)
{
    bool larger = false;
    return QmxExportSized(larger, [&]() -> uint32_t {
        if (uint32_t r = RunStateRule()) {
            return r;
        }
        if (uint32_t r = SizeRule(size, kDbgSize, record, larger)) {
            return r;
        }
        DbgRecord working;
        std::memcpy(working.data(), record, kDbgSize);
        const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
        bool externalTrace = false;
        if constexpr (qmx::kFirstVersion) {
            externalTrace = firstgen::ExternalTraceAvailable();
        }
        if (uint32_t r = CheckDbgRecord(working, mcuClass, externalTrace)) {
            return r;
        }
        // MRAM devices are not rewritten by the user program through these
        // paths; the first version knows no MRAM devices.
        if (!qmx::kFirstVersion && mcuClass == 6) {
            SetLe32(working.data(), dbg::kFlashWrite1, 0);
            SetLe32(working.data(), dbg::kFlashWrite2, 0);
        }
        if (uint32_t r = DO_SetORVDBG(working)) {
            return r;
        }
        SetKeptDbgRecord(working);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetDBG(uint32_t size, void* record)
{
    bool larger = false;
    return QmxExportSized(larger, [&]() -> uint32_t {
        if (uint32_t r = SizeRule(size, kDbgSize, record, larger)) {
            return r;
        }
        DbgRecord copy = GetDbgDataORV();
        if (uint32_t r = DO_GetORVDBG(copy)) {
            return r;
        }
        std::memcpy(record, copy.data(), kDbgSize);
        return qmx::kOk;
    });
}
