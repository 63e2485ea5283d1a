/*
 * Reads option registers of the target and compares them with what the host has set. ApplyMcuPmod
 * turns the registers into the MCU mode settings, which the bank checks later use as their
 * reference. The check functions report through out-parameters or through s_flags, the one set of
 * change flags that the accessors and OsmChange share with the cache masks. A failed register read
 * ends the function at once and its code is returned.
 */
#include "memory/OptionWords.h"

#include <optional>

#include "base/FirstGenFlashServices.h"
#include "base/QmxResult.h"
#include "base/Variant.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/MemCheck.h"
#include "memory/MemProt.h"
#include "memory/MramClock.h"
#include "memory/MramWrite.h"
#include "memory/SfrReg.h"

namespace {

// Access size codes, not byte counts: one kLong unit fills four bytes.
constexpr QMXENM_MACCESS_SIZE kWord = 1, kLong = 2;
// Option registers: endian select, bank mode, start-up option, its companion
// register and the register protection.
constexpr uint32_t kBankModeOption = 0x86C2E850;
// The start-up option and protection addresses are translated by a helper before use, while the
// companion address is used as it stands.
constexpr uint32_t kStartupOption = 0x070193D4, kStartupCompanion = 0x07019006, kProtect = 0x070193FA;
// The erased value stands for the default of an option: not big endian, linear bank mode, bank 0.
constexpr uint8_t kErased = 0xFF;
// First byte of an option register that selects big endian, dual bank or bank 1.
constexpr uint8_t kBigEndianOption = 0xF8, kDualOption = 0xF8;
// Four consecutive words that together hold the 16 code bytes from optw::kUbCodeA on.
constexpr uint32_t kUbcodeWords[4] = {0xFF7FFFE8, 0xFF7FFFEC, 0xFF7FFFF0, 0xFF7FFFF4};

// Flags stay set until a clear function or a setter overwrites them, so a change survives from the
// check that found it to a later reader.
OsmChangeFlags s_flags;

// A long-word register's four bytes in address order.
uint32_t ReadBytes(uint32_t address, uint8_t* bytes) { return GetMcuSfrReg(address, 0, 4, bytes); }

// The byte at a register's own address through the direct read.
uint32_t ReadDirectFirstByte(uint32_t address, uint8_t* value)
{
    // One range of one long unit: four bytes arrive and the one at the lowest address is kept. The
    // output is written only on success.
    const QMXENM_MACCESS_SIZE size = kLong;
    const uint32_t units = 1;
    uint8_t word[4] = {};
    if (uint32_t r = PROT_MCU_DDUMP(1, &address, 1, &size, 1, &units, word)) {
        return r;
    }
    *value = word[0];
    return qmx::kOk;
}

// The byte at a register's own address.
uint32_t ReadFirstByte(uint32_t address, uint8_t* value)
{
    uint8_t word[4] = {};
    if (uint32_t r = ReadBytes(address, word)) {
        return r;
    }
    *value = word[0];
    return qmx::kOk;
}

// The last value the list writes to a register byte, if it writes one.
std::optional<uint8_t> ListByte(uint32_t address)
{
    // Stays empty when no entry covers the address, which lets the caller tell "not written" from
    // a written 0.
    std::optional<uint8_t> value;
    for (const mram_dwnp_info_tag* n = GetMramDwnInfo(); n != nullptr; n = n->next) {
        // The end is computed in 64 bits so that a range near the top of memory does not wrap:
        // 0xFFFFFFF0 + 0x20 gives 0x100000010, not 0x10.
        if (address >= n->start && uint64_t(address) < uint64_t(n->start) + n->bytes) {
            // The search goes on after a hit, because a later entry overrides an earlier one.
            value = n->data[address - n->start];
        }
    }
    return value;
}

}  // namespace

// Compares the start-up bank in effect now with the one the collected MRAM writes would put in
// effect. Run it while the download list still holds its entries.
uint32_t CheckCahngeDUALSEL_BANKSEL()
{
    uint8_t dualSelect = 0;
    if (uint32_t r = ReadFirstByte(kDualSelect, &dualSelect)) {
        return r;
    }
    uint8_t bank = 0;
    if (uint32_t r = ReadFirstByte(dualSelect != 0 ? kBankSelDual : kBankSelSingle, &bank)) {
        return r;
    }
    // A collected write may change the dual select itself, so the new value picks the register to
    // look up; without such a write the current value holds.
    const uint8_t newDualSelect = ListByte(kDualSelect).value_or(dualSelect);
    const std::optional<uint8_t> newBank = ListByte(newDualSelect != 0 ? kBankSelDual : kBankSelSingle);
    // The flag is only raised, never cleared here, and a list that does not write the applicable
    // bank register leaves it alone.
    if (newBank && *newBank != bank) {
        s_flags.bankSel = 1;
    }
    return qmx::kOk;
}

