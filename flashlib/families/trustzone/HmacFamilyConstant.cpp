/*
 * Reads an environment variable as hexadecimal text, high digit first, and gives up with an empty
 * vector at the first thing that does not fit.
 */
#include "families/trustzone/HmacFamilyConstant.h"

#include <cstdlib>
#include <cstring>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<u8> HmacFamilyConstant()
{
    const char* text = std::getenv(HMAC_FAMILY_CONSTANT_SETTING);
    // The exact length lets the loop index text[0] to text[63] without further bounds checks.
    if (text == nullptr || std::strlen(text) != 2 * HMAC_FAMILY_CONSTANT_SIZE) return {};
    std::vector<u8> bytes(HMAC_FAMILY_CONSTANT_SIZE);
    for (u32 i = 0; i < HMAC_FAMILY_CONSTANT_SIZE; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        bytes[i] = static_cast<u8>(high * 16 + low);
    }
    return bytes;
}
