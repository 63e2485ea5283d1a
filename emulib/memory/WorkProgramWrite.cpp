/*
 * Tells the emulator about the work programs and writes their images into target RAM.
 * ApplySrmSettings checks the host's settings against the MCU's records, keeps them and passes
 * them to DO_SetSRM, which sends the command and then writes the images. The images are built from
 * the kept settings, not from the argument of DO_SetSRM, so SetSrmData has to come first.
 */
#include "memory/WorkProgramWrite.h"

#include <algorithm>

#include "base/QmxResult.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/McuMode.h"
#include "mcu/QMXDebugPortCmd.h"
#include "mcu/RunState.h"
#include "mcu/McuRecords.h"
#include "mcu/WorkProgram.h"
#include "memory/CodeAccess.h"
#include "memory/MemWrite.h"

namespace {

uint32_t WriteImage(const SrmImage& image)
{
    // An empty image has no last byte, and the end computed below would fall before its start.
    if (image.code.empty()) {
        return 0;
    }
    // Code writes go to the target at once, also while a download is open.
    QMX_VERIFYERR_DATA record{};
    // The end is inclusive: 0x100 bytes at 0x1000 end at 0x10FF.
    const uint32_t end = image.address + uint32_t(image.code.size()) - 1;
    return DO_CWRITE(image.address, end, 0, image.code.data(), &record);
}

}  // namespace

uint32_t PROT_MCU_SetSRM(const QMX_SRM_DATA& s)
{
    constexpr uint32_t kFlag3 = 0x08;
    // Each pair is a value and its width in bytes. Flag 0x08 travels twice, within the flags and
    // as a field of its own.
    return ProtCommand(kCmdSetSrm, {{s.flags & 0xFFFF, 2},
                                    {s.monitorPoint, 4},
                                    {0, 4},
                                    {s.address2, 4},
                                    {s.address1, 4},
                                    {(s.flags & kFlag3) != 0 ? 1u : 0u, 2},
                                    {s.value5 & 0xFFFF, 2},
                                    {s.value6, 4},
                                    {s.workArea, 4}});
}

uint32_t DO_SetSRM(const QMX_SRM_DATA& settings)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = PROT_MCU_SetSRM(settings)) {
            return r;
        }
        const uint32_t work = WriteSrmWorkProgram();
        const uint32_t monitor = WriteImage(SrmMonitorPointImage(GetSrmData()));
        return work != 0 ? work : monitor;
    });
}

// Only the emulator is told; the settings kept on the host stay.
uint32_t ClrSRM() { return PROT_MCU_SetSRM(QMX_SRM_DATA{}); }

uint32_t WriteSrmWorkProgram()
{
    return WriteImage(SrmWorkProgramImage(GetSrmData(), srm::CoreOf(GetMcuInfoDataORV().data())));
}

uint32_t ApplySrmSettings(const QMX_SRM_DATA& given)
{
    if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
        return qmx::kErrRunning;
    }
    using namespace mcu;
    const uint8_t* area = GetMcuAreaDataORV().data();
    // The limit keeps a larger count in the records from overrunning the two arrays.
    const uint32_t count = std::min(Le32(area, area::kRamCount), area::kMaxAreas);
    uint32_t starts[area::kMaxAreas];
    uint32_t ends[area::kMaxAreas];
    for (uint32_t i = 0; i < count; ++i) {
        starts[i] = Le32(area, area::kRamStart + 4 * i);
        ends[i] = Le32(area, area::kRamEnd + 4 * i);
    }
    const SrmContext context{GetMcuDefData()[def::kAddressLimit], Le32(GetMcuInfoDataORV().data(), info::kFpuKind),
                             CachedEmulatorType(), starts, ends, count};
    if (uint32_t r = CheckSrmSettings(given, context)) {
        return r;
    }
    QMX_SRM_DATA kept = given;
    // These three fields are zeroed after the check, so the host's values for them are checked but
    // never kept or sent.
    kept.monitorPoint = 0;
    kept.value5 = 0;
    kept.value6 = 0;
    SetSrmData(kept);
    return DO_SetSRM(kept);
}