void ClrBankmdBankselChaneFlg() { s_flags.bankMode = s_flags.bankSel = s_flags.bankSelNot = 0; }

// Only bit 0 of the start-up option counts: 0x0101 gives 16 in dual mode and 12 in another mode,
// 0x0100 gives 19 and 13.
uint32_t ResetModeOfOptions(uint32_t bankMode, uint32_t startupOption)
{
    const bool bit0 = (startupOption & 1) != 0;
    if (bankMode == pmode::kDual) {
        return bit0 ? 16 : 19;
    }
    return bit0 ? 12 : 13;
}

uint32_t ApplyMcuPmod()
{
    // In this state the registers are not read and the mode settings stay as they are.
    if (GetALORV() == 1) {
        return qmx::kOk;
    }
    uint8_t endian[4] = {};
    if (uint32_t r = ReadBytes(GetMcuDefData()[mcu::def::kEndianReg], endian)) {
        return r;
    }
    uint8_t bank = 0;
    if (uint32_t r = ReadFirstByte(kBankModeOption, &bank)) {
        return r;
    }
    uint32_t startupAddress = 0;
    if (uint32_t r = ChkAndPZRegAddr(kStartupOption, &startupAddress)) {
        return r;
    }
    uint32_t startup = 0;
    if (uint32_t r = GetMcuSfrValue(startupAddress, kWord, &startup)) {
        return r;
    }
    uint32_t companion = 0;
    // Bit 8 is the start-up bit that has to be cleared around the companion read.
    if ((startup & 0x100) != 0) {
        // The companion register reads only with the start-up bit cleared,
        // which the register protection guards.
        const uint32_t protect = GetSecrityAccessRegAddr(kProtect);
        uint32_t saved = 0;
        if (uint32_t r = GetMcuSfrValue(protect, kWord, &saved)) {
            return r;
        }
        // Sets the bits of 0x1B on top of the saved low byte under the fixed upper byte: a saved
        // 0x0004 is written as 0xA51F.
        if (uint32_t r = SetMcuSfrValue(protect, kWord, 0xA500 | ((saved | 0x1B) & 0xFF))) {
            return r;
        }
        // A failure in between is returned at once: the registers written
        // before stay as they are.
        if (uint32_t r = SetMcuSfrValue(startupAddress, kWord, 0x0000)) {
            return r;
        }
        if (uint32_t r = GetMcuSfrValue(kStartupCompanion, kWord, &companion)) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(startupAddress, kWord, 0x0100)) {
            return r;
        }
        // Protection goes back to its saved low byte last, since the start-up option write above
        // still needs it open.
        if (uint32_t r = SetMcuSfrValue(protect, kWord, 0xA500 | (saved & 0xFF))) {
            return r;
        }
    } else if (uint32_t r = GetMcuSfrValue(kStartupCompanion, kWord, &companion)) {
        return r;
    }
    // Starts from the current settings so that fields not derived here, such as the user-boot
    // codes, are kept. As the store follows the last read, a failure leaves the old settings in
    // force.
    McuModeSettings settings = GetMcuModeSettings();
    settings.endian = endian[0] != kErased ? 1 : 0;
    // The byte at the lowest address becomes the least significant one: F8 FF FF FF gives
    // 0xFFFFFFF8.
    settings.endianReg = uint32_t(endian[3]) << 24 | endian[2] << 16 | endian[1] << 8 | endian[0];
    settings.bankMode = bank != kErased ? pmode::kDual : pmode::kLinear;
    // Needs the bank mode assigned just above; startup is the value read before the bit was
    // cleared.
    settings.resetMode = ResetModeOfOptions(settings.bankMode, startup);
    SetMcuModeSettings(settings);
    return qmx::kOk;
}

