/*
 * Slows memory down around a debugger access when the user's clock is too fast for it, and puts
 * the setting back afterwards. WithMemWait drives this: ChkMemWaitInsert decides from the range,
 * the registers and the calculated clock, SetMemWait(1) writes the wait, the access runs, and
 * SetMemWait(0) restores it. The register's old value and the change flags live in file-level
 * variables, so check, insert and restore must run in that order and cannot be nested. A second,
 * separate part, SetEepfclk, does the same kind of save and restore for the flash clock register,
 * with a value derived from the clock registers.
 */
#include "memory/MemWait.h"

#include <algorithm>
#include <tuple>

#include "base/FirstGenMemServices.h"
#include "base/QmxResult.h"
#include "base/Variant.h"
#include "mcu/McuResult.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/ClockFields.h"
#include "memory/MramClock.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr QMXENM_MACCESS_SIZE kByte = 0, kWord = 1, kLong = 2;
constexpr uint32_t kProtect = 0x070193FA, kWaitLock = 0x07018010;
constexpr uint32_t kMemWaitGroup = 5, kUnlockGroup = 16;
// Group pairs that hold the start and the end of the listed ranges.
constexpr uint32_t kListedRanges[2][2] = {{6, 7}, {12, 13}};

// The kind of area found by the latest check; WarningChk_MemWaitInsertErr turns it into a warning
// after the access.
uint8_t s_insertFlag = 0;
// The whole wait register as read before the insertion. It is valid only after ChkMemWaitInsert
// has returned a kind other than none.
uint32_t s_savedWait = 0;
// 1 while the register holds the inserted value; SetMemWait(0) writes nothing unless it is 1.
uint32_t s_waitChanged = 0;
uint32_t s_opcModeChanged = 0;
float s_userIclk = 0;
uint8_t s_savedFclk = 0;
// Tells SetEepfclk(0) whether s_savedFclk has to be written back.
bool s_fclkChanged = false;

uint32_t Caps(uint32_t word) { return Le32(GetMcuInfoDataORV().data(), info::kCaps + 4 * word); }
uint32_t Cell(uint32_t column, uint32_t group, uint32_t entry)
{
    return Le32(GetMcuInfoDataORV().data(), info::RegCell(column, group, entry));
}
QMXENM_MACCESS_SIZE CellSize(uint32_t group, uint32_t entry) { return Cell(info::kRegSize, group, entry); }
float MainClock() { return LeF32(GetMcuInfoDataORV().data(), info::kMainClock); }

// The clock class with this clock and wait register sequence.
bool OwnClockClass() { return (Caps(1) >> 10 & 7) == 7 && (Caps(3) & 0x78) == 0; }

// Clock, protection and wait registers go through the address mapping, while the unlock register
// of kUnlockGroup is used at the address its table cell gives.
uint32_t ReadMapped(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value)
{
    return GetMcuSfrValue(GetSecrityAccessRegAddr(address), size, value);
}
uint32_t WriteMapped(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value)
{
    return SetMcuSfrValue(GetSecrityAccessRegAddr(address), size, value);
}

// Both ranges include their last address. The 64-bit parameters keep the end of an area near the
// top of the address space from wrapping.
bool Overlaps(uint64_t s, uint64_t e, uint64_t first, uint64_t last) { return s <= last && e >= first; }

