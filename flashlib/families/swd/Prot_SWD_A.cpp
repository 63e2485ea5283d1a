/*
 * Turns programming operations into queues of tasks and runs them. A request is resolved to
 * address ranges, the ranges are split into internal and external memory, and a task is queued for
 * each part that is not empty. Calls by area type take their ranges from the memory map and calls
 * by range take the caller's; both kinds meet in _EraseRanges, _ReadRanges and _RunWritePlan. The
 * map in session_.device is filled by the connect task, so Connect has to succeed before ranges
 * can be resolved.
 */
#include "families/swd/Prot_SWD_A.h"

#include <vector>

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/swd/SwdPlan.h"
#include "families/swd/Task_SWD_A.h"
#include "families/swd/UtilitySWD_A.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 JLINK_DEFAULT_CLOCK = 6000000;
constexpr u32 ID_CODE_LENGTH = 16;

u32 Refuse()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

}  // namespace

u32 Prot_SWD_A::Connect(u32, u32, u32 flags, const HexBuffer*)
{
    // Written on every connect, in both directions, so that the choice of an earlier connect does
    // not carry over; it has to precede the run for the task to see it.
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    tasks_.Clear();
    tasks_.AddTail(new Task_Connect_SWD_A());
    const u32 result = tasks_.Run();
    DeviceInfo& device = *session_.device;
    // Only the first successful connect completes the load. A later one finds the flag set, and
    // the connect task then compares the device with the stored data instead of filling it in. The
    // flag is set last because that task uses it to choose between the two.
    if (result == 0 && !device.IsLoadCompleted()) {
        FinishSetup();
        device.protocolCode = GetDeviceInfo(902);
        device.SetLoadComplete();
    }
    return result;
}

u32 Prot_SWD_A::SetClockInfo(u8, u32, u32, u32)
{
    return SetResult(0);
}

u32 Prot_SWD_A::SetupClock()
{
    return SetResult(0);
}

u32 Prot_SWD_A::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    AbstractDriver* link = session_.driver;
    const u32 tool = link->GetType();
    // Starts at 0, so if the speed query leaves it unset no nonzero rate passes the filter below.
    u32 maximum = 0;
    UtilitySWD_A::GetSwdSpeedInfo(session_, &maximum);
    std::vector<u32> kept;
    for (u32 rate : GetSWDBaudrateList(tool)) {
        // A rate must be supported by the tool and not exceed the device limit, which is
        // inclusive: with a maximum of 12500000, a rate of 12500000 is kept and 15000000 is
        // dropped.
        if (link->IsSupportedBaudrate(rate) && rate <= maximum) kept.push_back(rate);
    }
    *info = {};
    info->lowest = GetMinBaudrate(kept);
    info->highest = GetMaxBaudrate(kept);
    info->count = static_cast<u32>(kept.size());
    // For a J-Link the default is the fixed 6000000 and is not taken from the filtered list; other
    // tools get a default chosen from the kept rates.
    info->defaultRate = tool == TOOL_JLINK ? JLINK_DEFAULT_CLOCK : GetDefaultBaudrate(kept, maximum, false);
    // With null the caller gets only the summary, including count, and can size the array for a
    // second call; the array needs room for count entries.
    if (rates != nullptr) {
        for (size_t i = 0; i < kept.size(); ++i) rates[i] = kept[i];
    }
    return SetResult(0);
}

u32 Prot_SWD_A::SetupBaudrate(u32)
{
    return SetResult(0);
}

u32 Prot_SWD_A::FinishSetup()
{
    return 0;
}

u32 Prot_SWD_A::GetDeviceInfo(u32 kind)
{
    // Kinds that are not listed answer 0, the same value as a feature that is absent, and no error
    // is recorded. Kind 19 reflects a flag that the connect task sets, so it is meaningful only
    // after connecting.
    switch (kind) {
    case 3: return UtilitySWD_A::SupportIdAuthentication(session_) ? ID_CODE_LENGTH : 0;
    case 19: return session_.device->externalMemory ? 1 : 0;
    case 32: return 1;
    case 902: return 100;
    default: return 0;
    }
}

u32 Prot_SWD_A::BlankCheck(u32, u32, u32*)
{
    return Refuse();
}

u32 Prot_SWD_A::_EraseRanges(const AddressRange& ranges)
{
    // A working copy, because the extraction takes the external parts out of its argument and
    // returns them; what stays behind is the internal part.
    AddressRange internal = ranges;
    const AddressRange external = session_.device->memory.ExtractExternalMemoryRange(internal);
    // Drops whatever an earlier operation left queued, which would otherwise run again with this
    // one.
    tasks_.Clear();
    if (!internal.IsEmpty()) tasks_.AddTail(new Task_Erase_SWD_A(internal));
    if (!external.IsEmpty()) tasks_.AddTail(new Task_EraseExternal_SWD_A(external));
    return tasks_.Run();
}

u32 Prot_SWD_A::_ReadRanges(HexBuffer& image, const AddressRange& ranges)
{
    AddressRange internal = ranges;
    const AddressRange external = session_.device->memory.ExtractExternalMemoryRange(internal);
    tasks_.Clear();
    // Both read tasks are given the same image, so internal and external data end up together in
    // it.
    if (!internal.IsEmpty()) tasks_.AddTail(new Task_Read_SWD_A(internal, image));
    if (!external.IsEmpty()) tasks_.AddTail(new Task_ReadExternal_SWD_A(external, image));
    return tasks_.Run();
}

u32 Prot_SWD_A::Erase(u32 areaType, u32)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase);
    // An area type without erasable ranges is refused here, before the queue is touched.
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _EraseRanges(ranges);
}

