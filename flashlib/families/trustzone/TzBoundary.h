#pragma once

#include "api/core/Types.h"

// Conversion between the device's five 16-bit boundary values b0..b4 and
// the five 32-bit words o0..o4 of the image's boundary option. Each rule is
// the layout of one kind of device.
namespace TzBoundary {

constexpr u32 COUNT = 5;

enum Rule : u8 {
    CUMULATIVE,       // variant A in general: the option holds the widths of regions 2 and 5
    SPLIT,            // variant A, protocol codes 42 and 44, without SiP flash
    SPLIT_WITH_SIP,   // the same with SiP flash; also every protect-zone device
    NON_SECURE_ONLY   // variant B: only b1
};

// Device to option; words the rule does not cover are left as they are.
void Overwrite(Rule rule, const u16* device, u32* option);
// Device to option with every word cleared first.
void Convert(Rule rule, const u16* device, u32* option);
// Option to device. Words or sums that do not fit 16 bits are refused with
// 0xE3000103 and nothing is changed: a cut-down boundary would move a
// security border.
u32 ToDevice(Rule rule, const u32* option, u16* device);

}  // namespace TzBoundary
