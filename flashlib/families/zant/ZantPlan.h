#pragma once

#include <functional>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"
#include "families/zant/BootZant.h"
#include "families/zant/ZantFamily.h"

class HexBuffer;
class MemoryInfo;

// What the engines and tasks of the Drov and ZANT Gen2 families decide,
// computed from their inputs alone.

// The memory areas of the device's area table, in table order: 0, or
// 0xE3000106 for a table the library cannot describe (an unknown kind, more
// than four separate code-flash or data-flash areas, a record whose last
// address lies below its first or that spans the whole address space).
u32 BuildZantAreas(const ZantFamily& family, const std::vector<ZantAreaInfo>& records, u32 protocolCode,
                   std::vector<tag_QVL_MemoryAreaInfo>* areas);

// The order in which write ranges go to the device: the heads of the
// configuration and security areas after the rest of their area, block
// protection last.
AddressRange RearrangeZantWriteAddress(const MemoryInfo& memory, const AddressRange& ranges, bool alwaysSplitHeads);

// The tasks of a write or verify: an erase (empty for none), the write in
// device order and the read-back verify.
struct ZantWritePlan {
    AddressRange erase;
    AddressRange write;
    AddressRange verify;
};

// The write addresses are the parts of `ranges` that the image fills,
// widened to write units; none gives 0xE3000108 (recorded).
u32 PlanZantWrite(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& ranges, bool write,
                  bool verify, u32 options, bool alwaysSplitHeads, ZantWritePlan* plan);

// The rates offered on a link, ascending; empty for an interface type the
// families do not set a rate on (`known` false then).
std::vector<u32> ZantBaudrates(u32 interfaceType, u32 tool, u32 peripheralClock, u32 fastRateDivisor,
                               const std::function<bool(u32)>& accepted, bool* known);