u32 Prot_SWD_A::Read(HexBuffer& image, u32 areaType, u32)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Read);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _ReadRanges(image, ranges);
}

u32 Prot_SWD_A::RangeEraseArray(const AddressRange& ranges, u32)
{
    const MemoryInfo& memory = session_.device->memory;
    // Checked for the whole request before anything is queued, so one unsuitable range means that
    // none of them is erased.
    if (memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _EraseRanges(ranges);
}

u32 Prot_SWD_A::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32)
{
    return _ReadRanges(image, ranges);
}

u32 Prot_SWD_A::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 flags)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Write);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunWritePlan(write, verify, image, ranges, flags);
}

u32 Prot_SWD_A::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                     u32 flags)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RunWritePlan(write, verify, image, ranges, flags);
}

u32 Prot_SWD_A::_RunWritePlan(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    SwdWritePlan plan;
    // A failed plan returns before the queue is cleared or run, so the device is not touched.
    const u32 result = PlanSwdWriteAndVerify(session_.device->memory, image, ranges, write, verify, flags, &plan);
    if (result != 0) return result;
    tasks_.Clear();
    // The order of the queue matters: both erases come before both writes, and verification comes
    // last so that it reads the final contents. Within each step internal memory precedes external
    // memory. Parts the plan left empty get no task, so a pure verify queues only read-verify
    // tasks.
    if (!plan.erase.IsEmpty()) tasks_.AddTail(new Task_Erase_SWD_A(plan.erase));
    if (!plan.eraseExternal.IsEmpty()) tasks_.AddTail(new Task_EraseExternal_SWD_A(plan.eraseExternal));
    if (!plan.write.IsEmpty()) tasks_.AddTail(new Task_Write_SWD_A(plan.write, image));
    if (!plan.writeExternal.IsEmpty()) tasks_.AddTail(new Task_WriteExternal_SWD_A(plan.writeExternal, image));
    if (!plan.verify.IsEmpty()) tasks_.AddTail(new Task_ReadVerify_SWD_A(plan.verify, image));
    if (!plan.verifyExternal.IsEmpty()) tasks_.AddTail(new Task_ReadVerifyExternal_SWD_A(plan.verifyExternal, image));
    return tasks_.Run();
}

u32 Prot_SWD_A::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32, u32 flags)
{
    const MemoryInfo& memory = session_.device->memory;
    // Verification is decided by the procedure bits alone. The option is removed from the caller's
    // flags here and put back below only when both write and verify are requested.
    const u32 f = flags & ~OPT_VERIFY_AFTER_WRITE;
    AddressRange work;
    u32 result = _StartAutoProcedure(ranges, flags, work);
    if (result != 0) return result;
    if ((flags & AUTO_SKIP_ERASE) == 0) {
        // A full erase takes precedence over a range erase and covers the whole selected memory,
        // whatever ranges the caller gave.
        if ((procedure & (PROCEDURE_ERASE_ALL | PROCEDURE_ERASE_MEMORY)) != 0) {
            result = Erase(AREA_SELECT_MEMORY, 0);
        } else if ((procedure & PROCEDURE_ERASE_RANGES) != 0) {
            const AddressRange erasable = memory.GetOperableAddressRange(work, MemoryInfo::Erase);
            // With nothing erasable in the ranges the step is skipped and result stays 0, so a
            // following write or verify still takes place.
            if (!erasable.IsEmpty()) result = RangeEraseArray(erasable, 0);
        }
    }
    const bool write = (procedure & PROCEDURE_WRITE) != 0;
    const bool verify = (procedure & PROCEDURE_VERIFY) != 0;
    // An image without data for the memory areas skips this step instead of failing, which lets a
    // procedure that only had something to erase succeed.
    if (result == 0 && (write || verify) && memory.HasAreaData(image, AREA_SELECT_MEMORY, f)) {
        const AddressRange writable = memory.FilterAddress(work, MemoryInfo::Write);
        // Write and verify together go through one call, so a single plan covers both; the
        // separate verify is used only when nothing is to be written.
        if (write) {
            result = RangeWriteArray(image, writable, verify ? f | OPT_VERIFY_AFTER_WRITE : f);
        } else {
            result = RangeVerifyArray(image, writable, f);
        }
    }
    if (result != 0) return result;
    // Each step may have been skipped without an error, so a procedure in which no task ran is
    // reported as a failure rather than as success.
    if (tasks_.runCount == 0) return SetResult(qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    return SetResult(0);
}

u32 Prot_SWD_A::CheckSum(u32, u32, u32, u32*)
{
    return Refuse();
}

u32 Prot_SWD_A::RangeBlankCheck(u32, u32, u32, u32*)
{
    return Refuse();
}

u32 Prot_SWD_A::RangeCheckSum(u32, u32, u32, u32, u32*)
{
    return Refuse();
}

u32 Prot_SWD_A::WriteDeviceOption(const HexBuffer&, u32, u32)
{
    return Refuse();
}

u32 Prot_SWD_A::VerifyDeviceOption(const HexBuffer&, u32, u32)
{
    return Refuse();
}

u32 Prot_SWD_A::ReadDeviceOption(HexBuffer&, u32, u32)
{
    return Refuse();
}

u32 Prot_SWD_A::Disconnect()
{
    SetResult(0);
    tasks_.Clear();
    // With setup skipped no disconnect task is queued: the queue stays empty and the call succeeds
    // without accessing the device.
    if (session_.settings->config[CONFIG_SKIP_SETUP] != 0) return SetResult(0);
    tasks_.AddTail(new Task_Disconnect_SWD_A());
    return tasks_.Run();
}