// Decides without target access whether the codes must be rewritten. A difference is turned into
// an error if the change record names the target's present code and allows no change.
UbcodeVerdict JudgeUbcode(const std::array<uint8_t, 16>& target, const std::array<uint8_t, 16>& code,
                          const std::array<uint8_t, 12>& changeRecord)
{
    // Each word's bytes arrive in the reverse order of the host's code.
    auto host = [&](uint32_t i) { return target[(i & ~3u) + 3 - (i & 3)]; };
    UbcodeVerdict v;
    for (uint32_t i = 0; i < 16; ++i) {
        v.differs = v.differs || host(i) != code[i];
    }
    // Equal codes end here, so the change record cannot cause an error when nothing needs to
    // change.
    if (!v.differs) {
        return v;
    }
    bool recordMatchesA = true;
    // Only the first eight target bytes are compared with the record; its last four bytes are the
    // permission tested next.
    for (uint32_t i = 0; i < 8; ++i) {
        recordMatchesA = recordMatchesA && host(i) == changeRecord[i];
    }
    const bool noChangeAllowed = (changeRecord[8] | changeRecord[9] | changeRecord[10] | changeRecord[11]) == 0;
    // The difference is withdrawn along with the error, so a caller looking only at it does not
    // start a rewrite.
    if (recordMatchesA && noChangeAllowed) {
        v.differs = false;
        v.result = kErrUbcodeChange;
    }
    return v;
}

uint32_t CheckMemUbcode(const std::array<uint8_t, 16>& code, uint32_t* differs,
                        const std::array<uint8_t, 12>& changeRecord)
{
    *differs = 0;
    std::array<uint8_t, 16> target{};
    for (uint32_t k = 0; k < 4; ++k) {
        // Each word fills its own four bytes: k = 2 reads 0xFF7FFFF0 into target[8] to target[11].
        if (uint32_t r = GetMcuSfrReg(kUbcodeWords[k], kLong, 1, &target[4 * k])) {
            return r;
        }
    }
    const UbcodeVerdict v = JudgeUbcode(target, code, changeRecord);
    *differs = v.differs ? 1 : 0;
    // Besides a read failure this can be kErrUbcodeChange, in which case the difference is
    // reported as 0.
    return v.result;
}

// Only the requested byte is masked, so value must have no bits outside mask or it could never
// match. With mask 0x04 and value 0, a request of 0x04 differs and the rule decides: 1 compares
// the voltage, 2 always reports, others ignore it.
LvdCheck Ofs1LvdCheck(uint8_t requested, uint32_t value, uint32_t mask, uint32_t rule)
{
    if ((requested & mask) == value) {
        return LvdCheck::kNone;
    }
    return rule == 1 ? LvdCheck::kByVoltage : rule == 2 ? LvdCheck::kAlways : LvdCheck::kNone;
}

uint32_t CheckOfs1LvdDis(uint32_t* flag, uint8_t requested)
{
    *flag = 0;
    const mcu::McuDefRecord& d = GetMcuDefData();
    switch (Ofs1LvdCheck(requested, d[mcu::def::kLvdValue], d[mcu::def::kLvdMask], GetFwCtrlData()[mcu::fw::kLvdRule])) {
    case LvdCheck::kByVoltage: {
        uint32_t ok = 1;
        // The flag is raised only if the comparison succeeds and answers 0; a failed comparison
        // returns with the flag still 0.
        if (uint32_t r = CmpOfs1Vdsel2TargetVcc(requested, &ok)) {
            return r;
        }
        *flag = ok == 0 ? 1 : 0;
        return qmx::kOk;
    }
    case LvdCheck::kAlways:
        *flag = 1;
        return qmx::kOk;
    case LvdCheck::kNone:
        return qmx::kOk;
    }
    return qmx::kOk;
}

// Hands out the flags themselves, so what the cache masks write through the reference is what the
// getters below return.
OsmChangeFlags& OsmChange() { return s_flags; }
void ClrMdeUbcodeChaneFlg() { s_flags.endian = s_flags.ubcode = 0; }
// The dual select must be read first, as it tells which of the two bank registers applies. Both
// reads take the direct path, unlike those in CheckCahngeDUALSEL_BANKSEL.
uint32_t ReadStartupBankByte(uint8_t* value)
{
    uint8_t dualSelect = 0;
    if (uint32_t r = ReadDirectFirstByte(kDualSelect, &dualSelect)) {
        return r;
    }
    return ReadDirectFirstByte(dualSelect != 0 ? kBankSelDual : kBankSelSingle, value);
}