bool OverlapsGroups(uint32_t s, uint32_t e, uint32_t countField, uint32_t startField, uint32_t sizeField,
                    uint32_t blocksField)
{
    const uint8_t* a = GetMcuAreaDataORV().data();
    for (uint32_t g = 0; g < std::min(Le32(a, countField), area::kMaxGroups); ++g) {
        const uint64_t first = Le32(a, startField + 4 * g);
        const uint64_t bytes = uint64_t(Le32(a, sizeField + 4 * g)) * Le32(a, blocksField + 4 * g);
        // Groups without bytes are skipped, since first + 0 - 1 would not be a valid last address.
        // A group at 0x10000 with 8 blocks of 0x2000 bytes ends at 0x1FFFF.
        if (bytes != 0 && Overlaps(s, e, first, first + bytes - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Computes the core clock in MHz from register values alone. Any clock source other than the PLL
// (5) gives 0, which ChkMemWaitInsert then treats as slow enough to need no wait.
float IclkOf(const IclkRegs& regs, float mainClock)
{
    if ((regs.source & 7) != 5) {
        return 0;
    }
    const uint32_t iclkDivider = ClockDivider(regs.sckdivcr >> 24 & 0xF);
    const uint32_t outputDivider = PllOutputDivider(regs.pllccr2 & 0xF);
    const uint32_t inputDivider = (regs.pllcr & 3) == 1 ? 2 : (regs.pllcr & 3) == 2 ? 3 : 1;
    // The integer part is the 9-bit field plus 1. With pllcr 0x2701, a fraction of 0 and a 20 MHz
    // main clock, the multiplier is 40 and the input divider 2, giving 400 MHz; an output divider
    // of 2 and a core divider of 1 make it 200.
    const float multiplier = float((regs.pllcr >> 8 & 0x1FF) + 1) + float(PllFraction(regs.pllcr >> 6));
    const float source = (regs.pllcr & 0x10) != 0 ? float(HocoMhz(regs.hocoSelect)) : mainClock;
    return multiplier * (source / float(inputDivider)) / float(outputDivider) / float(iclkDivider);
}

// Derives the flash clock register value: the clock in MHz, cut to a whole number, plus 1. For
// source 1, or source 4 with bit 4 of pllcr set, regs.hoco must be filled in beforehand. An
// unknown source returns false and leaves value unset.
bool FclkOf(const FclkRegs& regs, float mainClock, uint8_t* value)
{
    const uint32_t field = regs.sckcr >> 28 & 0xF;
    // Field values 0 to 6 divide by 1 to 64; larger ones are taken as 1.
    const float divider = float(field <= 6 ? 1u << field : 1u);
    switch (regs.sckcr3 >> 8 & 7) {
    case 0:
    case 3: *value = 1; return true;
    case 1: *value = uint8_t(uint32_t(regs.hoco / divider) + 1); return true;
    // A 24 MHz main clock divided by 2 gives 12 + 1 = 13.
    case 2: *value = uint8_t(uint32_t(mainClock / divider) + 1); return true;
    case 4: {
        const uint32_t in = regs.pllcr & 3;
        const float inputDivider = in == 1 ? 2.0f : in == 2 ? 3.0f : 1.0f;
        // The multiplier counts in halves: pllcr 0x1301 gives (1 + 0x13) / 2 = 10. With input
        // divider 2, a 24 MHz main clock and a clock divider of 2, the result is 60 + 1 = 61.
        const float multiplier = float(1 + (regs.pllcr >> 8 & 0x3F)) / 2.0f;
        const float source = (regs.pllcr & 0x10) != 0 ? regs.hoco : mainClock;
        *value = uint8_t(uint32_t(source / inputDivider * multiplier / divider) + 1);
        return true;
    }
    default: return false;
    }
}

// Finds which kind of wait-sensitive area the range touches. When it touches several, a listed
// range wins over program flash, and program flash over data flash.
uint32_t ChkMwAreaOverlap(uint32_t start, uint32_t end, uint8_t* kind)
{
    *kind = kMemWaitNone;
    // A two-bit choice: 1 checks flash only, 2 the listed ranges only, 3 both, and 0 neither, so
    // that the kind stays none.
    const uint32_t areas = Caps(1) >> 13 & 3;
    const bool listed = areas == 2 || areas == 3;
    const bool flash = areas == 1 || areas == 3;
    if (listed) {
        // The field holds the count minus 1, capped at the two pairs in kListedRanges: 0 gives one
        // range, 1 or more gives two.
        const uint32_t count = std::min<uint32_t>((Caps(2) >> 18 & 7) + 1, 2);
        for (uint32_t i = 0; i < count; ++i) {
            if (Overlaps(start, end, Cell(info::kRegAddr, kListedRanges[i][0], 0),
                         Cell(info::kRegAddr, kListedRanges[i][1], 0))) {
                *kind = kMemWaitListed;
                return qmx::kOk;
            }
        }
    }
    if (flash) {
        if (OverlapsGroups(start, end, area::kPfCount, area::kPfStart, area::kPfBlockSize, area::kPfBlocks)) {
            *kind = kMemWaitProgramFlash;
        } else if ((Caps(2) & 0x40000000u) != 0 &&
                   OverlapsGroups(start, end, area::kDfCount, area::kDfStart, area::kDfBlockSize, area::kDfBlocks)) {
            *kind = kMemWaitDataFlash;
        }
    }
    return qmx::kOk;
}

// Decides whether an access needs the wait and, if so, leaves the register's present value in
// s_savedWait for SetMemWait. It writes no lasting change to the target. The tests run from cheap
// to costly: run state and device capability, then the range, then register reads, and the clock
// calculation last.
uint32_t ChkMemWaitInsert(uint32_t start, uint32_t end, uint8_t* kind)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::ChkMemWaitInsert(start, end, kind);
    }
    *kind = kMemWaitNone;
    s_userIclk = 0;
    if (GetMcuRunState() == 1 || (Caps(1) & 0x8000) == 0) {
        return qmx::kOk;
    }
    ChkMwAreaOverlap(start, end, kind);
    // Set before the registers are read, so each later decision that no wait is needed must go
    // through none(), which clears both the kind and this flag.
    s_insertFlag = *kind;
    if (*kind == kMemWaitNone) {
        return qmx::kOk;
    }
    auto none = [&] {
        *kind = kMemWaitNone;
        s_insertFlag = kMemWaitNone;
        return qmx::kOk;
    };
    const uint32_t waitReg = Cell(info::kRegAddr, kMemWaitGroup, 0);
    const QMXENM_MACCESS_SIZE waitSize = CellSize(kMemWaitGroup, 0);
    uint32_t lock = 0;
    const uint32_t lockRead = ReadMapped(kWaitLock, kLong, &lock);
    uint32_t wait = 0;
    // The two branches differ in how the wait register is reached: with value 2 the lock has to be
    // opened for the read, otherwise the lock register is only looked at.
    if (GetALORV() == 2) {
        if (lockRead != 0) {
            return lockRead;
        }
        // The wait register is read with the lock register's low half cleared
        // inside an opened protection; both go back as they were. A failure
        // is returned at once.
        uint32_t protect = 0;
        if (uint32_t r = ReadMapped(kProtect, kLong, &protect)) {
            return r;
        }
        // Sets the bits that open the protection and keeps the others. A read value of 0 is
        // written as 0xA51B, and the closing write below sends 0xA500 with the old low byte.
        if (uint32_t r = WriteMapped(kProtect, kWord, (protect | 0xA51B) & 0xFFFF)) {
            return r;
        }
        if (uint32_t r = WriteMapped(kWaitLock, kLong, lock & 0xFFFF0000u)) {
            return r;
        }
        if (uint32_t r = ReadMapped(waitReg, waitSize, &wait)) {
            return r;
        }
        // The lock goes back before the protection closes, because it is written inside the opened
        // protection.
        if (uint32_t r = WriteMapped(kWaitLock, kLong, lock)) {
            return r;
        }
        if (uint32_t r = WriteMapped(kProtect, kWord, 0xA500 | (protect & 0xFF))) {
            return r;
        }
    } else {
        // With bit 8 of the lock register clear, no wait is inserted. A failed read also ends
        // here, and its error is returned after the kind has been reset.
        if (lockRead != 0 || (lock & 0x100) == 0) {
            none();
            return lockRead;
        }
        if (uint32_t r = ReadMapped(waitReg, waitSize, &wait)) {
            return r;
        }
    }
    // The wait is already in place if the masked field equals the value that would be set. With a
    // mask of 0x07 and a set value of 0x02, a register of 0x32 needs nothing more.
    if ((wait & 0xFF & Cell(info::kRegClear, kMemWaitGroup, 0)) == Cell(info::kRegSet, kMemWaitGroup, 0)) {
        return none();
    }
    float iclk = 0;
    if (uint32_t r = CalcUserICLK(&iclk)) {
        return r;
    }
    // The low ten bits of the capability word are the highest clock in MHz that needs no wait; a
    // clock equal to the limit still passes without one.
    if (iclk <= float(Caps(1) & 0x3FF)) {
        return none();
    }
    s_savedWait = wait;
    return qmx::kOk;
}

// Opens the wait register for writing and hands back what SetMemWaitCleanup_ORVM7 needs to close
// it. savedA and savedB are set only when GetALORV() is 2; otherwise the caller's initial values
// stay and the cleanup does not use them.
uint32_t SetMemWaitSetup_ORVM7(uint32_t* savedA, uint32_t* savedB, uint32_t* savedC)
{
    uint32_t unlockEntry = 1;
    if (GetALORV() == 2) {
        unlockEntry = 0;
        uint32_t v = 0;
        if (uint32_t r = ReadMapped(kProtect, kLong, &v)) {
            return r;
        }
        *savedA = v | 0xA500;
        if (uint32_t r = WriteMapped(kProtect, kWord, (v | 0xA51B) & 0xFFFF)) {
            return r;
        }
        if (uint32_t r = ReadMapped(kWaitLock, kLong, savedB)) {
            return r;
        }
        if (uint32_t r = WriteMapped(kWaitLock, kLong, *savedB & 0xFFFF0000u)) {
            return r;
        }
    }
    // Entry 0 or 1 of the unlock group, chosen by the same GetALORV() test as in the cleanup; the
    // two must agree, or another register would be restored.
    const uint32_t reg = Cell(info::kRegAddr, kUnlockGroup, unlockEntry);
    const QMXENM_MACCESS_SIZE size = CellSize(kUnlockGroup, unlockEntry);
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(reg, size, &v)) {
        return r;
    }
    *savedC = v | 0xA500;
    return SetMcuSfrValue(reg, size, Cell(info::kRegSet, kUnlockGroup, unlockEntry));
}

// Undoes the setup in reverse: the unlock register first, then the lock, and the protection last,
// since the lock is written while the protection is open.
uint32_t SetMemWaitCleanup_ORVM7(uint32_t savedA, uint32_t savedB, uint32_t savedC)
{
    const uint32_t entry = GetALORV() == 2 ? 0 : 1;
    if (uint32_t r = SetMcuSfrValue(Cell(info::kRegAddr, kUnlockGroup, entry), CellSize(kUnlockGroup, entry), savedC)) {
        return r;
    }
    if (entry == 1) {
        return qmx::kOk;
    }
    if (uint32_t r = WriteMapped(kWaitLock, kLong, savedB)) {
        return r;
    }
    return WriteMapped(kProtect, kLong, savedA);
}

// Writes the wait (insert not 0) or the saved value (insert 0). The insertion relies on
// s_savedWait from a preceding ChkMemWaitInsert; a restore with nothing changed returns without
// touching the target.
uint32_t SetMemWait(uint8_t insert)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::SetMemWait(insert);
    }
    if (!OwnClockClass() || (insert == 0 && s_waitChanged != 1)) {
        return qmx::kOk;
    }
    const uint32_t waitReg = Cell(info::kRegAddr, kMemWaitGroup, 0);
    const QMXENM_MACCESS_SIZE waitSize = CellSize(kMemWaitGroup, 0);
    // Only the field under the clear mask changes. With saved 0x35, mask 0x07 and set value 0x02,
    // the insertion writes 0x32 and the restore writes 0x35 again.
    const uint32_t value = insert != 0 ? (s_savedWait & ~Cell(info::kRegClear, kMemWaitGroup, 0)) |
                                             Cell(info::kRegSet, kMemWaitGroup, 0)
                                       : s_savedWait;
    uint32_t a = 0, b = 0, c = 0;
    if (uint32_t r = SetMemWaitSetup_ORVM7(&a, &b, &c)) {
        return r;
    }
    // The unlock is undone also when the write fails.
    const uint32_t written = WriteMapped(waitReg, waitSize, value);
    const uint32_t locked = SetMemWaitCleanup_ORVM7(a, b, c);
    if (written != 0 || locked != 0) {
        return written != 0 ? written : locked;
    }
    // Updated only after both the write and the cleanup succeeded, so the flag follows completed
    // changes.
    s_waitChanged = insert != 0 ? 1 : 0;
    return qmx::kOk;
}

