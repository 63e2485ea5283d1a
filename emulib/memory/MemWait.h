#pragma once

#include <cstdint>
#include <functional>

// Extra memory wait cycles for memories that need them above a CPU clock
// limit, and the target clocks they are judged by.

// Kinds of an insertion: none, program flash, a listed range, data flash.
inline constexpr uint8_t kMemWaitNone = 0, kMemWaitProgramFlash = 1, kMemWaitListed = 2, kMemWaitDataFlash = 3;
inline constexpr uint32_t kErrFclkSource = 0x01010209;

// Whether the range needs the wait now; kind 0 when not.
uint32_t ChkMemWaitInsert(uint32_t start, uint32_t end, uint8_t* kind);
// The kind the memory map alone gives the range.
uint32_t ChkMwAreaOverlap(uint32_t start, uint32_t end, uint8_t* kind);
// 1 writes the wait setting, 0 puts the register back when 1 had written it.
uint32_t SetMemWait(uint8_t insert);
uint32_t SetMemWaitSetup_ORVM7(uint32_t* savedA, uint32_t* savedB, uint32_t* savedC);
uint32_t SetMemWaitCleanup_ORVM7(uint32_t savedA, uint32_t savedB, uint32_t savedC);
// Checks the range and inserts the wait it needs; a nonzero kind tells that
// it was, and that SetMemWait(0) is owed.
uint32_t InsertMemWait(uint32_t start, uint32_t end, uint8_t* kind);
// An access with the wait its range needs around it: checked (unless check
// is false), inserted, the access, and removed again when the access ended
// (a read-back that differed included); a failed access leaves it in place.
// The insertion flag takes the kind once everything succeeded.
uint32_t WithMemWait(uint32_t start, uint32_t end, bool check, const std::function<uint32_t()>& access);

// The CPU clock the target runs at, MHz (0 when the clock class has no calculation).
uint32_t CalcUserICLK(float* mhz);
uint32_t SetEepfclk(uint8_t on);
uint32_t CalcUserFCLK(uint8_t* value);
uint32_t CalcUserHOCO(float* mhz);

// The clock registers the CPU clock is worked out from.
struct IclkRegs {
    uint32_t sckdivcr = 0;
    uint32_t source = 0;
    uint32_t pllccr2 = 0;
    uint32_t pllcr = 0;
    uint32_t hocoSelect = 0;
};
float IclkOf(const IclkRegs& regs, float mainClock);
// The data-flash clock value of the classic clock registers; false for an unknown source.
struct FclkRegs {
    uint32_t sckcr = 0;
    uint32_t sckcr3 = 0;
    uint32_t pllcr = 0;
    float hoco = 0;
};
bool FclkOf(const FclkRegs& regs, float mainClock, uint8_t* value);

void ClrMemWaitInsertWarningFlg();
uint8_t GetMemWaitInsertFlg();
void SetMemWaitInsertFlg(uint8_t kind);
void SetMemWaitChange(uint32_t flag);
void SetOPCModeChange(uint32_t flag);
uint32_t GetMemWaitChange();
uint32_t GetOPCModeChange();
// 0x01030128 after a program or data flash wait, 0x01030127 after a listed range.
uint32_t WarningChk_MemWaitInsertErr();
void InitMcuData_MemWait();
