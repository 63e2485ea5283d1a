/*
 * Sets the MRAM sequencer clocks for reads and writes and puts them back, and clears and restores
 * the cache settings. CheckAndChangeMRAMClock prepares a write: it either moves the MCU to the
 * HOCO or checks the clock setting in place, then opens MRAM for writing; RestoreMramClock undoes
 * this. Both work from s_clock, which SaveMramClockRegData fills and s_clockSaved marks as valid.
 * The security attribution registers are cleared before that save and restored last. Register
 * addresses pass through GetSecrityAccessRegAddr, which fits them to the access level.
 */
#include "memory/MramClock.h"

#include <cmath>
#include <iterator>

#include "base/QmxResult.h"
#include "mcu/McuRecords.h"
#include "mcu/McuWire.h"
#include "memory/ClockFields.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr QMXENM_MACCESS_SIZE kByte = 0, kWord = 1, kLong = 2;

// Clock registers and their saved entries.
constexpr uint32_t kProtect = 0x070193FA, kSource = 0x07019026, kSckdivcr = 0x07019020;
constexpr uint32_t kSckdivcr2 = 0x07019024, kPllcr = 0x070190AC, kPllccr2 = 0x0701904C;
constexpr uint32_t kHocoStop = 0x07019036, kHocoSelect = 0x07019037;
constexpr uint32_t kMriClock = 0x0709C004, kMrpClock = 0x0709C008;
constexpr uint32_t kMramWe1 = 0x8709F000, kMramWe2 = 0x8709F004, kMramWriteCtl = 0x0100B0F0;
// Indexes both kClockRegs and s_clock, so a new entry needs its row at the same place in the
// table.
enum Entry : uint32_t {
    eProtect, eSource, eSckdivcr, eSckdivcr2, ePllcr, ePllccr2, eHocoStop, eClock, eMri, eMrp, eHocoSelect,
    eWe1, eWe2, eWriteCtl, kEntries
};
struct ClockReg {
    uint32_t address;
    QMXENM_MACCESS_SIZE size;
};
constexpr ClockReg kClockRegs[kEntries] = {
    {kProtect, kWord},   {kSource, kByte},     {kSckdivcr, kLong}, {kSckdivcr2, kWord},   {kPllcr, kLong},
    {kPllccr2, kWord},   {kHocoStop, kByte},   {0x07019038, kByte}, {kMriClock, kLong},   {kMrpClock, kLong},
    {kHocoSelect, kByte}, {kMramWe1, kWord},   {kMramWe1, kWord},  {kMramWriteCtl, kLong}};

constexpr uint32_t kMsar = 0x0709C100;
constexpr uint32_t kAttribution[] = {kMsar, 0x070193C0, 0x070193C8, 0x07018500, 0x07018144};
constexpr uint32_t kMsarMri = 1u << 2, kMsarMrp = 1u << 1;

struct CacheReg {
    uint32_t address;
    QMXENM_MACCESS_SIZE size;
};
constexpr CacheReg kCacheRegs[4] = {{0x0709C000, kByte}, {0x01010000, kLong}, {0x01010040, kLong}, {0x01000100, kLong}};
constexpr uint32_t kCacheFlush = 0x01000104;

// Reads of a sequencer clock setting before the wait gives up.
constexpr uint32_t kClockPolls = 1000;

uint32_t s_clock[32] = {};
bool s_clockSaved = false;
// At 1 CheckMramClock only calculates; callers that want the clocks programmed set it to 0 around
// the call and back to 1 after.
int32_t s_bOnlyCheckClock = 1;
uint32_t s_attribution[5] = {};
// How many attribution registers were cleared and wait for their value.
size_t s_attributionCleared = 0;
uint32_t s_cache[32] = {};

bool Level2() { return GetALORV() == 2; }

uint32_t Read(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value)
{
    return GetMcuSfrValue(GetSecrityAccessRegAddr(address), size, value);
}
uint32_t Write(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value)
{
    return SetMcuSfrValue(GetSecrityAccessRegAddr(address), size, value);
}

