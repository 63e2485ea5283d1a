/*
 * External trace needs all three conditions; a single failing one rules it out.
 */
#include "base/FirstGenRunServices.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"

bool firstgen::ExternalTraceAvailable()
{
    return DurraWithRamMonitor() && GetFwCtrlData()[mcu::fw::kExtTrace] == 1 && getHotPlgStartFlg() == 0;
}
