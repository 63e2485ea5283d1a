/*
 * Programs and polls the trace registers of the emulator's FPGA and reads its trace buffer. Small
 * helpers do the register work: ordered writes, read-modify-write, and a timed wait for bits that
 * the FPGA clears itself. On top of them sit set-up from the kept trace mode, clearing, enabling,
 * block counting and the move from buffer to trace memory. Most of it meets in the control
 * register kCtrl, where request, status and recording bits share one word, so the order of writes
 * and the bits kept in each matter.
 */
#include "debug/TrcFpgaReg.h"

#include <vector>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "link/CpuMem.h"
#include "link/FpgaReg.h"
#include "debug/CvFpga.h"
#include "debug/TrcFpga.h"
#include "debug/TrcSet.h"
#include "mcu/McuRecords.h"

namespace trc::fpga {

// The width field in bits 12 to 15 of w1 picks the format code, and single option bits are moved
// into the low byte. With w1 = 0x1200 and w2 = 0x400, width 1 gives code 0x13, bit 10 of w2 goes
// to bit 7 and bit 9 of w1 to bit 0: 0x1381.
uint16_t FormatRegister(uint32_t w1, uint32_t w2)
{
    const uint32_t width = (w1 >> 12) & 0xF;
    const uint32_t code = width == 0 ? 2 : width == 1 ? 0x13 : 3;
    auto bit = [](uint32_t word, int from, int to) { return ((word >> from) & 1u) << to; };
    const uint32_t options =
        bit(w2, 10, 7) | bit(w2, 15, 6) | bit(w2, 22, 5) | bit(w2, 21, 4) | bit(w2, 19, 3) | bit(w1, 9, 0);
    return uint16_t(code << 8 | options);
}

// The register is read before the clock is checked, so bits that are already clear succeed at
// once. The unsigned difference stays right when the tick count wraps.
uint32_t WaitBitsClear(uint32_t address, uint16_t mask, uint16_t* value)
{
    const uint32_t start = GetTickCount();
    for (;;) {
        if (uint32_t r = ReadFpgaReg(address, value)) {
            return r;
        }
        if ((*value & mask) == 0) {
            return qmx::kOk;
        }
        if (GetTickCount() - start >= kWaitMs) {
            return qmx::kErrTransport;
        }
        Sleep(1);
    }
}

// Writes made before a failure stay in effect; nothing is rolled back.
uint32_t WriteAll(std::initializer_list<std::pair<uint32_t, uint16_t>> writes)
{
    for (auto [address, value] : writes) {
        if (uint32_t r = WriteFpgaReg(address, value)) {
            return r;
        }
    }
    return qmx::kOk;
}

// A keep of 0xFFFF only sets bits and a set of 0 only clears them. Status bits covered by keep are
// written back as they were read.
uint32_t Modify(uint32_t address, uint16_t keep, uint16_t set)
{
    uint16_t value = 0;
    if (uint32_t r = ReadFpgaReg(address, &value)) {
        return r;
    }
    return WriteFpgaReg(address, uint16_t((value & keep) | set));
}

}  // namespace trc::fpga

namespace {

using namespace trc::fpga;

// While this is 1, SetTrcDurraFpgaData rewrites the format, option and size registers each time.
// Its setter does nothing unless kFirstVersion is set, so otherwise it stays 1.
int32_t s_allRegFlag = 1;

bool ExternalTrace() { return mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kExtTrace) == 1; }
uint32_t DataWidth() { return (GetRmDataInfo()[1] >> 12) & 0xF; }

// The memory clear request: set, then awaited until the FPGA drops it.
uint32_t ClearMemoryAndWait(uint16_t request, uint16_t* last)
{
    if (uint32_t r = WriteFpgaReg(kCtrl, request)) {
        return r;
    }
    return WaitBitsClear(kCtrl, kMemClear, last);
}

}  // namespace

