#pragma once

#include <optional>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

// The windows a classic ZANT device keeps out of its memory operations.
constexpr u32 ZANT_SPECIAL_ICU = 0x1;  // the ICU area at the end of data flash, while ICU mode is on
constexpr u32 ZANT_SPECIAL_KPX = 0x2;  // the two reserved windows of KPX devices

struct ZantDeviceFacts {
    bool icuMode = false;
    u32 icuAreaSize = 0;                 // bytes; 0 when the device has none
    bool kpx = false;
    std::optional<Address> dataFlash;    // the first range of data flash 1, when the device has one
};

// The windows of the selected kinds that apply to the device.
std::vector<Address> ZantReservedWindows(u32 kinds, const ZantDeviceFacts& facts);

// The range a device checksum over `range` is taken on once the windows are
// left out: the first of what remains, none when nothing does.
std::optional<Address> ZantChecksumRange(const Address& range, const std::vector<Address>& windows);
