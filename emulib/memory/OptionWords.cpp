#include "memory/OptionWords.h"

#include <optional>

#include "base/QmxResult.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/LaterSeams.h"
#include "memory/MemCheck.h"
#include "memory/MramClock.h"
#include "memory/MramWrite.h"
#include "memory/SfrReg.h"

namespace {

constexpr QMXENM_MACCESS_SIZE kWord = 1, kLong = 2;
// Option registers: endian select, bank mode, start-up option, its companion
// register and the register protection.
constexpr uint32_t kBankModeOption = 0x86C2E850;
constexpr uint32_t kStartupOption = 0x070193D4, kStartupCompanion = 0x07019006, kProtect = 0x070193FA;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kUbcodeWords[4] = {0xFF7FFFE8, 0xFF7FFFEC, 0xFF7FFFF0, 0xFF7FFFF4};

uint32_t s_bIdcodeChange = 0;
uint32_t s_bBankSelChange = 0;
uint32_t s_bDwnpDataIncludeTMArea = 0;

// A long-word register's four bytes in address order.
uint32_t ReadBytes(uint32_t address, uint8_t* bytes) { return GetMcuSfrReg(address, 0, 4, bytes); }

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
    std::optional<uint8_t> value;
    for (const mram_dwnp_info_tag* n = GetMramDwnInfo(); n != nullptr; n = n->next) {
        if (address >= n->start && uint64_t(address) < uint64_t(n->start) + n->bytes) {
            value = n->data[address - n->start];
        }
    }
    return value;
}

}  // namespace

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
    const uint8_t newDualSelect = ListByte(kDualSelect).value_or(dualSelect);
    const std::optional<uint8_t> newBank = ListByte(newDualSelect != 0 ? kBankSelDual : kBankSelSingle);
    if (newBank && *newBank != bank) {
        s_bBankSelChange = 1;
    }
    return qmx::kOk;
}

uint32_t GetBankSelChangeState() { return s_bBankSelChange; }
void ClrBankmdBankselChaneFlg() { s_bBankSelChange = 0; }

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
    if ((startup & 0x100) != 0) {
        // The companion register reads only with the start-up bit cleared,
        // which the register protection guards.
        const uint32_t protect = GetSecrityAccessRegAddr(kProtect);
        uint32_t saved = 0;
        if (uint32_t r = GetMcuSfrValue(protect, kWord, &saved)) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(protect, kWord, 0xA500 | ((saved | 0x1B) & 0xFF))) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(startupAddress, kWord, 0x0000)) {
            return r;
        }
        if (uint32_t r = GetMcuSfrValue(kStartupCompanion, kWord, &companion)) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(startupAddress, kWord, 0x0100)) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(protect, kWord, 0xA500 | (saved & 0xFF))) {
            return r;
        }
    } else if (uint32_t r = GetMcuSfrValue(kStartupCompanion, kWord, &companion)) {
        return r;
    }
    McuModeSettings settings = GetMcuModeSettings();
    settings.endian = endian[0] != kErased ? 1 : 0;
    settings.endianReg = uint32_t(endian[3]) << 24 | endian[2] << 16 | endian[1] << 8 | endian[0];
    settings.bankMode = bank != kErased ? pmode::kDual : pmode::kLinear;
    settings.resetMode = ResetModeOfOptions(settings.bankMode, startup);
    SetMcuModeSettings(settings);
    return qmx::kOk;
}

UbcodeVerdict JudgeUbcode(const std::array<uint8_t, 16>& target, const std::array<uint8_t, 16>& code,
                          const std::array<uint8_t, 12>& changeRecord)
{
    // Each word's bytes arrive in the reverse order of the host's code.
    auto host = [&](uint32_t i) { return target[(i & ~3u) + 3 - (i & 3)]; };
    UbcodeVerdict v;
    for (uint32_t i = 0; i < 16; ++i) {
        v.differs = v.differs || host(i) != code[i];
    }
    if (!v.differs) {
        return v;
    }
    bool recordMatchesA = true;
    for (uint32_t i = 0; i < 8; ++i) {
        recordMatchesA = recordMatchesA && host(i) == changeRecord[i];
    }
    const bool noChangeAllowed = (changeRecord[8] | changeRecord[9] | changeRecord[10] | changeRecord[11]) == 0;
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
        if (uint32_t r = GetMcuSfrReg(kUbcodeWords[k], kLong, 1, &target[4 * k])) {
            return r;
        }
    }
    const UbcodeVerdict v = JudgeUbcode(target, code, changeRecord);
    *differs = v.differs ? 1 : 0;
    return v.result;
}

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

// This generation of devices reports no endian, bank-mode or bank-select
// change through these.
uint32_t GetEndianChangeFlg() { return 0; }
uint32_t GetBankModeChangeFlg() { return 0; }
uint32_t GetBankSelChangeFlg() { return 0; }
uint32_t GetIdcodeChange() { return s_bIdcodeChange; }
void SetIdcodeChange(uint32_t flag) { s_bIdcodeChange = flag; }
void SetDwnpDataIncludeTMArea(uint32_t flag) { s_bDwnpDataIncludeTMArea = flag; }
uint32_t GetDwnpDataIncludeTMArea() { return s_bDwnpDataIncludeTMArea; }

