/*
 * Decides whether an MCU reset must follow a system reset, and for trace memory resets the debug
 * module before the system, skipping the system reset if the first one fails.
 */
#include "base/FirstGenRunServices.h"
#include "base/FirstGenServices.h"
#include "control/McuReset.h"
#include "mcu/McuMode.h"

namespace {
constexpr uint32_t kFlashKindOrvc4 = 3;
}  // namespace

bool firstgen::McuResetAfterSystemReset(uint8_t debugContinue, uint32_t processorMode, uint32_t flashKind,
                                        bool optionWritten)
{
    return (debugContinue == 1 && processorMode != pmode::kUserBoot) || flashKind == kFlashKindOrvc4 ||
           optionWritten;
}

uint32_t firstgen::ResetForTraceMemory()
{
    if (uint32_t r = OcdDbgModuleReset()) {
        return r;
    }
    return SysReSet();
}
