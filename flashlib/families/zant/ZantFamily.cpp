/*
 * Defines the two family tables and the device code tests they point to, so the shared tasks
 * branch on table entries and not on family names.
 */
#include "families/zant/ZantFamily.h"

#include "api/core/ApiConstants.h"

namespace {

u32 DrovProtocol(u8 code)
{
    return code == 1 ? DEVICE_PROTOCOL_DROV : 0;
}

u32 Gen2Protocol(u8 code)
{
    if (code == 1 || code == 2) return DEVICE_PROTOCOL_ZANT_GEN2_T3QX;
    if (code == 3 || code == 4) return DEVICE_PROTOCOL_ZANT_GEN2_W7KX;
    // Codes outside 1 to 4, such as 5, end up here.
    return DEVICE_PROTOCOL_ZANT_GEN2_OTHER;
}

bool Never(const std::vector<u8>&)
{
    return false;
}

bool OneByteIn(const std::vector<u8>& code, u8 low, u8 high)
{
    // The size test comes first, so an empty code is never indexed.
    return code.size() == 1 && code[0] >= low && code[0] <= high;
}

}  // namespace

bool IsZantT3QX(const std::vector<u8>& deviceCode)
{
    return OneByteIn(deviceCode, 1, 2);
}

bool IsZantW7KX(const std::vector<u8>& deviceCode)
{
    return OneByteIn(deviceCode, 3, 4);
}

// Values are matched by position and must follow the field order of ZantFamily.
const ZantFamily ZANT_DROV = {"Drov", 0, false, false, {10, 20, 21, 22, 12, 13}, 8, DrovProtocol, Never};
const ZantFamily ZANT_GEN2 = {"ZANT", 0x63, true, true, {10, 20, 21, 22, 12, 13, 14}, 6, Gen2Protocol, IsZantT3QX};