// This generation of devices reports no endian, bank-mode or bank-select
// change through these.
uint32_t GetEndianChangeFlg() { return 0; }
uint32_t GetBankModeChangeFlg() { return 0; }
uint32_t GetBankSelChangeFlg() { return 0; }
uint32_t GetBankSelNotChangeFlg() { return s_flags.bankSelNot; }
uint32_t GetUbcodeChangeFlg() { return s_flags.ubcode; }
uint32_t GetIdcodeChange() { return s_flags.idcode; }
void SetIdcodeChange(uint32_t flag) { s_flags.idcode = flag; }
// The pointer refers to the shared flags, so a write through it is also seen through OsmChange.
uint32_t* GetOfs1Lvd1renChangeFlgPtr() { return &s_flags.ofs1Lvd; }
uint32_t* GetFawFsprChangeFlgPtr() { return &s_flags.fawFspr; }
void SetDwnpDataIncludeTMArea(uint32_t flag) { s_flags.dwnpTmArea = flag; }
uint32_t GetDwnpDataIncludeTMArea() { return s_flags.dwnpTmArea; }
void SetDwnpDataIncludeSecArea(uint32_t flag) { s_flags.dwnpSecArea = flag; }

uint32_t CheckMdeEndian(uint32_t* flag, QMXENM_ENDIAN order)
{
    if (GetALORV() != 2) {
        *flag = 0;
        return qmx::kOk;
    }
    uint8_t first = 0;
    if (uint32_t r = ReadDirectFirstByte(GetMcuDefData()[mcu::def::kEndianReg], &first)) {
        return r;
    }
    // Order 1 expects 0xF8, the other order 0xFF. Only a mismatch writes the flag here; on a match
    // it keeps the caller's value.
    if (first != (order == 1 ? kBigEndianOption : kErased)) {
        *flag = 1;
    }
    return qmx::kOk;
}

// The endian word of these devices lives in an option register, not in the
// extra area.
uint32_t CheckExtraCacheMdeEndian(QMXENM_ENDIAN order)
{
    // The choice is made at compile time; the first version passes the question on, the other
    // builds report no change.
    if constexpr (qmx::kFirstVersion) {
        return uint32_t(firstgen::CheckExtraCacheMdeEndian(uint8_t(order)));
    }
    return 0;
}

uint32_t CheckExtraCacheMdeBankmd(uint32_t* flag, uint32_t check)
{
    if constexpr (qmx::kFirstVersion) {
        int32_t changed = 0;
        const uint32_t r = firstgen::CheckExtraCacheMdeBankmd(&changed, int32_t(check));
        *flag = uint32_t(changed);
        return r;
    }
    *flag = 0;
    // Without dual-bank support, or in another state than 2, the register is not read and the flag
    // stays 0. The check argument matters only to the first version.
    if (GetFwCtrlData()[mcu::fw::kDualBank] == 0 || GetALORV() != 2) {
        return qmx::kOk;
    }
    uint8_t first = 0;
    if (uint32_t r = ReadDirectFirstByte(kBankModeOption, &first)) {
        return r;
    }
    // Dual mode expects 0xF8 and another mode 0xFF; a different byte, even one that is neither,
    // counts as a change.
    const uint8_t expected = GetMcuModeSettings().bankMode == pmode::kDual ? kDualOption : kErased;
    *flag = first != expected ? 1 : 0;
    return qmx::kOk;
}

uint32_t CheckExtraCacheBanksel(uint32_t bank, uint32_t* changed, uint32_t* unchanged, uint32_t check)
{
    if constexpr (qmx::kFirstVersion) {
        int32_t c = 0, u = 0;
        // Bank selections past a byte are none of the two banks.
        const uint32_t r = firstgen::CheckExtraCacheBanksel(uint8_t(bank > 1 ? 2 : bank), &c, &u, int32_t(check));
        *changed = uint32_t(c);
        *unchanged = uint32_t(u);
        return r;
    }
    *changed = 0;
    *unchanged = 0;
    // In linear mode there is no start-up bank to choose, so the bank register is not compared.
    if (GetFwCtrlData()[mcu::fw::kDualBank] == 0 || GetMcuModeSettings().bankMode == pmode::kLinear ||
        GetALORV() != 2) {
        return qmx::kOk;
    }
    // A selection other than 0 or 1 asks for no particular bank and therefore never reports a
    // change.
    if (bank > 1) {
        return qmx::kOk;
    }
    // Bank 0 corresponds to the erased byte 0xFF, bank 1 to 0xF8.
    const uint8_t expected = bank == 0 ? kErased : kDualOption;
    uint8_t first = 0;
    if (uint32_t r = ReadStartupBankByte(&first)) {
        return r;
    }
    // With trusted memory in single mode the start-up bank cannot move.
    if (first != expected && (GetTMEnable() == 0 || GetTMEnableDual() == 1)) {
        *changed = 1;
    }
    return qmx::kOk;
}
