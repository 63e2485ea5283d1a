/*
 * Builds the memory maps of PYK devices from what the device reported. The framed map starts from
 * inclusive end addresses and the units of the device kind, the low-power map from sizes that also
 * serve as write and erase units. Both get their entries from Area, as does the configuration
 * block, which is returned as a single entry for the caller to add.
 */
#include "families/pyk/PYKAreas.h"

#include "api/core/ApiConstants.h"
#include "families/pyk/UtilityPYK.h"

namespace {

tag_QVL_MemoryAreaInfo Area(u32 type, u32 protocolCode, u32 start, u32 size, u32 write, u32 erase, u32 sum)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, protocolCode);
    a.start = start;
    a.size = size;
    a.writeUnit = write;
    a.eraseUnit = erase;
    a.checksumUnit = sum;
    a.readUnit = 0;
    a.attribute = 0;
    return a;
}

}  // namespace

MemoryInfo PYKFramedAreas(u32 protocolNumber, const MemoryInfo& described, const PYKDeviceKind& kind,
                          u32 codeFlashEnd, u32 dataFlashEnd)
{
    const bool common = protocolNumber == UtilityPYK::DEVICE_TYPE_COMMON;
    // Outside the auto-detecting number the described areas are dropped even if no code flash was
    // reported.
    MemoryInfo memory = common ? described : MemoryInfo{};
    // An area of size 0 would span the whole address space in range lists.
    if (!common && codeFlashEnd != 0) {
        // The end address is inclusive: 0xFFFF gives an area of 0x10000 bytes.
        memory.AddArea(Area(AREA_CODE_FLASH_1, kind.protocolCode, 0, codeFlashEnd + 1, kind.writeUnit,
                            kind.eraseUnit, kind.writeUnit));
    }
    if (dataFlashEnd != 0) {
        // Data flash is erased by the write unit, not by the kind's erase unit. An end of 0xF1FFF
        // gives 0x1000 bytes; an end other than 0 has to reach the start address for the unsigned
        // size to hold.
        const u32 unit = kind.writeUnit;
        memory.AddArea(Area(AREA_DATA_FLASH_1, kind.protocolCode, PYK_DATA_FLASH_START,
                            dataFlashEnd + 1 - PYK_DATA_FLASH_START, unit, unit, unit));
    }
    return memory;
}

MemoryInfo PYKLowPowerAreas(u32 protocolNumber, u32 codeFlashSize, u32 dataFlashSize)
{
    constexpr u32 code = UtilityPYK::PROTOCOL_LOW_POWER;
    MemoryInfo memory;
    if (protocolNumber != UtilityPYK::DEVICE_TYPE_COMMON && codeFlashSize != 0) {
        memory.AddArea(Area(AREA_CODE_FLASH_1, code, 0, codeFlashSize, codeFlashSize, codeFlashSize, 0));
    }
    if (dataFlashSize != 0) {
        memory.AddArea(Area(AREA_DATA_FLASH_1, code, PYK_LP_DATA_FLASH_START, dataFlashSize, dataFlashSize,
                            dataFlashSize, 0));
    }
    return memory;
}

tag_QVL_MemoryAreaInfo PYKConfigArea(u32 protocolCode)
{
    tag_QVL_MemoryAreaInfo a = Area(AREA_INTERNAL, protocolCode, PYK_CONFIG_START, PYK_CONFIG_SIZE, 0, 0, 0);
    a.readUnit = 1;
    a.attribute = AREA_ATTR_INTERNAL;
    return a;
}