uint32_t InsertMemWait(uint32_t start, uint32_t end, uint8_t* kind)
{
    if (uint32_t r = ChkMemWaitInsert(start, end, kind)) {
        return r;
    }
    if (*kind == kMemWaitNone) {
        return qmx::kOk;
    }
    s_waitChanged = 0;
    s_opcModeChanged = 0;
    // On failure the kind goes back to none, so that the caller does not try to restore a wait
    // that was not confirmed.
    if (uint32_t r = SetMemWait(1)) {
        *kind = kMemWaitNone;
        return r;
    }
    return qmx::kOk;
}

// Runs access between inserting and restoring the wait. If the check or the insertion fails,
// access is not called at all. With check false, kind stays none and access runs alone.
uint32_t WithMemWait(uint32_t start, uint32_t end, bool check, const std::function<uint32_t()>& access)
{
    uint8_t kind = kMemWaitNone;
    if (check) {
        if (uint32_t r = InsertMemWait(start, end, &kind)) {
            return r;
        }
    }
    // A failed access leaves the wait in the register; a read-back that
    // differed ends the access as done.
    const uint32_t r = access();
    if (r != 0 && r != qmx::kErrVerify) {
        return r;
    }
    if (kind != kMemWaitNone) {
        if (uint32_t restored = SetMemWait(0)) {
            return restored;
        }
    }
    // Set again after the access, so that the warning tells of this range whatever access left in
    // the flag.
    if (r == 0 && kind != kMemWaitNone) {
        s_insertFlag = kind;
    }
    return r;
}