uint32_t ClrTrcFpgaBuf()
{
    const uint8_t zero[2] = {};
    // The fill counts 16-bit words: 4096 / 2 = 2048.
    return ProtCpuFill(kEAccessWord, kBuffer, kBufferBytes / 2, zero);
}

uint32_t ClrTrcFpgaReg()
{
    if (uint32_t r = ClrTrcFpgaBuf()) {
        return r;
    }
    // Control goes to 0 first, which takes the recording bit away before the other registers
    // change.
    if (uint32_t r = WriteAll({{kCtrl, 0}, {kFormat, 2}, {kReg108, 0}, {kMemAddr, 0}, {kReg10E, 0},
                               {kSizeCode, 2}, {kClearArg, 0}})) {
        return r;
    }
    uint16_t last = 0;
    if (uint32_t r = ClearMemoryAndWait(kMemClear, &last)) {
        return r;
    }
    return WriteFpgaReg(kCountCtrl, kCountReset);
}

// Clears trace memory under a size code of the caller's choice and then puts the previous code
// back, so the set-up for recording survives.
uint32_t ClrTrcFpgaMem(uint16_t sizeCode)
{
    uint16_t saved = 0;
    if (uint32_t r = ReadFpgaReg(kSizeCode, &saved)) {
        return r;
    }
    if (uint32_t r = WriteAll({{kSizeCode, sizeCode}, {kClearArg, 0}})) {
        return r;
    }
    uint16_t ctrl = 0;
    if (uint32_t r = ReadFpgaReg(kCtrl, &ctrl)) {
        return r;
    }
    // Recording is switched off before the clear is requested, and the request below repeats the
    // other control bits because it writes the whole register.
    const uint16_t stopped = uint16_t(ctrl & ~kRecording);
    if (uint32_t r = WriteFpgaReg(kCtrl, stopped)) {
        return r;
    }
    uint16_t last = 0;
    if (uint32_t r = ClearMemoryAndWait(uint16_t(stopped | kMemClear), &last)) {
        return r;
    }
    if (uint32_t r = WriteAll({{kMemAddr, 0}, {kCountCtrl, kCountReset}, {kSizeCode, saved}})) {
        return r;
    }
    // What goes back is the last polled value, with the clear request already dropped, and not the
    // earlier ctrl, so a recording bit removed above is not restored from there.
    return WriteFpgaReg(kCtrl, last);
}

uint32_t SetTrcDurraFpgaData()
{
    const trc::Rm& rm = GetRmDataInfo();
    // Bits 3 to 6 of option word 0 move to bits 8 to 11, and the reset flag is always added: 0x10
    // gives 0x200 | 0x100 = 0x300.
    const uint16_t start = uint16_t(((rm[0] << 5) & 0xF00) | kResetFlag);
    uint16_t lostMark = 0;
    // With external trace a lost mark is carried over as kFlag7. It has to be read here, before
    // the list below sets the control register to 0.
    if (ExternalTrace()) {
        uint16_t ctrl = 0;
        if (uint32_t r = ReadFpgaReg(kCtrl, &ctrl)) {
            return r;
        }
        lostMark = (ctrl & kLostMark) != 0 ? kFlag7 : 0;
    }
    std::vector<std::pair<uint32_t, uint16_t>> writes{{kCtrl, 0}};
    if (s_allRegFlag == 1 || GetNeedTrcDurraFpgaHotplug() == 1) {
        writes.push_back({kFormat, FormatRegister(rm[1], rm[2])});
        writes.push_back({kOption, uint16_t((rm[1] >> 16) & 0xF000)});
        writes.push_back({kSizeCode, uint16_t(GetDurraTrcMemSize() << 8)});
    }
    // The start value comes last, after control was zeroed and the format registers were set.
    writes.push_back({kCtrl, uint16_t(start | lostMark)});
    std::vector<uint32_t> addresses, units;
    std::vector<uint8_t> data;
    // The list becomes one link write: one 16-bit unit per address, high byte first.
    for (auto [address, value] : writes) {
        addresses.push_back(address);
        units.push_back(1);
        data.push_back(uint8_t(value >> 8));
        data.push_back(uint8_t(value));
    }
    if (uint32_t r =
            ProtCpuWrite(kEAccessWord, uint32_t(addresses.size()), addresses.data(), units.data(), data.data())) {
        return r;
    }
    // The hot-plug request is dropped only once the write has succeeded, so a failed set-up writes
    // the full list again next time.
    SetNeedTrcDurraFpgaHotplug(0);
    return qmx::kOk;
}