// Keeps the low byte it is given and sets bits 0, 1, 3 and 4 in it, under the fixed high byte
// 0xA5: 0x04 is written as 0xA51F. CloseProtect writes the byte back without adding those bits, as
// 0xA504.
uint32_t OpenProtect(uint32_t value) { return Write(kProtect, kWord, 0xA500 | ((value | 0x1B) & 0xFF)); }
uint32_t OpenProtectAsRead(uint32_t* value)
{
    if (uint32_t r = Read(kProtect, kWord, value)) {
        return r;
    }
    return OpenProtect(*value);
}
uint32_t CloseProtect(uint32_t value) { return Write(kProtect, kWord, 0xA500 | (value & 0xFF)); }

// Several registers in one memory read of one unit each.
template <size_t N, class Reg>
uint32_t ReadAll(const Reg (&regs)[N], uint32_t* out)
{
    uint32_t starts[N], counts[N];
    QMXENM_MACCESS_SIZE sizes[N];
    for (size_t i = 0; i < N; ++i) {
        starts[i] = GetSecrityAccessRegAddr(regs[i].address);
        sizes[i] = regs[i].size;
        counts[i] = 1;
    }
    uint8_t order = 0;
    GetEndianType(starts[0], &order);
    uint8_t buffer[4 * N] = {};
    if (uint32_t r = PROT_MCU_DUMP(N, starts, 0, sizes, 0, counts, buffer, order)) {
        return r;
    }
    // The values come back packed by size: for a word, a byte and a long the offsets are 0, 2 and
    // 3, which is why `at` moves on by the access unit.
    for (size_t i = 0, at = 0; i < N; at += AccessUnit(sizes[i]), ++i) {
        out[i] = ConvIoRegData(buffer + at, sizes[i]);
    }
    return qmx::kOk;
}

// Programs one sequencer clock and waits until the setting reads back.
uint32_t SetSequencerClock(bool mri, uint32_t mhz)
{
    if (GetALORV() == 1) {
        uint32_t msar = 0;
        if (uint32_t r = Read(kMsar, kWord, &msar)) {
            return r;
        }
        if ((msar & (mri ? kMsarMri : kMsarMrp)) == 0) {
            return qmx::kOk;
        }
    }
    const uint32_t address = mri ? kMriClock : kMrpClock;
    // The top byte differs per clock and the MHz value sits in the low 16 bits: 100 MHz is written
    // as 0x1E000064 for MRI and 0xE1000064 for MRP.
    const uint32_t key = mri ? 0x1Eu : 0xE1u;
    if (uint32_t r = Write(address, kLong, key << 24 | (mhz & 0xFFFF))) {
        return r;
    }
    // Only the masked bits have to match, 16 for MRI and 8 for MRP; after 1000 reads without a
    // match the result is a transport error.
    const uint32_t mask = mri ? 0xFFFF : 0xFF;
    for (uint32_t poll = 0; poll < kClockPolls; ++poll) {
        uint32_t back = 0;
        if (uint32_t r = Read(address, kLong, &back)) {
            return r;
        }
        if ((back & mask) == (mhz & mask)) {
            return qmx::kOk;
        }
    }
    return qmx::kErrTransport;
}

MramClockRegs SavedRegs()
{
    return MramClockRegs{s_clock[eSource], s_clock[eSckdivcr], s_clock[eSckdivcr2], s_clock[ePllcr],
                         s_clock[ePllccr2], s_clock[eHocoSelect]};
}

float MainClock() { return LeF32(GetMcuInfoDataORV().data(), info::kMainClock); }

}  // namespace

// Level 2 sets bit 31, so 0x07019026 becomes 0x87019026, and an address that has the bit already,
// such as kMramWe1, stays the same; one register is mapped to an address of its own. At other
// levels only the protect register changes, to 0x070193FE.
uint32_t GetSecrityAccessRegAddr(uint32_t address)
{
    if (Level2()) {
        return address == 0x06E20850 ? 0x86E107A0 : address | 0x80000000u;
    }
    return address == kProtect ? 0x070193FE : address;
}

uint32_t ConvIoRegData(const uint8_t* bytes, QMXENM_MACCESS_SIZE size)
{
    if (size > kLong) {
        return 0;
    }
    // Host order: the first byte is the least significant, as the register
    // helpers take a register's value.
    uint32_t v = 0;
    for (uint32_t i = AccessUnit(size); i-- > 0;) {
        v = v << 8 | bytes[i];
    }
    return v;
}

