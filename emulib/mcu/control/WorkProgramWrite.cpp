/*
 * Builds the image from the kept settings and the current MCU record, then writes it.
 */
#include "mcu/control/WorkProgramWrite.h"

#include "mcu/McuRecords.h"
#include "mcu/WorkProgram.h"
#include "memory/CodeAccess.h"

uint32_t WriteSrmWorkProgram()
{
    const SrmImage image = SrmWorkProgramImage(GetSrmData(), srm::CoreOf(GetMcuInfoDataORV().data()));
    if (image.code.empty()) {
        return 0;
    }
    QMX_VERIFYERR_DATA record{};
    // The end is inclusive: 428 bytes from 0x1000 end at 0x11AB.
    const uint32_t end = image.address + uint32_t(image.code.size()) - 1;
    return DO_CWRITE(image.address, end, 0, image.code.data(), &record);
}
