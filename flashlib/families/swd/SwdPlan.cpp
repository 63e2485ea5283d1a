/*
 * Works out which ranges a write or verify has to erase, program and read back, without accessing
 * the device. The ranges with image data are split into external and internal memory, the internal
 * ones are reordered, and the results are copied into the parts of the plan that the caller asked
 * for.
 */
#include "families/swd/SwdPlan.h"

#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"

AddressRange RearrangeSwdValidAddress(const MemoryInfo& memory, const AddressRange& ranges)
{
    AddressRange ordered;
    AddressRange config;
    // A range is classified by its start address alone, so one that began in front of a
    // configuration area and ran into it would be treated as ordinary data.
    for (const Address& r : ranges.GetList()) {
        (MemoryInfo::IsConfigArea(memory.GetAreaType(r.start)) ? config : ordered).AddTail(r);
    }
    ordered.AddTail(config);
    return ordered;
}

u32 PlanSwdWriteAndVerify(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& ranges, bool write,
                          bool verify, u32 flags, SwdWritePlan* plan)
{
    *plan = SwdWritePlan{};
    AddressRange data = memory.GetAddressList(image, ranges, flags);
    // Has to come before the reordering, since it removes the external ranges from data and leaves
    // only internal ones.
    const AddressRange external = memory.ExtractExternalMemoryRange(data);
    const AddressRange internal = RearrangeSwdValidAddress(memory, data);
    // Erase ranges are aligned to erase units, so they can cover more than the data to be written.
    if (write && (flags & OPT_NO_ERASE) == 0) {
        plan->erase = memory.AlignedEraseUnit(internal, 0, 0xFFFFFFFF);
        plan->eraseExternal = memory.AlignedEraseUnit(external, 0, 0xFFFFFFFF);
    }
    if (write) {
        plan->write = internal;
        plan->writeExternal = external;
    }
    if (verify) {
        plan->verify = internal;
        plan->verifyExternal = external;
    }
    if (internal.IsEmpty() && external.IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return SetResult(0);
}