// Works in whole MHz from the saved values alone, without touching the target. A source of 400
// with d1 4, d2 4, d3 1 and d4 2 gives MRI 200 and MRP 100 and is accepted; with d4 1 MRI would be
// 400, above its limit of 300, and the plan is refused.
MramClockPlan CalcMramClock(const MramClockRegs& regs, float mainClock)
{
    MramClockPlan plan;
    const uint32_t d1 = ClockDivider(regs.sckdivcr >> 24 & 0xF), d2 = ClockDivider(regs.sckdivcr >> 28 & 0xF);
    const uint32_t d3 = ClockDivider(regs.sckdivcr2 & 0xF), d4 = ClockDivider(regs.sckdivcr2 >> 12 & 0xF);
    const uint32_t main = uint32_t(std::ceil(mainClock));
    uint32_t s = 0;
    switch (regs.source) {
    case 0: s = HocoMhz(regs.hocoSelect); break;
    case 1: s = 8; break;
    case 2: plan.result = kErrMramClock; return plan;
    case 3: s = main; break;
    case 5: {
        const uint32_t p = (regs.pllcr & 3) + 1;
        const uint32_t m = (regs.pllcr >> 8 & 0x1FF) + 1;
        if (m < 40 || m > 300) {
            plan.result = kErrMramClock;
            return plan;
        }
        const uint32_t input = (regs.pllcr & 0x10) != 0 ? HocoMhz(regs.hocoSelect) : main;
        const uint32_t q = PllOutputDivider(regs.pllccr2 & 0xF);
        // The division by p is an integer one and comes before the multiplication. With input 20,
        // p 2, m 80, fraction 0 and q 4 the source is 10 * 80 / 4 = 200 MHz; a fractional result
        // is rounded up.
        s = uint32_t(std::ceil(double(input / p) * (m + PllFraction(regs.pllcr >> 6)) / q));
        break;
    }
    default: s = 0; break;
    }
    plan.source = s;
    plan.mri = s / d4;
    plan.mrp = s / d2;
    // Besides the limits of 300 and 150 MHz, MRI must lie between s / d1 and s / d3, MRP must not
    // exceed s / d1, and the dividers must divide evenly: d1 by d4, d4 by d3 and d2 by d1.
    const bool refused = plan.mri > 300 || s / d1 > plan.mri || plan.mri > s / d3 || d1 % d4 != 0 || d4 % d3 != 0 ||
                         plan.mrp > 150 || s / d1 < plan.mrp || d2 % d1 != 0;
    plan.result = refused ? kErrMramClock : 0;
    return plan;
}

// The attribution registers are cleared before the clock registers are read. s_clockSaved is set
// only after a good read, because RestoreMramClock writes s_clock back when it is set and
// otherwise puts back the attribution alone.
uint32_t SaveMramClockRegData()
{
    if (uint32_t r = ChangeSecurityAttributionReg()) {
        return r;
    }
    ClockReg regs[kEntries];
    for (uint32_t i = 0; i < kEntries; ++i) {
        regs[i] = kClockRegs[i];
    }
    regs[eWe2].address = Level2() ? kMramWe2 : kMramWe1;
    if (uint32_t r = ReadAll(regs, s_clock)) {
        return r;
    }
    s_clockSaved = true;
    return qmx::kOk;
}

uint32_t CheckMramClock()
{
    if (uint32_t r = SaveMramClockRegData()) {
        return r;
    }
    const MramClockPlan plan = CalcMramClock(SavedRegs(), MainClock());
    if (plan.result != 0 || s_bOnlyCheckClock != 0) {
        return plan.result;
    }
    if (uint32_t r = SetSequencerClock(true, plan.mri)) {
        return r;
    }
    return SetSequencerClock(false, plan.mrp);
}

