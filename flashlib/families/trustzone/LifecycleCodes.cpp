/*
 * Translates lifecycle states and levels to and from variant B codes by searching two small
 * tables, and splits DPL by protection level.
 */
#include "families/trustzone/LifecycleCodes.h"

#include <cstddef>

namespace {

struct CodePair {
    u8 number;
    u8 code;
};

constexpr CodePair STATE_CODES_B[] = {{DLM_CM, 0x7F},      {DLM_DPL, 0x32},     {DLM_LCK_BOOT, 0x05},
                                      {DLM_RMA_REQ, 0x28}, {DLM_RMA_ACK, 0x17}, {DLM_RMA_RET, 0x23}};
// 0x05 is LEVEL_1 here but DLM_LCK_BOOT in the state table, so a code must be looked up in the
// table of its own kind.
constexpr CodePair LEVEL_CODES_B[] = {{LEVEL_2, 0xA5}, {LEVEL_1, 0x05}, {LEVEL_0, 0x00}};

template <std::size_t N>
u8 ToCode(const CodePair (&table)[N], u8 number)
{
    for (const CodePair& p : table)
        if (p.number == number) return p.code;
    return number;
}

template <std::size_t N>
u8 FromCode(const CodePair (&table)[N], u8 code)
{
    for (const CodePair& p : table)
        if (p.code == code) return p.number;
    // StateFromDeviceB(0x02) finds no entry and gives 2, DLM_SSD.
    return code;
}

}  // namespace

namespace LifecycleCode {

u8 StateToDeviceB(u8 state) { return ToCode(STATE_CODES_B, state); }
u8 StateFromDeviceB(u8 code) { return FromCode(STATE_CODES_B, code); }
u8 LevelToDeviceB(u8 level) { return ToCode(LEVEL_CODES_B, level); }
u8 LevelFromDeviceB(u8 code) { return FromCode(LEVEL_CODES_B, code); }

// Both arguments are library numbers, so device codes must be translated first. DLM_DPL with
// LEVEL_1 gives DLM_OEM_PL1.
u8 ResolveDPL(u8 state, u8 protectionLevel)
{
    if (state != DLM_DPL) return state;
    switch (protectionLevel) {
    case LEVEL_2: return DLM_OEM_PL2;
    case LEVEL_1: return DLM_OEM_PL1;
    case LEVEL_0: return DLM_OEM_PL0;
    default: return state;
    }
}

}  // namespace LifecycleCode
