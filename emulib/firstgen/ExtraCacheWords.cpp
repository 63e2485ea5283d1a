#include "base/FirstGenFlashServices.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/ExtraCache.h"

// The option words that the first version's classes keep in the extra
// area: the endian and bank-mode bits of the MDE word and the start-up bank
// bits of the bank-select word, checked and set in the extra-area cache.
namespace firstgen {

namespace {

using namespace mcu;

constexpr uint32_t kMdeOffset = 18, kBankSelOffset = 24, kBaseOffset = 10;
constexpr uint8_t kLowBits = 0x07, kBankModeBits = 0x70;
constexpr uint32_t kErrBankModeTm = 0x01020024, kErrBankSelTm = 0x01020025;
constexpr uint32_t kBankModeDual = 1;

// The cache offset of the low byte of the word at a definition offset, when
// the whole word lies in the area.
bool LowByteOffset(uint32_t definitionField, uint8_t byteOrder, uint32_t* offset)
{
    const McuDefRecord& d = GetMcuDefData();
    const uint64_t o = uint64_t(d[definitionField]) - d[kBaseOffset];
    if (d[definitionField] < d[kBaseOffset] || o + 4 > GetExtraLayout().size) {
        return false;
    }
    *offset = uint32_t(o) + (byteOrder == 1 ? 3 : 0);
    return true;
}

// Whether the bits of mask at offset differ from bits; with set they are written.
bool Differs(uint32_t offset, uint8_t mask, uint8_t bits, bool set)
{
    uint8_t* b = GetExtraCacheAddr(offset);
    if (b == nullptr || (*b & mask) == (bits & mask)) {
        return false;
    }
    if (set) {
        *b = uint8_t((*b & ~mask) | (bits & mask));
    }
    return true;
}

bool DualBank() { return GetFwCtrlData()[fw::kDualBank] != 0; }

}  // namespace

int32_t CheckExtraCacheMdeEndian(uint8_t byteOrder)
{
    uint32_t at = 0;
    if (!LowByteOffset(kMdeOffset, byteOrder, &at)) {
        return 0;
    }
    if (!Differs(at, kLowBits, byteOrder == 1 ? 0x00 : kLowBits, true)) {
        return 0;
    }
    FlagExtraLine(at);
    return 1;
}

uint32_t CheckExtraCacheMdeBankmd(int32_t* changed, int32_t check)
{
    *changed = 0;
    uint32_t at = 0;
    if (!DualBank() || !LowByteOffset(kMdeOffset, uint8_t(GetEndianDataORV()), &at)) {
        return 0;
    }
    const uint8_t bits = GetBankModeDataORV() == kBankModeDual ? 0x00 : kBankModeBits;
    if (!Differs(at, kBankModeBits, bits, true)) {
        return 0;
    }
    if (GetTMEnable() == 1) {
        return check != 0 ? kErrBankModeTm : 0;
    }
    FlagExtraLine(at);
    *changed = 1;
    return 0;
}

uint32_t CheckExtraCacheBanksel(uint8_t startupBank, int32_t* changed, int32_t* unchanged, int32_t check)
{
    *changed = 0;
    *unchanged = 0;
    uint32_t at = 0;
    if (!DualBank() || GetBankModeDataORV() == 0 || startupBank > 1 ||
        !LowByteOffset(kBankSelOffset, uint8_t(GetEndianDataORV()), &at)) {
        return 0;
    }
    const bool apply = check == 1;
    if (!Differs(at, kLowBits, startupBank == 0 ? kLowBits : 0x00, apply)) {
        return 0;
    }
    const uint32_t w44 = Le32(GetMcuInfoDataORV().data(), info::kCaps + 12);
    if (GetTMEnable() == 1 && GetTMEnableDual() != 1) {
        if (apply) {
            return kErrBankSelTm;
        }
        if ((w44 >> 26 & 3) == 0) {
            *unchanged = 1;
        } else {
            *changed = 1;
        }
    } else {
        *changed = 1;
    }
    FlagExtraLine(at);
    return 0;
}

}  // namespace firstgen
