/*
 * Maps boundary values between device and image option, with one field layout per rule. Overwrite
 * and ToDevice mirror each other, so a change to a rule's layout has to be made in both.
 */
#include "families/trustzone/TzBoundary.h"

#include <algorithm>

#include "api/core/Result.h"

namespace TzBoundary {

void Overwrite(Rule rule, const u16* b, u32* o)
{
    switch (rule) {
    case CUMULATIVE:
        o[0] = b[0];
        // The option holds a width here: b0 = 10 and b1 = 30 give o1 = 20, and ToDevice adds them
        // back to 30.
        o[1] = u32{b[1]} - u32{b[0]};
        o[2] = b[2];
        o[3] = b[3];
        o[4] = u32{b[4]} - u32{b[3]};
        break;
    case SPLIT_WITH_SIP: o[3] = b[4]; [[fallthrough]];
    case SPLIT:
        o[0] = b[1];
        o[2] = b[2];
        break;
    case NON_SECURE_ONLY: o[0] = b[1]; break;
    }
}

void Convert(Rule rule, const u16* device, u32* option)
{
    std::fill(option, option + COUNT, 0u);
    Overwrite(rule, device, option);
}

u32 ToDevice(Rule rule, const u32* o, u16* device)
{
    u64 b[COUNT] = {};
    switch (rule) {
    case CUMULATIVE:
        b[0] = o[0];
        // The sum is taken in 64 bits, because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass
        // the range check below.
        b[1] = u64{o[0]} + o[1];
        b[2] = o[2];
        b[3] = o[3];
        b[4] = u64{o[3]} + o[4];
        break;
    case SPLIT_WITH_SIP: b[4] = o[3]; [[fallthrough]];
    case SPLIT:
        b[1] = o[0];
        b[2] = o[2];
        break;
    case NON_SECURE_ONLY: b[1] = o[0]; break;
    }
    for (u64 value : b)
        if (value > 0xFFFF) return SetResult(qvlerr::OPTION_FORMAT);
    for (u32 i = 0; i < COUNT; ++i) device[i] = static_cast<u16>(b[i]);
    return 0;
}

}  // namespace TzBoundary
