// The first version's memory wait: whether an access of the host needs a
// wait inserted, the CPU clock that decides it, and the register writes that
// insert and remove it, with the operating power mode switched off around
// the wait on the newer clock kinds.

#include "base/FirstGenMemServices.h"
#include "firstgen/UserClock.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/EndianState.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemWait.h"
#include "memory/SfrReg.h"

namespace firstgen {

namespace {

using mcu::Le32;

constexpr QMXENM_MACCESS_SIZE kByte = 0, kWord = 1, kLong = 2;
constexpr uint32_t kWaitSlot = 40, kHighClockSlot = 41, kDataFlashSlot = 112;
constexpr uint32_t kFwProtect = 6;
// The clock generation and operating power mode protect bits.
constexpr uint16_t kClockProtectBits = 0x0003;
constexpr uint32_t kWaitKey = 0xAA00;

float s_fUserICLK = 0;
uint32_t s_dwMemwaitData = 0;
uint32_t s_dwDflwaitData = 0;
uint32_t s_bySopccrData = 0;
uint32_t s_byOpccrData = 0;

struct Slot {
    uint32_t address = 0;
    QMXENM_MACCESS_SIZE size = 0;
    uint32_t mask = 0;
    uint32_t value = 0;
};
Slot s_written;  // the register the inserted wait went to

Slot SlotOf(uint32_t slot)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t g = slot / 8, n = slot % 8;
    return {Le32(p, mcu::info::RegCell(mcu::info::kRegAddr, g, n)),
            Le32(p, mcu::info::RegCell(mcu::info::kRegSize, g, n)),
            Le32(p, mcu::info::RegCell(mcu::info::kRegClear, g, n)),
            Le32(p, mcu::info::RegCell(mcu::info::kRegSet, g, n))};
}

uint32_t Word(uint32_t offset) { return Le32(GetMcuInfoDataORV().data(), mcu::info::kCaps + offset - 32); }
uint32_t ClockKind() { return Word(36) & 0x1C00; }
uint32_t LowLimit() { return Word(36) & 0x3FF; }
uint32_t HighLimit() { return Word(36) >> 16 & 0x3FF; }
bool HighClock() { return float(HighLimit()) < s_fUserICLK; }

bool NewerKind(uint32_t k)
{
    return k == clk::kKind400 || k == clk::kKind800 || k == clk::kKind1400 || k == clk::kKind1800;
}
bool KeyedKind(uint32_t k) { return k == clk::kKind1400 || k == clk::kKind1800; }
bool DataFlashWait() { return GetMemWaitInsertFlg() == kMemWaitDataFlash && (Word(40) >> 30 & 1) != 0; }
Slot WaitRegister() { return SlotOf(DataFlashWait() ? kDataFlashSlot : kWaitSlot); }
uint32_t Kept() { return DataFlashWait() ? s_dwDflwaitData : s_dwMemwaitData; }

// Through the target CPU, the register's units in host order as the
// register helpers hand them.
uint32_t ReadCpu(const Slot& s, uint32_t* value)
{
    uint8_t b[4] = {};
    if (uint32_t r = GetMcuSfrReg_CPU(s.address, s.size, 1, b)) {
        return r;
    }
    *value = 0;
    for (uint32_t i = AccessUnit(s.size); i-- > 0;) {
        *value = *value << 8 | b[i];
    }
    return 0;
}
uint32_t WriteCpu(const Slot& s, uint32_t value)
{
    uint8_t b[4] = {};
    for (uint32_t i = 0; i < AccessUnit(s.size); ++i) {
        b[i] = uint8_t(value >> (8 * i));
    }
    return SetMcuSfrReg_CPU(s.address, s.size, b);
}
uint32_t Read(const Slot& s, uint32_t* value)
{
    return ClockKind() == clk::kKind0 ? ReadCpu(s, value) : GetMcuSfrValue(s.address, s.size, value);
}
uint32_t Write(const Slot& s, uint32_t value)
{
    return ClockKind() == clk::kKind0 ? WriteCpu(s, value) : SetMcuSfrValue(s.address, s.size, value);
}

uint32_t Inserted(const Slot& s, uint32_t kept)
{
    const uint32_t v = (kept & ~s.mask) | s.value;
    return KeyedKind(ClockKind()) ? (v & ~0xFF00u) | kWaitKey : v;
}
uint32_t Removed(uint32_t kept) { return KeyedKind(ClockKind()) ? (kept & ~0xFF00u) | kWaitKey : kept; }

// The register protection around the writes of the newer kinds, where the
// firmware control record asks for it. Only the bits it found closed are
// closed again: a flash write holds the flash registers' bit open around
// the wait, and the user's program may have left bits open.
class Protection {
public:
    uint32_t Open()
    {
        if (KeyedKind(ClockKind()) || GetFwCtrlData()[kFwProtect] != 1) {
            return 0;
        }
        return EscMcuPrcrProtect(1, kClockProtectBits, &opened_, &found_);
    }
    // The first failure of the operation, else that of the restore.
    uint32_t Close(uint32_t failure)
    {
        uint32_t r = 0;
        if (opened_ == 1) {
            r = EscMcuPrcrProtect(0, found_, &opened_);
        }
        return failure != 0 ? failure : r;
    }

private:
    uint32_t opened_ = 0;
    uint16_t found_ = 0;
};

// Leaves the low-power modes for the access; the change is noted first, so
// that a failure half-way still puts both registers back.
uint32_t LeaveLowPower()
{
    if (uint32_t r = GetMcuSfrValue(clk::kSopccr, kByte, &s_bySopccrData)) {
        return r;
    }
    if (uint32_t r = GetMcuSfrValue(clk::kOpccr, kByte, &s_byOpccrData)) {
        return r;
    }
    if ((s_bySopccrData & 1) != 0) {
        SetOPCModeChange(1);
        if (uint32_t r = SetMcuSfrValue(clk::kSopccr, kByte, 0)) {
            return r;
        }
        return SetMcuSfrValue(clk::kOpccr, kByte, 0);
    }
    if ((s_byOpccrData & 7) != 0) {
        SetOPCModeChange(1);
        return SetMcuSfrValue(clk::kOpccr, kByte, 0);
    }
    return 0;
}

uint32_t RestoreLowPower()
{
    if (GetOPCModeChange() != 1) {
        return 0;
    }
    if (uint32_t r = SetMcuSfrValue(clk::kOpccr, kByte, s_byOpccrData)) {
        return r;
    }
    if (uint32_t r = SetMcuSfrValue(clk::kSopccr, kByte, s_bySopccrData)) {
        return r;
    }
    SetOPCModeChange(0);
    return 0;
}

uint32_t WriteWait(const Slot& s, uint32_t value)
{
    if (uint32_t r = Write(s, value)) {
        return r;
    }
    s_written = s;
    SetMemWaitChange(1);
    return 0;
}

uint32_t InsertNewer()
{
    Protection protect;
    if (uint32_t r = protect.Open()) {
        return r;
    }
    uint32_t r = LeaveLowPower();
    if (r == 0) {
        const bool high = ClockKind() == clk::kKind800 && !DataFlashWait() && HighClock();
        const Slot s = high ? SlotOf(kHighClockSlot) : WaitRegister();
        r = WriteWait(s, Inserted(s, Kept()));
    }
    if (r != 0) {
        RestoreLowPower();
    }
    return protect.Close(r);
}

uint32_t RemoveNewer()
{
    Protection protect;
    if (uint32_t r = protect.Open()) {
        return r;
    }
    uint32_t r = 0;
    if (GetMemWaitChange() == 1) {
        r = Write(s_written, Removed(Kept()));
        if (r == 0) {
            SetMemWaitChange(0);
        }
    }
    const uint32_t power = RestoreLowPower();
    return protect.Close(r != 0 ? r : power);
}

// The older kinds: kind 0xC00 above its high limit takes the high-clock wait.
Slot OlderKindRegister()
{
    return ClockKind() == clk::kKindC00 && HighClock() && !DataFlashWait() ? SlotOf(kHighClockSlot) : WaitRegister();
}

}  // namespace