// Two equal reads in a row count as stopped. The comparison starts from 0, so an address of 0
// returns after the first read.
uint32_t CheckTrcFpgaStop()
{
    uint16_t previous = 0;
    uint16_t now = 0;
    if (uint32_t r = ReadFpgaReg(kBufAddr, &now)) {
        return r;
    }
    for (uint32_t poll = 0; now != previous; ++poll) {
        if (poll == kStopPolls) {
            return kErrNotStopped;
        }
        previous = now;
        Sleep(1);
        if (uint32_t r = ReadFpgaReg(kBufAddr, &now)) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t ReadTrcFpgaAllBlockCycle(uint32_t* total)
{
    // Reset and start are two separate writes, so each count begins afresh.
    if (uint32_t r = WriteAll({{kCountCtrl, kCountReset}, {kCountCtrl, kCountStart}})) {
        return r;
    }
    uint16_t high = 0;
    // The register that signals busy also holds the upper part of the count, so the read that ends
    // the wait delivers it. The mask below keeps its low 11 bits: high 0x0012 and low 0x3456 give
    // 0x00123456.
    if (uint32_t r = WaitBitsClear(kCountCtrl, kCountBusy, &high)) {
        return r;
    }
    uint16_t low = 0;
    if (uint32_t r = ReadFpgaReg(kCountLow, &low)) {
        return r;
    }
    *total = ((uint32_t(high) << 16) & 0x07FFFFFF) | low;
    return qmx::kOk;
}

uint32_t GetTrcFpgaAllBlockCycle()
{
    uint32_t total = 0;
    const uint32_t r = ReadTrcFpgaAllBlockCycle(&total);
    return r != qmx::kOk ? r : total;
}

uint32_t SetTrcFpgaEnable(int32_t on)
{
    const uint16_t flags = kFlag10 | kTraceError | kLostData;
    if (on == 1) {
        return Modify(kCtrl, 0xFFFF, uint16_t(kRecording | flags));
    }
    // With external trace only recording is cleared, and the three flags stay readable after the
    // stop.
    const uint16_t cleared = ExternalTrace() ? kRecording : uint16_t(kRecording | flags);
    return Modify(kCtrl, uint16_t(~cleared), 0);
}

// The low nine bits of n count four-byte entries and bit 9 picks the half. For n = 0x203, 12 bytes
// or six words come from kBufferHalf2, filling a span of 24 slots when packed and 12 when plain.
// Words keep their order here, unlike in UnpackBlock.
uint32_t GetTrcFpgaBuffData(uint16_t n, uint16_t* out, uint32_t pos)
{
    const uint32_t bytes = (uint32_t(n) << 2) & 0x7FC;
    const uint32_t address = (n & 0x200) != 0 ? kBufferHalf2 : kBuffer;
    const uint32_t words = bytes / 2;
    std::vector<uint8_t> raw(bytes);
    if (words != 0) {
        if (uint32_t r = ProtCpuRead(kEAccessWord, 1, &address, &words, raw.data())) {
            return r;
        }
    }
    const bool packed = DataWidth() == 1;
    for (uint32_t i = 0; i < words; ++i) {
        const uint16_t h = uint16_t(raw[2 * i] << 8 | raw[2 * i + 1]);
        if (packed) {
            out[pos + 4 * i] = trc::E(h);
            out[pos + 4 * i + 2] = trc::F(h);
        } else {
            out[pos + 2 * i] = h;
        }
    }
    return qmx::kOk;
}

// The order matters: the trigger write starts the move, and the memory address is read and the
// buffer zeroed only after the busy bit has dropped. Zeroing earlier could wipe data still being
// moved.
uint32_t SetTrcFpgaBuf2Mem(uint16_t* memoryAddress, uint16_t* bufferPosition)
{
    if (uint32_t r = WriteFpgaReg(kTransferTrigger, 0)) {
        return r;
    }
    uint16_t ctrl = 0;
    if (uint32_t r = WaitBitsClear(kCtrl, kTransferBusy, &ctrl)) {
        return r;
    }
    if (uint32_t r = ReadFpgaReg(kMemAddr, memoryAddress)) {
        return r;
    }
    const uint8_t zero[2] = {};
    if (uint32_t r = ProtCpuFill(kEAccessWord, kBuffer, kBufferBytes / 2 - 1, zero)) {
        return r;
    }
    *bufferPosition = 0;
    return qmx::kOk;
}

uint32_t ClrTrcFpgaStatus() { return Modify(kCtrl, uint16_t(~kRecording), 0); }

uint32_t GetTrcFpgaStatInfo(int32_t* running, int32_t* state, int32_t* flag10, int32_t* flag7)
{
    uint16_t ctrl = 0;
    if (uint32_t r = ReadFpgaReg(kCtrl, &ctrl)) {
        return r;
    }
    *running = ctrl & kRecording;
    *state = (ctrl >> 1) & 7;
    *flag10 = (ctrl & kFlag10) != 0 ? 1 : 0;
    *flag7 = (ctrl & kFlag7) != 0 ? 1 : 0;
    return qmx::kOk;
}

uint32_t GetTrcDurraMemTmwa(uint16_t* address) { return ReadFpgaReg(kMemAddr, address); }
uint32_t GetTrcFpgaTmwba(uint16_t* address) { return ReadFpgaReg(kBufAddr, address); }

// The mask 0x4A7F drops kFlag7, kResetFlag, kFlag10, kTraceError, kLostData and the old lost mark,
// which the same write sets again. Recording and kResetVector are kept.
uint32_t SetFpgaTrctl0_B_lost() { return Modify(kCtrl, 0x4A7F, kLostMark); }
uint32_t SetFpgaTrctl0_Tr_rst() { return Modify(kCtrl, 0xFFFF, kTraceReset); }
uint32_t ClrFpgaTrctl0_RstfLost_dTrerr() { return Modify(kCtrl, 0xFFFF, kResetFlag | kTraceError | kLostData); }
uint32_t ClrFpgaTrctl0_Rstf()
{
    return Modify(kCtrl, uint16_t(~(kFlag7 | kFlag10 | kTraceError | kLostData)), kResetFlag);
}
uint32_t SetFpgaTrctl0_Rstvc()
{
    return Modify(kCtrl, uint16_t(~(kFlag7 | kResetFlag | kFlag10 | kTraceError | kLostData)), kResetVector);
}

uint32_t GetFpgaLost_dOrTrerrOrTmp(int32_t* flag)
{
    uint16_t ctrl = 0;
    if (uint32_t r = ReadFpgaReg(kCtrl, &ctrl)) {
        return r;
    }
    uint16_t cv = 0;
    if (uint32_t r = ReadFpgaReg(trc::cv::kCtrl, &cv)) {
        return r;
    }
    *flag = (ctrl & (kLostData | kTraceError)) != 0 || (cv & trc::cv::kTmp) != 0 ? 1 : 0;
    return qmx::kOk;
}

void SetTrcDurraFpgaAllRegFlg(int32_t flag)
{
    if constexpr (qmx::kFirstVersion) {
        s_allRegFlag = flag;
    }
}
int32_t GetTrcDurraFpgaAllRegFlg() { return s_allRegFlag; }

void InitHwOrvFpgaData_Tra()
{
    s_allRegFlag = 1;
    SetNeedTrcDurraFpgaHotplug(0);
}
