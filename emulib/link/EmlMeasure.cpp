/*
 * Drives the older emulators' measurement counter through FPGA registers and reads the D0 FIFO
 * with a command of its own. Changes to the control register are a read, a modification and a
 * write within one RunOperation, so the bits not meant to change are written back as they were
 * read.
 */
#include "link/EmlMeasure.h"

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/FpgaReg.h"
#include "link/ProtCommon.h"

namespace {

constexpr int32_t kSelectorMax = 15;
constexpr uint16_t kFlagBit = 0x0002;
// Includes kFlagBit, which DO_ClrEMLMED sets again after the clearing.
constexpr uint16_t kClearedBits = 0x0006;

int32_t s_emlMeClk = 0;

// The buffer must hold kD0FifoBytes; the length is fixed and is not sent with the command.
uint32_t PROT_DurraGetD0FIFO(uint8_t* buffer)
{
    if (uint32_t r = ProtSendCmd(cmd::DurraGetD0FIFO)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(cmd::DurraGetD0FIFO)) {
        return r;
    }
    if (uint32_t r = ProtPut(GetDataN(kD0FifoBytes, buffer))) {
        return r;
    }
    return ProtRcvHaltCode();
}

}  // namespace

bool MeasureClockAccepted(int32_t selector) { return selector >= 0 && selector <= kSelectorMax; }
int32_t GetEmlMeClk() { return s_emlMeClk; }
void SetEmlMeClk(int32_t selector) { s_emlMeClk = selector; }

// Changes only the register. The remembered selector is left alone, so the caller stores it with
// SetEmlMeClk, and the range is not checked here either.
uint32_t DO_SetEMLMECLK(int32_t selector)
{
    return RunOperation([&]() -> uint32_t {
        uint16_t old = 0;
        if (uint32_t r = ReadFpgaReg(kMeasureControl, &old)) {
            return r;
        }
        // Old value 0xA305 with selector 7 gives 0xA705: the top four bits and the low byte stay.
        const uint16_t value = uint16_t((old & 0xF000) | (uint32_t(selector) & 0xFF) << 8 | (old & 0xFF));
        return WriteFpgaReg(kMeasureControl, value);
    });
}

uint32_t DO_GetEMLMED(uint32_t* count, uint8_t* flag, unsigned long* tick)
{
    *tick = GetTickCount();
    return RunOperation([&]() -> uint32_t {
        uint16_t control = 0;
        if (uint32_t r = ReadFpgaReg(kMeasureControl, &control)) {
            return r;
        }
        *flag = (control & kFlagBit) != 0 ? 1 : 0;
        uint16_t high = 0;
        uint16_t low = 0;
        if (uint32_t r = ReadFpgaReg(kMeasureCountHigh, &high)) {
            return r;
        }
        if (uint32_t r = ReadFpgaReg(kMeasureCountLow, &low)) {
            return r;
        }
        *count = uint32_t(high) << 16 | low;
        return qmx::kOk;
    });
}

uint32_t DO_ClrEMLMED()
{
    return RunOperation([]() -> uint32_t {
        uint16_t old = 0;
        if (uint32_t r = ReadFpgaReg(kMeasureControl, &old)) {
            return r;
        }
        // Old value 0x0007 becomes 0x0003: bits 1 and 2 are cleared, then bit 1 is set.
        return WriteFpgaReg(kMeasureControl, uint16_t((old & ~kClearedBits) | kFlagBit));
    });
}

uint32_t DO_DurraGetD0FIFO(uint8_t* buffer)
{
    return RunOperation([&] { return PROT_DurraGetD0FIFO(buffer); });
}