uint32_t CalcUserICLK(float* megahertz)
{
    *megahertz = 0;
    const uint32_t kind = ClockKind();
    ClockRegs regs;
    if (uint32_t r = GetMcuSfrValue(clk::kSckcr, kLong, &regs.sckcr)) {
        return r;
    }
    if (uint32_t r = GetMcuSfrValue(clk::kSckcr3, kWord, &regs.sckcr3)) {
        return r;
    }
    if (ClockFromPll(regs)) {
        if (uint32_t r = GetMcuSfrValue(clk::kPllcr, kWord, &regs.pllcr)) {
            return r;
        }
    }
    if (NeedsHococr2(kind, regs)) {
        if (uint32_t r = GetMcuSfrValue(clk::kHococr2, kByte, &regs.hococr2)) {
            return r;
        }
    }
    if (NeedsOfs1(kind, regs)) {
        // OFS1 is read as one 32-bit word in its area's order, so that its
        // bytes come as they lie. Its bits 8-15 lie in the word's second
        // byte on a little-endian target and in its third on a big-endian
        // one, whatever area the host puts the word in.
        uint8_t order = 0;
        GetEndianType(clk::kOfs1, &order);
        uint8_t word[4] = {};
        if (uint32_t r = DumpForEmulator(false, clk::kOfs1, kLong, 1, word, order)) {
            return r;
        }
        regs.ofs1Byte1 = word[TargetByteOrder() == 1 ? 2 : 1];
    }
    // Without a rule the clock stays 0, which needs no wait.
    s_fUserICLK = UserIclkOf(kind, regs, mcu::LeF32(GetMcuInfoDataORV().data(), mcu::info::kMainClock));
    *megahertz = s_fUserICLK;
    return 0;
}

