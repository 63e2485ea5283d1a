/*
 * Drives the coverage bits, block bases and clear requests of the emulator's FPGA through register
 * accesses. Single bits are changed by one read-modify-write helper and read by another, while the
 * block functions take a mask with one bit per block. A failing access ends a call at once, and
 * what was already written stays written. The full clear turns trace off first, then resets flags,
 * clears trace memory, and last zeroes the coverage blocks.
 */
#include "debug/CvFpga.h"

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/FpgaReg.h"
#include "debug/TrcFpgaReg.h"

namespace {

using namespace trc::cv;

// Sets or clears the bits, writing bit 12 as 0.
uint32_t SetCtrlBits(uint16_t bits, bool on)
{
    // For kEnable the keep mask is 0xEFFE, so bit 0 and bit 12 both drop out before the new bits
    // go in.
    const uint16_t keep = uint16_t(~(bits | kBit12));
    return trc::fpga::Modify(kCtrl, keep, on ? bits : 0);
}

uint32_t CtrlBit(uint16_t bit, int32_t* on)
{
    uint16_t value = 0;
    // On a failed read the caller's value is left untouched.
    if (uint32_t r = ReadFpgaReg(kCtrl, &value)) {
        return r;
    }
    *on = (value & bit) != 0 ? 1 : 0;
    return qmx::kOk;
}

// Block 0 is 0x10 and block 3 is 0x80; the full flags follow directly above, from 0x100.
uint16_t BlockEnableBit(uint32_t i) { return uint16_t(0x10 << i); }

}  // namespace

// Only 1 switches on; any other value, 2 or -1 included, switches off.
uint32_t SetFpgaCvEnable(int32_t on) { return SetCtrlBits(kEnable, on == 1); }

uint32_t SetCVBBlk(uint32_t mask, const QMXORV_CVB_DATA* blocks)
{
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if ((mask >> i & 1) == 0) {
            continue;
        }
        // Block registers lie 4 apart, so block 2 is at 0x400148; a base of 0x12345678 is written
        // as 0x1234.
        if (uint32_t r = WriteFpgaReg(kBlockBase + 4 * i, uint16_t(blocks->base[i] >> 16))) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t SetCVBEnable(uint32_t mask, const QMXORV_CVB_DATA* blocks)
{
    uint16_t value = 0;
    if (uint32_t r = ReadFpgaReg(kCtrl, &value)) {
        return r;
    }
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if ((mask >> i & 1) == 0) {
            continue;
        }
        value = uint16_t(blocks->enable[i] == 1 ? value | BlockEnableBit(i) : value & ~BlockEnableBit(i));
    }
    return WriteFpgaReg(kCtrl, uint16_t(value & ~kBit12));
}

uint32_t GetFpgaCven(int32_t* on) { return CtrlBit(kEnable, on); }

uint32_t GetFpgaCVBF(QMXORVENM_CV_BLKNO n, int32_t* full)
{
    // Checked before n is used as a shift count.
    if (n < 0 || uint32_t(n) >= kBlocks) {
        return qmx::kErrArgument;
    }
    return CtrlBit(uint16_t(0x100 << n), full);
}

uint32_t GetFpgaCvctl_Tmp2(int32_t* on) { return CtrlBit(kTmp2, on); }
uint32_t SetFpgaCvctl_Tmp(int32_t on) { return SetCtrlBits(kTmp, on == 1); }
uint32_t SetFpgaCvctl_Tmp2(int32_t on) { return SetCtrlBits(kTmp2, on == 1); }
uint32_t SetFpgaCvctl_Cvclr() { return trc::fpga::Modify(kCtrl, 0xFFFF, kClear); }

uint32_t ClrCvData()
{
    using namespace trc::fpga;
    if (uint32_t r = WriteFpgaReg(kClearArg, 0)) {
        return r;
    }
    // Qualified because the coverage namespace has a kCtrl too. The bit starts the clear and reads
    // 0 again when it is done.
    if (uint32_t r = Modify(trc::fpga::kCtrl, 0xFFFF, kMemClear)) {
        return r;
    }
    uint16_t last = 0;
    return WaitBitsClear(trc::fpga::kCtrl, kMemClear, &last);
}

uint32_t ClrCvFpgaReg()
{
    namespace f = trc::fpga;
    if (uint32_t r = SetTrcFpgaEnable(0)) {
        return r;
    }
    Sleep(kFullClearWaitMs);
    if (uint32_t r = SetFpgaTrctl0_Tr_rst()) {
        return r;
    }
    if (uint32_t r = ClrFpgaTrctl0_RstfLost_dTrerr()) {
        return r;
    }
    if (uint32_t r = SetCtrlBits(kTmp | kTmp2 | kEnable, false)) {
        return r;
    }
    if (uint32_t r = SetFpgaCvctl_Cvclr()) {
        return r;
    }
    // The trace control appears twice: zeroed first, then given the clear request last, after its
    // argument is zero.
    if (uint32_t r = f::WriteAll({{f::kCtrl, 0}, {f::kFormat, 2}, {f::kReg108, 0}, {f::kMemAddr, 0}, {f::kReg10E, 0},
                                  {0x400128, 0}, {0x40012A, 0}, {f::kClearArg, 0}, {f::kCtrl, f::kMemClear}})) {
        return r;
    }
    uint16_t last = 0;
    if (uint32_t r = f::WaitBitsClear(f::kCtrl, f::kMemClear, &last)) {
        return r;
    }
    const QMXORV_CVB_DATA none{};
    // Mask 0xF selects all four blocks; the zeroed record gives base 0 and, below, enable off.
    if (uint32_t r = SetCVBBlk(0xF, &none)) {
        return r;
    }
    if (uint32_t r = SetCVBEnable(0xF, &none)) {
        return r;
    }
    return f::WriteAll({{0x400132, 0}, {0x400134, 0}, {0x40013A, 0}, {0x40013C, 0}});
}
