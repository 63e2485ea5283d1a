#include "memory/WorkProgramWrite.h"

#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "mcu/WorkProgram.h"
#include "memory/CodeAccess.h"
#include "memory/MemWrite.h"

namespace {

uint32_t WriteImage(const SrmImage& image)
{
    if (image.code.empty()) {
        return 0;
    }
    // A download close rewrites the program after its lists went out.
    const WriteNowScope now;
    QMX_VERIFYERR_DATA record{};
    const uint32_t end = image.address + uint32_t(image.code.size()) - 1;
    return DO_CWRITE(image.address, end, 0, image.code.data(), &record);
}

}  // namespace

uint32_t PROT_MCU_SetSRM(const QMX_SRM_DATA& s)
{
    constexpr uint32_t kFlag3 = 0x08;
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

uint32_t ClrSRM() { return PROT_MCU_SetSRM(QMX_SRM_DATA{}); }

uint32_t WriteSrmWorkProgram()
{
    return WriteImage(SrmWorkProgramImage(GetSrmData(), srm::CoreOf(GetMcuInfoDataORV().data())));
}