uint32_t ChkMemWaitInsert(uint32_t start, uint32_t end, uint8_t* kind)
{
    *kind = kMemWaitNone;
    s_fUserICLK = 0;
    if (GetMcuRunState() == 1 || (Word(36) & 0x8000) == 0) {
        return 0;
    }
    uint8_t overlap = kMemWaitNone;
    ChkMwAreaOverlap(start, end, &overlap);
    SetMemWaitInsertFlg(overlap);
    if (overlap == kMemWaitNone) {
        return 0;
    }
    const uint32_t clockKind = ClockKind();
    const bool highMask = !DataFlashWait() && (clockKind == clk::kKind800 || clockKind == clk::kKindC00);
    const Slot reg = WaitRegister();
    const Slot judged = highMask ? SlotOf(kHighClockSlot) : reg;
    uint32_t value = 0;
    if (uint32_t r = Read(reg, &value)) {
        SetMemWaitInsertFlg(kMemWaitNone);
        return r;
    }
    auto none = [] {
        SetMemWaitInsertFlg(kMemWaitNone);
        return 0u;
    };
    if ((value & judged.mask) == judged.value) {
        return none();
    }
    float clock = 0;
    if (uint32_t r = CalcUserICLK(&clock)) {
        SetMemWaitInsertFlg(kMemWaitNone);
        return r;
    }
    const bool high = (clockKind == clk::kKind800 || clockKind == clk::kKindC00) && value != 0;
    if (s_fUserICLK <= float(high ? HighLimit() : LowLimit())) {
        return none();
    }
    s_dwMemwaitData = value;
    s_dwDflwaitData = value;
    *kind = overlap;
    return 0;
}

uint32_t SetMemWait(uint8_t insert)
{
    if (NewerKind(ClockKind())) {
        return insert != 0 ? InsertNewer() : RemoveNewer();
    }
    if (insert != 0) {
        const Slot s = OlderKindRegister();
        return WriteWait(s, Inserted(s, Kept()));
    }
    if (GetMemWaitChange() != 1) {
        return 0;
    }
    if (uint32_t r = Write(s_written, Kept())) {
        return r;
    }
    SetMemWaitChange(0);
    return 0;
}

}  // namespace firstgen