uint32_t ChangeMramClock()
{
    if (uint32_t r = SaveMramClockRegData()) {
        return r;
    }
    if (uint32_t r = OpenProtect(0xA51B)) {
        return r;
    }
    if (!Level2()) {
        return qmx::kOk;
    }
    const uint32_t h = HocoMhz(s_clock[eHocoSelect]);
    const uint32_t mri = s_clock[eMri] & 0xFFFF, mrp = s_clock[eMrp] & 0xFFFF;
    // The sequencer never runs slower than the clock feeding it: raise it
    // before the switch, lower it after.
    if (h >= mri) {
        if (uint32_t r = SetSequencerClock(true, h)) {
            return r;
        }
    }
    if (h >= mrp) {
        if (uint32_t r = SetSequencerClock(false, h)) {
            return r;
        }
    }
    if (s_clock[eSource] != 0) {
        // A stopped HOCO is started before it is selected as the source.
        if (s_clock[eHocoStop] == 1) {
            if (uint32_t r = Write(kHocoStop, kByte, 0)) {
                return r;
            }
        }
        if (uint32_t r = Write(kSource, kByte, 0)) {
            return r;
        }
    }
    if (uint32_t r = Write(kSckdivcr, kLong, 0)) {
        return r;
    }
    if (uint32_t r = Write(kSckdivcr2, kWord, 0)) {
        return r;
    }
    // With a HOCO of 20 and a saved MRI of 200 the lowering happens here; a saved MRI of 16 would
    // have been raised to 20 before the switch.
    if (h < mri) {
        if (uint32_t r = SetSequencerClock(true, h)) {
            return r;
        }
    }
    if (h < mrp) {
        return SetSequencerClock(false, h);
    }
    return qmx::kOk;
}

uint32_t CheckAndChangeMRAMClock()
{
    uint32_t r = 0;
    if (Le32(GetDbgDataORV().data(), dbg::kClockChange) == 1) {
        r = ChangeMramClock();
    } else {
        s_bOnlyCheckClock = 0;
        r = CheckMramClock();
        s_bOnlyCheckClock = 1;
    }
    // A refused clock setting gives the clocks back first; any other
    // failure leaves the registers written before as they are.
    if (r == kErrMramClock) {
        const uint32_t restored = RestoreMramClock();
        return restored != 0 ? restored : r;
    }
    if (r != 0) {
        return r;
    }
    if (uint32_t w = Write(kMramWe1, kWord, 0x8601)) {
        return w;
    }
    if (Level2()) {
        if (uint32_t w = Write(kMramWe2, kWord, 0x6801)) {
            return w;
        }
    }
    return Write(kMramWriteCtl, kLong, 1);
}

// Without a saved set only the attribution registers are put back. Clearing s_clockSaved first
// makes one save good for one restore, and each later write runs only while r is 0, so the first
// error is the one returned.
uint32_t RestoreMramClock()
{
    if (!s_clockSaved) {
        return RestoreSecurityAttributionReg();
    }
    s_clockSaved = false;
    uint32_t r = Write(kMramWe1, kWord, 0x8600 | (s_clock[eWe1] & 0xFF));
    if (r == 0 && Level2()) {
        r = Write(kMramWe2, kWord, 0x6800 | (s_clock[eWe2] & 0xFF));
    }
    if (r == 0) {
        r = Write(kMramWriteCtl, kLong, s_clock[eWriteCtl]);
    }
    if (r == 0) {
        r = SetSequencerClock(true, s_clock[eMri] & 0xFFFF);
    }
    if (r == 0) {
        r = SetSequencerClock(false, s_clock[eMrp] & 0xFFFF);
    }
    // The source is switched back before the HOCO is stopped; stopping it earlier would take away
    // the clock in use. A saved source of 0 was the HOCO already, so neither register is touched.
    if (r == 0 && s_clock[eSource] != 0) {
        r = Write(kSource, kByte, s_clock[eSource]);
        if (r == 0 && s_clock[eHocoStop] == 1) {
            r = Write(kHocoStop, kByte, 1);
        }
    }
    if (r == 0) {
        r = Write(kSckdivcr, kLong, s_clock[eSckdivcr]);
    }
    if (r == 0) {
        r = Write(kSckdivcr2, kWord, s_clock[eSckdivcr2]);
    }
    if (r == 0) {
        r = CloseProtect(s_clock[eProtect]);
    }
    return r != 0 ? r : RestoreSecurityAttributionReg();
}

// Acts on MCU class 6 only. A caller that gets 0 here must end its read with
// SetMramRestoreForRead; when the clock setting is refused, the restore has been attempted
// already.
uint32_t SetMramSettingForRead()
{
    if (GetFwCtrlData()[fw::kMcuClass] != 6) {
        return qmx::kOk;
    }
    s_bOnlyCheckClock = 0;
    const uint32_t r = CheckMramClock();
    s_bOnlyCheckClock = 1;
    if (r == kErrMramClock) {
        const uint32_t restored = RestoreMramClock();
        return restored != 0 ? restored : r;
    }
    return r;
}

