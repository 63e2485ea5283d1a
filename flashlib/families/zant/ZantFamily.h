#pragma once

#include <vector>

#include "api/core/Types.h"

// What sets the Drov and ZANT Gen2 families apart. Their command layer,
// tasks and engine are one code base that reads these tables.
struct ZantFamily {
    const char* productName;
    // The read request of ReadData: a data frame of the read command with
    // nine zero bytes, or of this command with one zero byte (0: none).
    u8 readRequestCommand;
    bool hasSvr;
    // Area kinds 0x70 and 0x80: records left out, else the table is refused.
    bool skipsReservedKinds;
    // Connection-data kinds checked after the rate change, in order.
    std::vector<u32> rateIdKinds;
    // Interface type 3: the highest rate is the peripheral clock / this.
    u32 fastRateDivisor;
    // The protocol code for a device type code, 0 for a device not supported.
    u32 (*protocolCode)(u8 deviceTypeCode);
    // A device group whose configuration and security heads are always
    // written last, whatever the number of ranges.
    bool (*alwaysSplitsHeads)(const std::vector<u8>& deviceCode);
};

extern const ZantFamily ZANT_DROV;
extern const ZantFamily ZANT_GEN2;

// ZANT Gen2 device groups, by the one-byte device code.
bool IsZantT3QX(const std::vector<u8>& deviceCode);
bool IsZantW7KX(const std::vector<u8>& deviceCode);
