#pragma once

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;
class MemoryInfo;

// What one write or verify of the framed-protocol engine does, in order:
// erase, write, verify the memory, then the option steps.
struct PYKWritePlan {
    AddressRange erase;
    AddressRange write;
    AddressRange verify;
    bool writeOptions = false;
    bool readBackOptions = false;  // read the options back and compare them
    bool compareAll = false;
    bool fromConfig = false;       // the options come from the image's configuration block
    bool disableSerial = false;    // turn serial programming off, last

    bool IsEmpty() const
    {
        return erase.IsEmpty() && write.IsEmpty() && verify.IsEmpty() && !writeOptions && !readBackOptions &&
               !disableSerial;
    }
};

// The plan of an area write or verify; 0 or the refusal, recorded.
u32 PlanPYKWriteAndVerify(const MemoryInfo& memory, u32 deviceType, const HexBuffer& image, u32 area, bool write,
                          bool verify, u32 options, PYKWritePlan* plan);
// The plan of a range write or verify; 0 or the refusal, recorded.
u32 PlanPYKRangeWriteAndVerify(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& range,
                               bool write, bool verify, u32 options, PYKWritePlan* plan);
