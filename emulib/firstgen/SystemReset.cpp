#include "base/FirstGenRunServices.h"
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