// A device outside this clock class gives 0 and success, which leads ChkMemWaitInsert to insert no
// wait.
uint32_t CalcUserICLK(float* mhz)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::CalcUserICLK(mhz);
    }
    *mhz = 0;
    if (!OwnClockClass()) {
        return qmx::kOk;
    }
    IclkRegs regs;
    if (uint32_t r = ReadMapped(0x07019020, kLong, &regs.sckdivcr)) {
        return r;
    }
    if (uint32_t r = ReadMapped(0x07019026, kByte, &regs.source)) {
        return r;
    }
    // The PLL registers are read only when the PLL is the clock source; for the others IclkOf
    // returns 0 before it uses them.
    if ((regs.source & 7) == 5) {
        for (auto [address, size, out] : {std::tuple{0x0701904Cu, kWord, &regs.pllccr2},
                                          std::tuple{0x070190ACu, kLong, &regs.pllcr},
                                          std::tuple{0x07019037u, kByte, &regs.hocoSelect}}) {
            if (uint32_t r = ReadMapped(address, size, out)) {
                return r;
            }
        }
    }
    s_userIclk = IclkOf(regs, MainClock());
    *mhz = s_userIclk;
    return qmx::kOk;
}

// Turns the two-bit frequency selection into MHz: 1 gives 18, 2 gives 20, and both 0 and 3 give
// 16.
uint32_t CalcUserHOCO(float* mhz)
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(0x00080037, kByte, &v)) {
        return r;
    }
    *mhz = (v & 3) == 1 ? 18.0f : (v & 3) == 2 ? 20.0f : 16.0f;
    return qmx::kOk;
}

