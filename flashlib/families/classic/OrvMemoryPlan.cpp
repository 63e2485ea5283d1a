/*
 * Works out the steps of an erase, write or verify without touching the device. Each Plan function
 * checks its area or ranges first and returns a refusal if they do not fit; otherwise it appends
 * steps in the order they must run. Both write planners share AddMemorySteps and end in
 * NothingIsRefused, so a job that selects no data becomes a refusal as well.
 */
#include "families/classic/OrvMemoryPlan.h"

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "api/MemoryInfo.h"
#include "image/HexBuffer.h"

namespace {

// The device's own verify compares blocks of this size.
constexpr u32 DEVICE_VERIFY_BLOCK = 1024;

void Add(OrvPlan& plan, OrvStep::Kind kind, const AddressRange& ranges)
{
    // Appends even an empty list, which ClearConfig needs since it has no ranges. The other two
    // fields of the step keep their default of false.
    plan.steps.push_back({kind, ranges});
}

// The data ranges are erased, written and checked; configuration ranges are
// sent setting by setting: never erased, never checked by the device's own
// verify. Generic devices have no configuration ranges of this kind.
void AddMemorySteps(OrvPlan& plan, const OrvTarget& target, const HexBuffer& image, AddressRange ranges, bool write,
                    bool verify, u32 opts)
{
    const MemoryInfo& memory = target.device.memory;
    const bool kilnF = target.flash == OrvFlash::KilnF;
    // The parameter is a copy, so taking the configuration ranges out of it does not affect the
    // caller. This has to happen before the data list is built, or settings would be erased along
    // with data.
    const AddressRange config = kilnF ? memory.ExtractConfigRange(ranges) : AddressRange();
    const bool idFromImage = (opts & OPT_ID_FROM_IMAGE) != 0;
    const auto add = [&](OrvStep::Kind kind, const AddressRange& list) {
        // Empty lists are dropped here, so that a plan without data ends up without steps.
        if (!list.IsEmpty()) plan.steps.push_back({kind, list, kind == OrvStep::ReadVerify && idFromImage});
    };
    const AddressRange data = memory.GetAddressList(image, ranges, opts);
    if (write && !data.IsEmpty()) {
        // Whole erase units are erased, so an area larger than the data can be cleared: contents
        // beside the data in the same unit are lost.
        if ((opts & OPT_NO_ERASE) == 0) Add(plan, OrvStep::Erase, memory.AlignedEraseUnit(data, 0, 0xFFFFFFFF));
        add(OrvStep::Write, data);
    }
    if (verify) {
        // The device's own verify is used only when asked for and only on KilnF devices other than
        // KilnF2; the rest read back.
        if (kilnF && !target.kilnF2 && (opts & OPT_DEVICE_VERIFY) != 0) {
            add(OrvStep::DeviceVerify, memory.GetAddressList(image, ranges, opts, DEVICE_VERIFY_BLOCK));
        } else {
            add(OrvStep::ReadVerify, data);
        }
    }
    const AddressRange settings = memory.GetAddressList(image, config, opts);
    // Settings follow the data steps. On generic devices the list is empty and both lines add
    // nothing.
    if (write) add(OrvStep::Write, settings);
    if (verify) add(OrvStep::ReadVerify, settings);
}

OrvPlan Refused(u32 code)
{
    OrvPlan plan;
    plan.refusal = code;
    return plan;
}

OrvPlan NothingIsRefused(OrvPlan plan)
{
    // Keeps a write or verify without any matching data from passing as a success.
    if (plan.steps.empty()) plan.refusal = qvlerr::NO_DATA_IN_RANGE;
    return plan;
}

}  // namespace

bool IsOrvOptionSelector(u32 area)
{
    return area == AREA_SELECT_ALL || area == AREA_SELECT_OPTIONS;
}

OrvFlash OrvFlashOf(const std::vector<u8>& deviceCode)
{
    // The condition operator binds last, so both an empty code and one of 4 bytes give Generic,
    // while one of 16 bytes gives KilnF.
    return deviceCode.empty() || deviceCode.size() == 4 ? OrvFlash::Generic : OrvFlash::KilnF;
}

bool RemoveTrustedAreas(const DeviceInfo& device, AddressRange& ranges)
{
    bool changed = false;
    for (const DeviceInfo::SpecialArea& s : device.specialAreas) {
        if (s.enabled && ranges.RemoveAddress(s.start, s.end)) changed = true;
    }
    return changed;
}

OrvPlan PlanOrvErase(const OrvTarget& target, u32 area)
{
    AddressRange ranges = target.device.memory.AreaToAddressList(area, MemoryInfo::Erase);
    if (ranges.IsEmpty()) return Refused(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    OrvPlan plan;
    if (target.flash == OrvFlash::KilnF) RemoveTrustedAreas(target.device, ranges);
    Add(plan, OrvStep::Erase, ranges);
    // The configuration is cleared after the erase, and only for the selector that covers
    // everything.
    if (target.flash == OrvFlash::KilnF && area == AREA_SELECT_ALL) Add(plan, OrvStep::ClearConfig, AddressRange());
    return plan;
}

OrvPlan PlanOrvRangeErase(const OrvTarget& target, const AddressRange& ranges)
{
    const MemoryInfo& memory = target.device.memory;
    // Ranges are refused rather than rounded out to erase units, so nothing beyond the request is
    // erased.
    if (memory.IsStrideOverArea(ranges) || !memory.IsAlignedEraseUnitSize(ranges)) {
        return Refused(qvlerr::INVALID_ADDRESS);
    }
    OrvPlan plan;
    Add(plan, OrvStep::Erase, ranges);
    return plan;
}

OrvPlan PlanOrvAreaWrite(const OrvTarget& target, const HexBuffer& image, u32 area, bool write, bool verify,
                         u32 opts)
{
    const bool withOptions = IsOrvOptionSelector(area) && !target.kilnF2;
    const AddressRange ranges = target.device.memory.AreaToAddressList(area, MemoryInfo::Write);
    // An area without writable addresses is still accepted when the options can be handled, which
    // leaves a plan of option steps only.
    if (ranges.IsEmpty() && !withOptions) return Refused(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    OrvPlan plan;
    if (!ranges.IsEmpty()) AddMemorySteps(plan, target, image, ranges, write, verify, opts);
    const bool force = (opts & FILL_OTHER) != 0;
    // With FILL_OTHER set the option steps are planned even if the image holds no options at all.
    if (withOptions && (force || !image.GetAvailableOptionType().empty())) {
        if (write) plan.steps.push_back({OrvStep::WriteOptions, AddressRange(), false, force});
        if (verify && (opts & OPT_NO_OPTION_VERIFY) == 0) {
            plan.steps.push_back({OrvStep::VerifyOptions, AddressRange(), false, force});
        }
    }
    return NothingIsRefused(std::move(plan));
}

OrvPlan PlanOrvRangeWrite(const OrvTarget& target, const HexBuffer& image, const AddressRange& ranges, bool write,
                          bool verify, u32 opts)
{
    if (target.device.memory.IsStrideOverArea(ranges)) return Refused(qvlerr::INVALID_ADDRESS);
    OrvPlan plan;
    AddMemorySteps(plan, target, image, ranges, write, verify, opts);
    return NothingIsRefused(std::move(plan));
}
