#include "memory/SfrReg.h"

#include <algorithm>

#include "mcu/McuRecords.h"
#include "memory/MemProt.h"

using namespace mcu;

namespace {

constexpr uint32_t kRamEnableGroup = 3;
constexpr uint32_t kModuleStopGroup = 4;

struct Saved {
    uint32_t value = 0;
    bool valid = false;
};
Saved s_saved[2];

}  // namespace

uint32_t GetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value)
{
    uint8_t b[4] = {};
    if (uint32_t r = GetMcuSfrReg(address, size, 1, b)) {
        return r;
    }
    *value = 0;
    for (uint32_t i = 0; i < AccessUnit(size); ++i) {
        *value = *value << 8 | b[i];
    }
    return 0;
}

uint32_t SetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value)
{
    const uint32_t unit = AccessUnit(size);
    uint8_t b[4];
    for (uint32_t i = 0; i < unit; ++i) {
        b[i] = uint8_t(value >> (8 * (unit - 1 - i)));
    }
    return SetMcuSfrReg(address, size, b);
}

uint32_t GetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out)
{
    return PROT_MCU_DUMP(1, &address, 1, &size, 1, &units, out, 0);
}

uint32_t SetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value)
{
    return PROT_MCU_FILL(0, address, size, 1, AccessUnit(size), value, nullptr, 0);
}

uint32_t SetRegRamEnable(uint32_t enable, const uint8_t* flags)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t ramCount = std::min(Le32(GetMcuAreaDataORV().data(), area::kRamCount), info::kMaxRegEntries);
    const uint32_t groups[2] = {kRamEnableGroup, kModuleStopGroup};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t g = groups[k];
        const uint32_t address = Le32(p, info::RegCell(info::kRegAddr, g, 0));
        const QMXENM_MACCESS_SIZE size = Le32(p, info::RegCell(info::kRegSize, g, 0));
        uint32_t value = 0;
        if (enable == 1) {
            uint32_t clear = 0, set = 0;
            for (uint32_t n = 0; n < ramCount; ++n) {
                if (flags[n] == 1) {
                    clear |= Le32(p, info::RegCell(info::kRegClear, g, n));
                    set |= Le32(p, info::RegCell(info::kRegSet, g, n));
                }
            }
            if (uint32_t r = GetMcuSfrValue(address, size, &s_saved[k].value)) {
                return r;
            }
            s_saved[k].valid = true;
            value = (s_saved[k].value & ~clear) | set;
        } else {
            if (!s_saved[k].valid) {
                continue;
            }
            value = s_saved[k].value;
        }
        if (uint32_t r = SetMcuSfrValue(address, size, value)) {
            return r;
        }
    }
    return 0;
}