uint32_t CalcUserFCLK(uint8_t* value)
{
    FclkRegs regs;
    if (uint32_t r = GetMcuSfrValue(0x00080020, kLong, &regs.sckcr)) {
        return r;
    }
    if (uint32_t r = GetMcuSfrValue(0x00080026, kWord, &regs.sckcr3)) {
        return r;
    }
    // The same source field that FclkOf switches on. It decides which further registers are
    // needed: the PLL register for source 4, and the HOCO frequency for source 1 or a PLL fed by
    // HOCO.
    const uint32_t source = regs.sckcr3 >> 8 & 7;
    if (source == 4) {
        if (uint32_t r = GetMcuSfrValue(0x00080028, kWord, &regs.pllcr)) {
            return r;
        }
    }
    if (source == 1 || (source == 4 && (regs.pllcr & 0x10) != 0)) {
        if (uint32_t r = CalcUserHOCO(&regs.hoco)) {
            return r;
        }
    }
    return FclkOf(regs, MainClock(), value) ? qmx::kOk : kErrFclkSource;
}

// Call with 1 before a direct data flash read and with 0 after it, as dumpDmaAccess does. The
// first call saves the register and sets it to match the user's clock; the second writes the saved
// value back if it was changed. Devices whose selector entry is 0 skip both.
uint32_t SetEepfclk(uint8_t on)
{
    constexpr uint32_t kFclkRegister = 0x007FC040;
    constexpr uint32_t kFclkSelector = 20;
    if (GetFwCtrlData()[kFclkSelector] == 0) {
        return qmx::kOk;
    }
    if (on == 0) {
        return s_fclkChanged ? SetMcuSfrValue(kFclkRegister, kByte, s_savedFclk) : qmx::kOk;
    }
    // Cleared before the first register read, so that a failure on the way leaves nothing for the
    // restoring call to write.
    s_savedFclk = 0;
    s_fclkChanged = false;
    uint32_t held = 0;
    if (uint32_t r = GetMcuSfrValue(kFclkRegister, kByte, &held)) {
        return r;
    }
    s_savedFclk = uint8_t(held);
    uint8_t wanted = 0;
    if (uint32_t r = CalcUserFCLK(&wanted)) {
        return r;
    }
    // A register that already holds the right value is not written, and the restoring call then
    // writes nothing either.
    if (wanted != held) {
        if (uint32_t r = SetMcuSfrValue(kFclkRegister, kByte, wanted)) {
            return r;
        }
        s_fclkChanged = true;
    }
    return qmx::kOk;
}

