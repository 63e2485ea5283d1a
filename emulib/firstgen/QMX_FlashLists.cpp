#include <array>
#include <cstring>

#include "base/QmxResult.h"
#include "firstgen/FlashOverride.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/Download.h"
#include "memory/FlashCache.h"
#include "memory/QMXMemoryCmd.h"

// The host's shaping of a download's flash erase: override ranges, the
// flash-clear list and a write program of its own.
namespace {

constexpr size_t kFclrBytes = 1024;
constexpr uint32_t kFclrMaxCount = 256;
// The room the write program leaves of the work RAM.
constexpr uint32_t kWorkRamReserve = 240;

std::array<uint8_t, kFclrBytes> s_FclrData{};

bool VeskaKind() { return emu::IsVeskaKind(CachedEmulatorType()); }

}  // namespace

extern "C" uint32_t QMXORVCmd_SetFOVR(const QMXORV_FOVR_DATA* ranges)
{
    return QmxExport([&]() -> uint32_t {
        if (ranges == nullptr) {
            return qmx::kErrArgument;
        }
        static firstgen::FovrTables tables;
        if (uint32_t r = firstgen::PlanFovr(*ranges, GetMcuAreaDataORV(), GetMcuDefData()[mcu::def::kAddressLimit],
                                            GetPmodeDataORV(), &tables)) {
            return r;
        }
        SetOrvFovrData(*ranges, tables.user, tables.data, tables.userBoot);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_WTRLOAD(QMXORVENM_WTRTYPE type, uint32_t size, const uint8_t* image)
{
    return QmxExport([&]() -> uint32_t {
        if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
            return qmx::kErrRunning;
        }
        // A work RAM smaller than the reserve takes no program at all.
        const uint32_t workRam = mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kWorkRamSize);
        if (type != 0 || image == nullptr || workRam < kWorkRamReserve || size > workRam - kWorkRamReserve) {
            return qmx::kErrArgument;
        }
        return DO_WTRLOAD(type, size, image);
    });
}

extern "C" uint32_t QMXCmd_SetFCLR(const uint8_t* list)
{
    return QmxExport([&]() -> uint32_t {
        if (VeskaKind()) {
            return qmx::kErrEmulatorType;
        }
        if (list == nullptr || mcu::Le32(list, 0) >= kFclrMaxCount) {
            return qmx::kErrArgument;
        }
        // A new list is applied afresh by the next write: the preset and
        // erase state start over, the written blocks stay marked.
        SetUmCacheDataInit(0);
        SetUbmCacheDataInit(0);
        SetDataFlashInitFlag(0);
        SetDataFlashEraseFlag(0);
        std::memcpy(s_FclrData.data(), list, kFclrBytes);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXCmd_GetFCLR(uint8_t* list)
{
    return QmxExport([&]() -> uint32_t {
        if (VeskaKind()) {
            return qmx::kErrEmulatorType;
        }
        if (list == nullptr) {
            return qmx::kErrArgument;
        }
        std::memcpy(list, s_FclrData.data(), kFclrBytes);
        return qmx::kOk;
    });
}
