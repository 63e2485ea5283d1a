/*
 * Builds the memory map of a device from its map type. Start addresses and units are fixed per
 * type, while the ends of code and data flash are read from the device. Each builder adds its
 * areas through AreaBuilder, which notes an impossible end and carries on; Finish then turns that
 * note into an error. Areas are added to the caller's object as they are found, so after a failure
 * it may hold part of a map and should be discarded.
 */
#include "families/swd/SwdAreaMap.h"

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"

namespace {

struct AreaBuilder {
    // The builder is created by aggregate initialization from memory and protocolCode, so these
    // two members must stay first and in this order.
    MemoryInfo& memory;
    u32 protocolCode;

    void Add(u32 type, u32 start, u32 size, u32 writeUnit, u32 eraseUnit, u32 checksumUnit = 0)
    {
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, protocolCode);
        area.start = start;
        area.size = size;
        area.writeUnit = writeUnit;
        area.eraseUnit = eraseUnit;
        area.checksumUnit = checksumUnit;
        area.readUnit = 1;
        area.attribute = 0;
        memory.AddArea(area);
    }
    // An area that ends at a last address the device reported.
    void AddUpTo(u32 type, u32 start, u32 last, u32 writeUnit, u32 eraseUnit, u32 checksumUnit = 0)
    {
        // The length is computed in 64 bits because a start of 0 with a last address of 0xFFFFFFFF
        // gives 0x100000000, which would wrap to 0 in a u32. A last address below the start is
        // caught first, before the subtraction could go negative.
        if (last < start || u64{last} - start + 1 > 0xFFFFFFFFu) {
            malformed = true;
            return;
        }
        // The reported address is inclusive, hence the 1: a start of 0 and a last address of
        // 0x3FFFF give a size of 0x40000.
        Add(type, start, last - start + 1, writeUnit, eraseUnit, checksumUnit);
    }
    u32 Finish() const
    {
        if (malformed) return SetResult(qvlerr::UNRECOGNIZED_RESPONSE, "The device reported an invalid memory size");
        return SetResult(0);
    }
    bool malformed = false;
};

u32 BuildFerro(u32 mapType, const SwdWordReader& read, AreaBuilder& b)
{
    const bool c = mapType == 1;
    u32 codeEnd = 0;
    u32 result = read(c ? 0x01011098 : 0x01011058, &codeEnd);
    if (result != 0) return result;
    b.AddUpTo(AREA_CODE_FLASH_1, 0, codeEnd, 0x80, 0x800);
    // Map type 4 gets no data flash area, and its end address is not even read.
    if (mapType != 4) {
        u32 dataEnd = 0;
        result = read(c ? 0x0101109C : 0x0101105C, &dataEnd);
        if (result != 0) return result;
        b.AddUpTo(AREA_DATA_FLASH_1, 0x40100000, dataEnd, 4, mapType == 3 ? 0x100 : 0x400);
    }
    b.Add(AREA_CONFIG, c ? 0x01010008 : 0x01010010, c ? 0x2C : 0x24, 4, 0);
    return b.Finish();
}

u32 BuildKilnF(const SwdWordReader& read, AreaBuilder& b)
{
    u32 codeEnd = 0;
    u32 dataEnd = 0;
    u32 result = read(0x010080A0, &codeEnd);
    if (result == 0) result = read(0x0100800C, &dataEnd);
    if (result != 0) return result;
    // The first 0x10000 bytes of code flash erase in blocks of 0x2000 and the rest in blocks of
    // 0x8000, so the same area type is added twice. A reported end below 0x10000 makes the second
    // part malformed.
    b.Add(AREA_CODE_FLASH_1, 0, 0x10000, 0x80, 0x2000);
    b.AddUpTo(AREA_CODE_FLASH_1, 0x10000, codeEnd, 0x80, 0x8000);
    b.AddUpTo(AREA_DATA_FLASH_1, 0x40100000, dataEnd, 4, 0x40);
    b.Add(AREA_CONFIG, 0x0100A100, 0x80, 0x10, 0);
    return b.Finish();
}

u32 BuildComet(const SwdWordReader& read, const SwdBankModeReader& bankMode, AreaBuilder& b)
{
    u32 word = 0;
    u32 dataEnd = 0;
    u32 result = read(0x010080A0, &word);
    if (result == 0) result = read(0x0100800C, &dataEnd);
    if (result != 0) return result;
    // An inclusive end address is odd, which leaves bit 0 of the word free as a marker. Setting it
    // restores the end: 0x000FFFFE becomes 0x000FFFFF. Only a word with the bit clear leads to the
    // bank mode being read; with the bit set the flash is treated as one bank.
    const u32 codeEnd = word | 1;
    bool dualBank = false;
    if ((word & 1) == 0) {
        result = bankMode(&dualBank);
        if (result != 0) return result;
    }
    if (dualBank) {
        // Halving the odd end gives the inclusive end of the first bank: 0xFFFFF becomes 0x7FFFF.
        // The second bank repeats the layout 0x200000 higher, so its larger blocks run from
        // 0x210000 to 0x27FFFF.
        const u32 half = codeEnd >> 1;
        b.Add(AREA_CODE_FLASH_1, 0, 0x10000, 0x80, 0x2000, 0x8000);
        b.AddUpTo(AREA_CODE_FLASH_1, 0x10000, half, 0x80, 0x8000, 0x8000);
        b.Add(AREA_CODE_FLASH_2, 0x200000, 0x10000, 0x80, 0x2000, 0x8000);
        b.AddUpTo(AREA_CODE_FLASH_2, 0x210000, half + 0x200000, 0x80, 0x8000, 0x8000);
    } else {
        b.Add(AREA_CODE_FLASH_1, 0, 0x10000, 0x80, 0x2000, 0x8000);
        b.AddUpTo(AREA_CODE_FLASH_1, 0x10000, codeEnd, 0x80, 0x8000, 0x8000);
    }
    b.AddUpTo(AREA_DATA_FLASH_1, 0x08000000, dataEnd, 4, 0x40, 0x400);
    b.Add(AREA_CONFIG, 0x0100A100, 0x200, 0x10, 0, 0x100);
    return b.Finish();
}

}  // namespace

u32 BuildSwdMemoryAreas(u32 mapType, u32 protocolCode, const SwdWordReader& read, const SwdBankModeReader& bankMode,
                        MemoryInfo& memory)
{
    AreaBuilder builder{memory, protocolCode};
    switch (mapType) {
    case 1:
    case 2:
    case 3:
    case 4: return BuildFerro(mapType, read, builder);
    case 5: return BuildKilnF(read, builder);
    case 6: return BuildComet(read, bankMode, builder);
    default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
}
