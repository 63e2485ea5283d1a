/*
 * Prepares a family engine's automatic procedure and routes write and verify calls into one plan.
 * _StartAutoProcedure settles the address list first and clears the leftovers of an earlier
 * procedure only once that list is accepted.
 */
#include "api/SessionProt.h"

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"

u32 SessionProt::_StartAutoProcedure(const AddressRange& ranges, u32 flags, AddressRange& work)
{
    DeviceInfo& device = *session_.device;
    const MemoryInfo& memory = device.memory;
    if ((flags & AUTO_EVERY_AREA) != 0) {
        work = memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any);
    } else {
        work = memory.NormalizeAddressRange(ranges);
        // A refusal leaves `work` already overwritten, but the task lists and the old checksums
        // untouched.
        if (memory.IsStrideOverArea(work)) return SetResult(qvlerr::INVALID_ADDRESS);
    }
    tasks_.runCount = 0;
    tasks_.Clear();
    device.checksumKind = 0;
    // Task_CalcHexCheckSum_Common appends its sums, so old entries left here would be reported
    // again.
    device.deviceChecksums.clear();
    device.fileChecksums.clear();
    return 0;
}

u32 WritePlanProt::Write(const HexBuffer& image, u32 areaType, u32 flags)
{
    // With bit 0x10000 set in `flags` the plan writes and verifies; without it the plan only
    // writes.
    return _WriteAndVerify(true, (flags & OPT_VERIFY_AFTER_WRITE) != 0, image, areaType, flags);
}

u32 WritePlanProt::Verify(const HexBuffer& image, u32 areaType, u32 flags)
{
    return _WriteAndVerify(false, true, image, areaType, flags);
}

u32 WritePlanProt::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return _RangeWriteAndVerify(true, (flags & OPT_VERIFY_AFTER_WRITE) != 0, image, ranges, flags);
}

u32 WritePlanProt::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return _RangeWriteAndVerify(false, true, image, ranges, flags);
}
