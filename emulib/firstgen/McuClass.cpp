/*
 * Derives the MCU definition and firmware control records from the class byte and four feature
 * words of the MCU information record. Read extracts these inputs, and the two OfClass functions
 * compute a complete record from them without touching shared state. SetMcuDefData and
 * SetFwCtrlData fetch the current records, run the derivation and store the result. Neither
 * derivation reads the other's record, but both need the information record to be filled in first.
 */
#include "firstgen/McuClass.h"

#include "base/FirstGenServices.h"

namespace firstgen {

namespace {

using mcu::Le32;

// The feature words of the MCU information record.
struct Features {
    // Each number is a byte position: w32 lies at kCaps and the others follow in steps of 4, so
    // w44 is at kCaps + 12.
    uint32_t w32, w36, w40, w44;
    uint32_t cls;
    uint32_t Bit(uint32_t word, uint32_t bit) const { return (word >> bit) & 1; }
    // Two bits starting at `low`, so the result is 0 to 3: a w32 of 0x00600000 gives flash variant
    // 3.
    uint32_t Field(uint32_t word, uint32_t low) const { return (word >> low) & 3; }
    uint32_t FlashVariant() const { return Field(w32, 21); }     // F32.21-22
    uint32_t ClassVariant() const { return Field(w44, 26); }     // F44.26-27
    uint32_t TraceVariant() const { return Field(w44, 29); }     // F44.29-30
};

Features Read(const mcu::InfoRecord& info)
{
    const uint8_t* p = info.data();
    // The values fill Features by position, so this order must follow the order of its members.
    return {Le32(p, mcu::info::kCaps), Le32(p, mcu::info::kCaps + 4), Le32(p, mcu::info::kCaps + 8),
            Le32(p, mcu::info::kCaps + 12), p[mcu::info::kSeries]};
}

constexpr uint32_t kNoLimit = 0xFFFFFFFF;

}  // namespace

mcu::McuDefRecord McuDefOfClass(const mcu::InfoRecord& info, const mcu::McuDefRecord& previous)
{
    const Features f = Read(info);
    if (f.cls > 4) {
        return previous;
    }
    mcu::McuDefRecord d{};
    d[0] = kNoLimit;
    switch (f.cls) {
    case 0:
        // Field 1 takes the address that the flash register lists use for FENTRYR: 0x7FFFB2 here,
        // 0x7FFFB0 for flash variant 3 of classes 2 and 3, and 0x7FE084 for class 4 and class 2 of
        // variant 1.
        d[1] = 0x7FFFB2, d[2] = 1, d[3] = 0x7FC454;
        break;
    case 1:
        d[1] = 0x7FFFB2, d[2] = 0x40, d[3] = 0x7FC454, d[7] = 4, d[8] = 4;
        break;
    case 2:
        if (f.ClassVariant() == 1) {
            d[1] = 0x7FE084, d[4] = 0x120050, d[5] = 0x1200AF, d[6] = 1, d[7] = 4, d[8] = 4, d[9] = 0x120040;
            d[10] = 0x40, d[11] = 0x70, d[12] = 0x120064, d[13] = 0x12006C, d[14] = 0x120048, d[15] = 0x120060;
            d[18] = 0x64, d[19] = 0x6C, d[20] = 0x50, d[21] = 0x5F, d[22] = 0x60, d[23] = 0xA0, d[24] = 0x90;
            d[25] = 0xFFFC0000;
        } else {
            d[1] = 0x7FFFB2, d[3] = 0x7FC454, d[7] = 4, d[8] = 4;
            if (f.FlashVariant() == 1) {
                d[2] = 8, d[26] = 0x7FFFB6;
            } else if (f.FlashVariant() == 3) {
                // Replaces the address set for the whole branch above, so it has to come after it.
                d[1] = 0x7FFFB0, d[2] = 0, d[26] = 0x7FFFB8;
            } else {
                d[2] = 0x10;
            }
        }
        break;
    case 3:
        d[3] = 0x7FC454, d[7] = 2, d[8] = 2;
        if (f.FlashVariant() == 3) {
            d[1] = 0x7FFFB0, d[26] = 0x7FFFB8;
        } else {
            d[1] = 0x7FFFB2, d[2] = 8, d[26] = 0x7FFFB6;
        }
        break;
    case 4:
        if (f.FlashVariant() == 2) {
            d[1] = 0x7FE084, d[4] = 0xFE7F5D00, d[5] = 0xFE7F5D7F, d[6] = 3, d[9] = 0xFE7F5D00, d[11] = 0x80;
            d[12] = 0xFE7F5D00, d[13] = 0xFE7F5D08, d[14] = 0xFE7F5D48, d[15] = 0xFE7F5D10, d[17] = 0x4F;
            d[19] = 8, d[22] = 0x10, d[23] = 0x64;
        } else {
            d[1] = 0x7FE084, d[3] = 0x7FE054, d[4] = 0x120050, d[5] = f.Bit(f.w40, 31) ? 0x12007F : 0x12006F;
            d[6] = 3, d[9] = 0x120040, d[10] = 0x40, d[11] = 0x40, d[12] = 0x120064, d[13] = 0x12006C;
            d[14] = 0x120048, d[15] = 0x120060, d[18] = 0x64, d[19] = 0x6C, d[22] = 0x60;
        }
        // Common to both flash variants of class 4, as is the choice on bit 28 below.
        d[7] = 4, d[8] = 4, d[20] = 0x50, d[21] = 0x5F;
        // With bit 28 set, field 16 is 0x30 whatever the flash variant, and the class variant
        // picks field 25. With it clear, fields 24 and 25 stay 0 and the flash variant decides
        // field 16.
        if (f.Bit(f.w32, 28)) {
            d[16] = 0x30, d[24] = 0x20, d[25] = f.ClassVariant() == 2 ? 0xFFE00000 : 0xFFF00000;
        } else {
            d[16] = f.FlashVariant() == 2 ? 0x20 : 0;
        }
        break;
    }
    return d;
}

mcu::FwCtrlRecord FwCtrlOfClass(const mcu::InfoRecord& info, const mcu::FwCtrlRecord& previous)
{
    const Features f = Read(info);
    if (f.cls > 4) {
        return previous;
    }
    mcu::FwCtrlRecord c{};
    // Class 0 has no case here and gets a record of zeros.
    switch (f.cls) {
    case 1:
        for (uint32_t i : {0, 1, 2, 3, 6, 12, 13, 15, 16}) {
            c[i] = 1;
        }
        break;
    case 2:
        if (f.ClassVariant() == 1) {
            c[0] = 2, c[2] = 2, c[3] = 1, c[4] = 1, c[5] = 3, c[6] = 1, c[13] = 1, c[19] = 1;
            c[21] = f.Bit(f.w32, 29), c[22] = f.Bit(f.w32, 28);
            if (f.TraceVariant() == 1) {
                c[8] = 1, c[12] = 2;
            } else {
                // Without the trace variant the trace fields stay as the
                // previous MCU set them.
                for (uint32_t i : {8, 9, 10, 11, 12, 17, 18}) {
                    c[i] = previous[i];
                }
            }
        } else {
            c[0] = 1, c[1] = 1, c[2] = 1, c[3] = 1, c[6] = 1, c[7] = 1, c[12] = 2, c[13] = 1, c[15] = 1, c[16] = 1;
            if (f.FlashVariant() == 1) {
                c[5] = 2;
            } else if (f.FlashVariant() == 3) {
                // Takes back three of the ones set just above, so the order matters. Flash
                // variants 0 and 2 match neither test and leave field 5 at 0.
                c[5] = 5, c[1] = 0, c[15] = 0, c[16] = 0;
            }
        }
        break;
    case 3:
        c[0] = 1, c[2] = 1, c[3] = 1, c[5] = f.FlashVariant() == 3 ? 5 : 1, c[6] = 1, c[7] = 1, c[12] = 2;
        // Bit 27 sets the two fields as a pair: 1 and 0 when set, 2 and 2 when clear. Class 4
        // differs only in the clear case, with 2 and 1.
        c[13] = f.Bit(f.w36, 27) ? 1 : 2, c[14] = f.Bit(f.w36, 27) ? 0 : 2;
        break;
    case 4:
        c[0] = 2, c[1] = f.FlashVariant() == 2 ? 0 : 1, c[19] = f.FlashVariant() == 2 ? 1 : 0;
        for (uint32_t i : {3, 4, 6, 9, 10, 11, 12, 15, 16, 17, 18}) {
            c[i] = 1;
        }
        c[2] = 2, c[5] = 3;
        c[20] = f.Bit(f.w32, 31), c[21] = f.Bit(f.w32, 29), c[22] = f.Bit(f.w32, 28), c[23] = f.Bit(f.w36, 30);
        c[13] = f.Bit(f.w36, 27) ? 1 : 2, c[14] = f.Bit(f.w36, 27) ? 0 : 1;
        break;
    }
    return c;
}

// The new record is complete before it is stored, so a class above 4 stores the current contents
// again.
void SetMcuDefData() { SetKeptMcuDefData(McuDefOfClass(GetMcuInfoDataORV(), GetMcuDefData())); }
void SetFwCtrlData() { SetKeptFwCtrlData(FwCtrlOfClass(GetMcuInfoDataORV(), GetFwCtrlData())); }

}  // namespace firstgen
