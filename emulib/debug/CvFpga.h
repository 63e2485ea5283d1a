#pragma once

#include <cstdint>

#include "link/QMXCoverageCmd.h"

// The coverage registers of the emulator's FPGA. Every operation that writes
// the coverage control, except the clear request, writes bit 12 as 0.
namespace trc::cv {
inline constexpr uint32_t kCtrl = 0x400130, kBlockBase = 0x400140, kBlocks = 4;
inline constexpr uint16_t kEnable = 0x0001, kBit12 = 0x1000, kTmp2 = 0x2000, kTmp = 0x4000, kClear = 0x8000;
inline constexpr uint32_t kFullClearWaitMs = 100;
}  // namespace trc::cv

uint32_t SetFpgaCvEnable(int32_t on);
// Base register of each block selected by mask: the upper 16 bits of its base.
uint32_t SetCVBBlk(uint32_t mask, const QMXORV_CVB_DATA* blocks);
// Enable bit of each block selected by mask, in one read-modify-write.
uint32_t SetCVBEnable(uint32_t mask, const QMXORV_CVB_DATA* blocks);
uint32_t GetFpgaCven(int32_t* on);
// 1 when block n's full flag is set.
uint32_t GetFpgaCVBF(QMXORVENM_CV_BLKNO n, int32_t* full);
uint32_t GetFpgaCvctl_Tmp2(int32_t* on);
uint32_t SetFpgaCvctl_Tmp(int32_t on);
uint32_t SetFpgaCvctl_Tmp2(int32_t on);
uint32_t SetFpgaCvctl_Cvclr();
// Clears the coverage data in trace memory.
uint32_t ClrCvData();
// Full clear of the FPGA's trace and coverage state.
uint32_t ClrCvFpgaReg();