void ClrMemWaitInsertWarningFlg() { s_insertFlag = kMemWaitNone; }
uint8_t GetMemWaitInsertFlg() { return s_insertFlag; }
void SetMemWaitInsertFlg(uint8_t kind) { s_insertFlag = kind; }
void SetMemWaitChange(uint32_t flag) { s_waitChanged = flag; }
void SetOPCModeChange(uint32_t flag) { s_opcModeChanged = flag; }
uint32_t GetMemWaitChange() { return s_waitChanged; }
uint32_t GetOPCModeChange() { return s_opcModeChanged; }

// Listed ranges give kWarnMemWaitNotInserted, both flash kinds give kWarnMemWaitInserted. Asking
// does not clear the flag; ClrMemWaitInsertWarningFlg does.
uint32_t WarningChk_MemWaitInsertErr()
{
    return s_insertFlag == kMemWaitListed ? qmx::kWarnMemWaitNotInserted
           : s_insertFlag == kMemWaitProgramFlash || s_insertFlag == kMemWaitDataFlash ? qmx::kWarnMemWaitInserted
                                                                                       : qmx::kOk;
}

// Forgets all saved state without writing to the target. s_savedFclk needs no reset, because it is
// not used while s_fclkChanged is false.
void InitMcuData_MemWait()
{
    s_insertFlag = kMemWaitNone;
    s_savedWait = 0;
    s_waitChanged = 0;
    s_opcModeChanged = 0;
    s_userIclk = 0;
    s_fclkChanged = false;
}
