/*
 * Holds the table of known PYK device codes and the arithmetic for erase blocks and waits.
 * Connected sessions are classified by their stored device code, while GetDeviceKind looks up raw
 * code bytes and gives the units and wait numerator that go with them.
 */
#include "families/pyk/UtilityPYK.h"

#include <cmath>

#include "api/DeviceInfo.h"

namespace {

constexpr PYKDeviceKind DEVICE_KINDS[] = {
    {0x06, UtilityPYK::PROTOCOL_TYPE_A, 1024, 1024, 136},
    {0x0A, UtilityPYK::PROTOCOL_TYPE_C, 256, 2048, 160},
    {0x0B, UtilityPYK::PROTOCOL_TYPE_D, 1024, 1024, 160},
    {0x0C, UtilityPYK::PROTOCOL_TYPE_D, 1024, 2048, 160},
    {0x0D, UtilityPYK::PROTOCOL_TYPE_C_BTBLS, 256, 2048, 160},
};
constexpr u8 CODE_FIRST = 0x10;
constexpr u8 CODE_SECOND = 0x00;

bool CodeIs(const FlashSession& session, u8 a, u8 b)
{
    const std::vector<u8>& code = session.device->deviceCode;
    // CompareDeviceCode reads three bytes unchecked, so shorter codes must stop here.
    if (code.size() < 3) return false;
    return UtilityPYK::CompareDeviceCode(code.data(), CODE_FIRST, CODE_SECOND, a) ||
           UtilityPYK::CompareDeviceCode(code.data(), CODE_FIRST, CODE_SECOND, b);
}

}  // namespace

bool UtilityPYK::CompareDeviceCode(const u8* code, u8 a, u8 b, u8 c)
{
    return code[0] == a && code[1] == b && code[2] == c;
}

bool UtilityPYK::IsPYKProtC(const FlashSession& session)
{
    return CodeIs(session, 0x0A, 0x0D);
}

bool UtilityPYK::IsPYKProtD(const FlashSession& session)
{
    return CodeIs(session, 0x0B, 0x0C);
}

std::optional<PYKDeviceKind> UtilityPYK::GetDeviceKind(const u8* code)
{
    for (const PYKDeviceKind& kind : DEVICE_KINDS)
        if (CompareDeviceCode(code, CODE_FIRST, CODE_SECOND, kind.code)) return kind;
    return std::nullopt;
}

void UtilityPYK::GetEraseAddress(u32 start, u32 end, u32 unit, std::vector<PYKEraseBlock>& blocks)
{
    if (unit == 0) return;
    // The 64-bit counter can pass 0xFFFFFFFF and end the loop. From 0 to 0xFFF with a unit of
    // 2048, it yields 0 and 0x800.
    for (u64 address = start; address < end; address += unit) blocks.push_back({static_cast<u32>(address), unit});
}

u32 UtilityPYK::Wait(u32 numerator, u32 mhz)
{
    // Rounds to the nearest whole number: 160 / 24 is 6.67, plus 0.5 is 7.17, giving 7.
    return static_cast<u32>(std::trunc(static_cast<double>(numerator) / (mhz == 0 ? 1 : mhz) + 0.5));
}

u32 UtilityPYK::FrequencyMHz(const DeviceInfo& device)
{
    // Clocks below 1 MHz yield 0, which Wait treats as 1.
    return device.systemClock / 1000000;
}
