/*
 * Decides which steps a write or verify needs, without talking to the device. Ranges, taken from
 * the area or given by the caller, are matched against the image, and PlanMemory turns the parts
 * found into erase, write and verify ranges. The area planner adds the option steps on its own
 * account; the range planner has none.
 */
#include "families/pyk/PYKPlan.h"

#include "api/core/ApiConstants.h"
#include "api/MemoryInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/pyk/Task_Option_PYK.h"
#include "families/pyk/UtilityPYK.h"
#include "image/HexBuffer.h"

namespace {

// Every block written is erased first, as whole erase blocks.
void PlanMemory(const MemoryInfo& memory, const AddressRange& parts, bool write, bool verify, u32 options,
                PYKWritePlan* plan)
{
    if (write) {
        if ((options & OPT_NO_ERASE) == 0) {
            // The erase can reach beyond the data written: with a unit of 0x400 bytes, writing
            // 0x500 to 0x5FF erases 0x400 to 0x7FF.
            plan->erase = memory.AlignedEraseUnit(parts, 0, 0xFFFFFFFF);
        }
        plan->write = parts;
    }
    if (verify) plan->verify = parts;
}

}  // namespace

u32 PlanPYKWriteAndVerify(const MemoryInfo& memory, u32 deviceType, const HexBuffer& image, u32 area, bool write,
                          bool verify, u32 options, PYKWritePlan* plan)
{
    *plan = PYKWritePlan{};
    const AddressRange ranges = memory.AreaToAddressList(area, MemoryInfo::Write);
    const bool withOptions =
        (area == AREA_SELECT_ALL || area == AREA_SELECT_OPTIONS) && deviceType != UtilityPYK::DEVICE_TYPE_COMMON;
    // An area without ranges is still accepted when option steps may follow.
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    if (!ranges.IsEmpty()) {
        const AddressRange parts = memory.GetAddressList(image, ranges, options);
        // An image without data for these ranges is no refusal yet, since the option steps may
        // still fill the plan.
        if (!parts.IsEmpty()) PlanMemory(memory, parts, write, verify, options, plan);
    }
    if (withOptions) {
        const bool compareAll = (options & OPT_COMPARE_ALL) != 0;
        const bool readBack = verify && (options & OPT_NO_OPTION_VERIFY) == 0;
        // In ROM mode the options come from the configuration block, so the image is not asked for
        // option types and no serial switch-off is planned.
        if (image.IsROMMode()) {
            plan->fromConfig = true;
            plan->writeOptions = write;
            plan->readBackOptions = readBack;
            plan->compareAll = compareAll;
        } else if (compareAll || !image.GetAvailableOptionType().empty()) {
            plan->writeOptions = write;
            plan->readBackOptions = readBack;
            plan->compareAll = compareAll;
            plan->disableSerial = write && image.HasFlag(PYKOption::PROTECTION, PYKOption::FLAG_SPD);
        }
    }
    // Also reached by an options-only verify whose read-back is switched off by
    // OPT_NO_OPTION_VERIFY.
    if (plan->IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return SetResult(0);
}

u32 PlanPYKRangeWriteAndVerify(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& range,
                               bool write, bool verify, u32 options, PYKWritePlan* plan)
{
    *plan = PYKWritePlan{};
    if (memory.IsStrideOverArea(range)) return SetResult(qvlerr::INVALID_ADDRESS);
    const AddressRange parts = memory.GetAddressList(image, range, options);
    if (parts.IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    PlanMemory(memory, parts, write, verify, options, plan);
    return SetResult(0);
}
