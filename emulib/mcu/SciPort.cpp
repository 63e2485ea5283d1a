/*
 * Sets and reads the baud rate and control word of the emulator's serial port. Each function does
 * its exchange inside RunOperation: the setters send one parameter, and the getters collect
 * big-endian values through a common reader. A getter writes its outputs only after the whole
 * exchange has succeeded, so on an error the caller's variables keep their old contents.
 */
#include "mcu/SciPort.h"

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"

namespace {

// The older emulators take a divider of their 99 MHz clock instead of the rate.
constexpr uint32_t kOlderSciClock = 99000000;

uint32_t BaudParameter(uint32_t baudRate, uint32_t* parameter)
{
    const uint16_t type = CachedEmulatorType();
    const bool older = type == emu::kNoxa || type == emu::kDurra || type == emu::kQub;
    if (!qmx::kFirstVersion || !older) {
        *parameter = baudRate;
        return qmx::kOk;
    }
    // Only the divider path refuses a rate of 0, because it would divide by it; the plain path
    // passes 0 on. The division rounds down, so 115200 gives 859.
    if (baudRate == 0) {
        return qmx::kErrArgument;
    }
    *parameter = kOlderSciClock / baudRate;
    return qmx::kOk;
}

// A reply of `count` big-endian values of `bytes` bytes each.
uint32_t PROT_GetValues(uint16_t word, uint32_t bytes, uint32_t count, uint32_t* values)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The buffer limits `bytes` to 4. A two-byte reply of 0x12 0x34 becomes 0x1234.
        uint8_t raw[4] = {};
        if (uint32_t r = ProtPut(GetDataN(bytes, raw))) {
            return r;
        }
        values[i] = 0;
        for (uint32_t b = 0; b < bytes; ++b) {
            values[i] = values[i] << 8 | raw[b];
        }
    }
    // The halt code follows the last value, so it is read only after all values have been taken.
    return ProtRcvHaltCode();
}

}  // namespace

uint32_t DO_SetSCIBR(uint32_t baudRate)
{
    uint32_t parameter = 0;
    if (uint32_t r = BaudParameter(baudRate, &parameter)) {
        return r;
    }
    return RunOperation([&] { return ProtCommand(cmd::SetSCIBR, {{parameter, 4}}); });
}

uint32_t DO_GetSCIBR(uint32_t* first, uint32_t* second)
{
    if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
        return qmx::kErrRunning;
    }
    uint32_t values[2] = {};
    const uint32_t r = RunOperation([&] { return PROT_GetValues(cmd::GetSCIBR, 4, 2, values); });
    if (r == 0) {
        *first = values[0];
        *second = values[1];
    }
    return r;
}

uint32_t DO_SetSCICTRL(uint16_t control)
{
    return RunOperation([&] { return ProtCommand(cmd::SetSCICTRL, {{control, 2}}); });
}

uint32_t DO_GetSCICTRL(uint16_t* control)
{
    uint32_t value = 0;
    const uint32_t r = RunOperation([&] { return PROT_GetValues(cmd::GetSCICTRL, 2, 1, &value); });
    if (r == 0) {
        *control = uint16_t(value);
    }
    return r;
}
