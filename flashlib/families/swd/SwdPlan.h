#pragma once

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;
class MemoryInfo;

// What one write or verify of the SWD engine does, in task order: the erase,
// write and verify ranges of the internal memory and of the external memory.
struct SwdWritePlan {
    AddressRange erase;
    AddressRange eraseExternal;
    AddressRange write;
    AddressRange writeExternal;
    AddressRange verify;
    AddressRange verifyExternal;
};

// The ranges whose start lies outside the configuration areas, then those
// inside, each in their order: configuration data go last.
AddressRange RearrangeSwdValidAddress(const MemoryInfo& memory, const AddressRange& ranges);

// The plan over the given writable ranges; 0, or 0xE3000108 (recorded) when
// no task would run.
u32 PlanSwdWriteAndVerify(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& ranges, bool write,
                          bool verify, u32 flags, SwdWritePlan* plan);