uint32_t SetMramRestoreForRead()
{
    return GetFwCtrlData()[fw::kMcuClass] == 6 ? RestoreMramClock() : qmx::kOk;
}

// Saves each register and sets it to 0, at level 2 only. A second call without a restore in
// between would save the cleared values over the real ones.
uint32_t ChangeSecurityAttributionReg()
{
    if (!Level2()) {
        return qmx::kOk;
    }
    uint32_t protect = 0;
    if (uint32_t r = OpenProtectAsRead(&protect)) {
        return r;
    }
    uint32_t r = 0;
    s_attributionCleared = 0;
    for (size_t i = 0; i < std::size(kAttribution) && r == 0; ++i) {
        const QMXENM_MACCESS_SIZE size = i == 0 ? kWord : kLong;
        r = Read(kAttribution[i], size, &s_attribution[i]);
        if (r == 0) {
            // Counted before the write, so that a register whose clearing fails is still put back
            // by the restore.
            s_attributionCleared = i + 1;
            r = Write(kAttribution[i], size, 0);
        }
    }
    const uint32_t closed = CloseProtect(protect);
    return r != 0 ? r : closed;
}

uint32_t RestoreSecurityAttributionReg()
{
    const size_t cleared = s_attributionCleared;
    if (!Level2() || cleared == 0) {
        return qmx::kOk;
    }
    s_attributionCleared = 0;
    uint32_t protect = 0;
    if (uint32_t r = OpenProtectAsRead(&protect)) {
        return r;
    }
    uint32_t r = 0;
    for (size_t i = 0; i < cleared && r == 0; ++i) {
        r = Write(kAttribution[i], i == 0 ? kWord : kLong, s_attribution[i]);
    }
    const uint32_t closed = CloseProtect(protect);
    return r != 0 ? r : closed;
}

// Reads the four registers at once and changes only those whose tested bit is set, bit 0 for the
// first three and bit 1 for the last. The values read stay in s_cache for CacheInvlidRestore.
uint32_t CacheInvlidCheck()
{
    if (uint32_t r = ReadAll(kCacheRegs, s_cache)) {
        return r;
    }
    if ((s_cache[0] & 1) != 0) {
        if (uint32_t r = Write(kCacheRegs[0].address, kByte, 0)) {
            return r;
        }
    }
    if ((s_cache[1] & 1) != 0) {
        if (uint32_t r = Write(kCacheRegs[1].address, kLong, 0)) {
            return r;
        }
    }
    if ((s_cache[2] & 1) != 0) {
        if (uint32_t r = Write(kCacheRegs[2].address, kLong, 0x30)) {
            return r;
        }
    }
    if ((s_cache[3] & 2) != 0) {
        if (uint32_t r = Write(kCacheFlush, kLong, 2)) {
            return r;
        }
        return Write(kCacheRegs[3].address, kLong, 0);
    }
    return qmx::kOk;
}

// Tests the same bits of s_cache, so only what CacheInvlidCheck changed is written again; before
// the first check s_cache is all zero and nothing is written.
uint32_t CacheInvlidRestore()
{
    if ((s_cache[0] & 1) != 0) {
        if (uint32_t r = Write(kCacheRegs[0].address, kByte, 1)) {
            return r;
        }
    }
    for (uint32_t i = 1; i < 3; ++i) {
        if ((s_cache[i] & 1) != 0) {
            if (uint32_t r = Write(kCacheRegs[i].address, kLong, s_cache[i])) {
                return r;
            }
        }
    }
    if ((s_cache[3] & 2) != 0) {
        return Write(kCacheRegs[3].address, kLong, s_cache[3]);
    }
    return qmx::kOk;
}

uint32_t SetDbgClkChg(uint32_t permission)
{
    DbgRecord copy = GetDbgDataORV();
    SetLe32(copy.data(), dbg::kClockChange, permission);
    return DO_SetORVDBG(copy);
}

void InitMcuData_MramClock()
{
    // With both save marks cleared, a later RestoreMramClock writes nothing to the target.
    s_bOnlyCheckClock = 1;
    s_clockSaved = false;
    s_attributionCleared = 0;
}
