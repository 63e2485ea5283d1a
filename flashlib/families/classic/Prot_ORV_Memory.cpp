/*
 * Turns the memory requests of a session into a queue of tasks, runs the queue and hands the
 * result back. Erase, write and verify requests are first made into a plan, which _RunPlan
 * translates step by step into generic or KilnF tasks according to flash_. Blank checks, reads and
 * checksums test their arguments and queue their tasks themselves. The queue tasks_ is shared by
 * these methods, so it is cleared before it is filled. Sums and blank flags reach the caller's
 * pointer after a run that gave an answer; a failed run leaves them untouched.
 */
#include <memory>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/classic/Prot_ORV.h"
#include "families/generic/Task_Memory_Generic.h"
#include "families/generic/Task_Option_Generic.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

// The ORV engine's memory operations: plans worked out from the device
// description, run as generic tasks on first-generation devices and as KilnF
// tasks on the others.

OrvTarget Prot_ORV::_Target() const
{
    const DeviceInfo& device = *session_.device;
    return OrvTarget{device, flash_, IsKilnF2Device(device)};
}

// Tasks are queued in the order of the plan's steps and nothing runs until the whole plan is
// translated. A refused plan returns its code before the queue is touched.
u32 Prot_ORV::_RunPlan(const OrvPlan& plan, const HexBuffer& image)
{
    if (plan.refusal != 0) return SetResult(plan.refusal);
    tasks_.Clear();
    const bool generic = _IsFirstGeneration();
    // The scratch image of the option read-back lives until the run is over.
    std::unique_ptr<HexBuffer> scratch;
    for (const OrvStep& step : plan.steps) {
        const AddressRange& r = step.ranges;
        switch (step.kind) {
        case OrvStep::Erase:
            if (generic) {
                tasks_.AddTail(new Task_Erase_Generic(r));
            } else {
                tasks_.AddTail(new Task_Erase_KilnF(r));
            }
            break;
        case OrvStep::Write:
            if (generic) {
                tasks_.AddTail(new Task_Write_Generic(r, image));
            } else {
                tasks_.AddTail(new Task_Write_KilnF(r, image));
            }
            break;
        // This step and ClearConfig have no generic form here and become KilnF tasks whatever
        // flash_ holds, so a plan for a first-generation device has to do without them.
        case OrvStep::DeviceVerify: tasks_.AddTail(new Task_Verify_KilnF(r, image)); break;
        case OrvStep::ReadVerify:
            if (generic) {
                tasks_.AddTail(new Task_ReadVerify_Generic(r, image));
            } else {
                // The step's idFromImage flag reaches the KilnF task alone; the generic
                // read-verify takes no such argument.
                tasks_.AddTail(new Task_ReadVerify_KilnF(r, image, step.idFromImage));
            }
            break;
        case OrvStep::ClearConfig: tasks_.AddTail(new Task_ClearConfig_KilnF()); break;
        case OrvStep::WriteOptions:
            if (generic) {
                tasks_.AddTail(new Task_WriteOption_Generic(image, true, 0, step.force));
            } else {
                tasks_.AddTail(new Task_WriteOption_KilnF(image, true, 0, step.force));
            }
            break;
        case OrvStep::VerifyOptions:
            // A second step of this kind would free the buffer handed to the tasks of the first,
            // so the code relies on a plan holding at most one.
            scratch = std::make_unique<HexBuffer>();
            if (generic) {
                // The read task has to come before the compare task, because it fills the scratch
                // image that the comparison uses.
                tasks_.AddTail(new Task_ReadOption_Generic(*scratch, true, 0));
                tasks_.AddTail(new Task_CompareOption_Generic(image, *scratch, step.force));
            } else {
                tasks_.AddTail(new Task_ReadOption_KilnF(*scratch, true, 0, false));
                tasks_.AddTail(new Task_CompareOption_KilnF(image, *scratch, step.force, false));
            }
            break;
        }
    }
    return _RunTasks();
}

u32 Prot_ORV::Erase(u32 area, u32)
{
    // An erase carries no data, so an empty image fills the parameter. The temporary lives until
    // _RunPlan returns, and so through the run.
    return _RunPlan(PlanOrvErase(_Target(), area), HexBuffer());
}

u32 Prot_ORV::BlankCheck(u32 area, u32, u32* blank)
{
    const DeviceInfo& device = *session_.device;
    AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Any);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    bool removed = false;
    // The generic task is given the area code and the KilnF task the address list. On
    // first-generation devices the list therefore serves just to reject an area without addresses.
    if (_IsFirstGeneration()) {
        tasks_.AddTail(new Task_BlankCheck_Generic(area));
    } else {
        removed = RemoveTrustedAreas(device, ranges);
        tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    }
    const u32 result = _RunTasks();
    // DEVICE_BLANK counts as an answer here, not as a failure: the flag becomes 0 and SetResult(0)
    // replaces the code as the result of the call.
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    // The value 2 tells the caller that trusted areas were taken out and the check did not cover
    // the whole area; 1 means nothing was removed.
    if (result == 0) *blank = removed ? 2 : 1;
    return result;
}

u32 Prot_ORV::RangeEraseArray(const AddressRange& ranges, u32)
{
    return _RunPlan(PlanOrvRangeErase(_Target(), ranges), HexBuffer());
}

u32 Prot_ORV::RangeBlankCheck(u32 start, u32 end, u32, u32* blank)
{
    const DeviceInfo& device = *session_.device;
    if (_IsFirstGeneration()) return SetResult(qvlerr::NOT_SUPPORTED);
    AddressRange ranges;
    ranges.AddTail(start, end);
    // The range is tested as the caller gave it, before the trusted areas are cut out and may
    // split or shorten it.
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    RemoveTrustedAreas(device, ranges);
    tasks_.Clear();
    tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    const u32 result = _RunTasks();
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    // Whether trusted areas were removed is not reported for a range: success gives 1, without the
    // 2 that BlankCheck can return.
    if (result == 0) *blank = 1;
    return result;
}

u32 Prot_ORV::Read(HexBuffer& image, u32 area, u32 opts)
{
    const DeviceInfo& device = *session_.device;
    // Options are read along with memory when the area selects them, except on KilnF2 devices,
    // where the selector adds nothing.
    const bool withOptions = IsOrvOptionSelector(area) && !IsKilnF2Device(device);
    const AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Read);
    // An empty list is an error only if no options are wanted either, so a selection of options
    // alone still goes through.
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    if (_IsFirstGeneration()) {
        if (!ranges.IsEmpty()) tasks_.AddTail(new Task_Read_Generic(ranges, image, opts));
        if (withOptions) tasks_.AddTail(new Task_ReadOption_Generic(image, true, 0));
    } else {
        if (!ranges.IsEmpty()) tasks_.AddTail(new Task_Read_KilnF(ranges, image, opts));
        if (withOptions) tasks_.AddTail(new Task_ReadOption_KilnF(image, true, 0, false));
    }
    return _RunTasks();
}

u32 Prot_ORV::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    const DeviceInfo& device = *session_.device;
    // A bad list is refused before the queue is cleared or the image is handed to a task.
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    if (_IsFirstGeneration()) {
        tasks_.AddTail(new Task_Read_Generic(ranges, image, opts));
    } else {
        tasks_.AddTail(new Task_Read_KilnF(ranges, image, opts));
    }
    return _RunTasks();
}

u32 Prot_ORV::CheckSum(u32 kind, u32 area, u32, u32* sum)
{
    const DeviceInfo& device = *session_.device;
    tasks_.Clear();
    // The task writes to this local, and it is copied to the caller after success, so a failed run
    // cannot leave a partial sum in *sum.
    u32 value = 0;
    if (_IsFirstGeneration()) {
        if (kind != 1) return SetResult(qvlerr::INVALID_ARGUMENT);
        tasks_.AddTail(new Task_CheckSum_Generic(area, &value));
        const u32 result = _RunTasks();
        if (result == 0) *sum = value;
        return result;
    }
    if (kind != 1 && kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The KilnF path accepts these four areas for both kinds of sum. The generic path above hands
    // the area code to its task without this test.
    if (area != AREA_CODE_FLASH_1 && area != AREA_CODE_FLASH_2 && area != AREA_DATA_FLASH_1 &&
        area != AREA_USER_BOOT_1) {
        return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
    // Kind 1 is identified by the area code, with both addresses left at 0. The range CRC needs
    // real addresses, which are looked up below.
    if (kind == 1) {
        tasks_.AddTail(new Task_CheckSum_KilnF(kind, area, 0, 0, &value));
    } else {
        const AddressRange span = device.memory.AreaToAddressList(area, MemoryInfo::Any);
        // One CRC covers one start and end, so an area made of several ranges is refused. The test
        // also keeps front() from being called on an empty list.
        if (span.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
        const Address& r = span.GetList().front();
        tasks_.AddTail(new Task_CheckSum_KilnF(kind, area, r.start, r.end, &value));
    }
    const u32 result = _RunTasks();
    if (result == 0) *sum = value;
    return result;
}

u32 Prot_ORV::RangeCheckSum(u32 kind, u32 start, u32 end, u32, u32* sum)
{
    const DeviceInfo& device = *session_.device;
    if (_IsFirstGeneration()) return SetResult(qvlerr::NOT_SUPPORTED);
    if (kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (device.memory.IsStrideOverArea(start, end)) return SetResult(qvlerr::INVALID_ADDRESS);
    u32 value = 0;
    tasks_.Clear();
    // The area type is looked up from the start address alone, which is why the range has to pass
    // the check above first.
    tasks_.AddTail(new Task_CheckSum_KilnF(kind, device.memory.GetAreaType(start), start, end, &value));
    const u32 result = _RunTasks();
    if (result == 0) *sum = value;
    return result;
}

u32 Prot_ORV::Write(const HexBuffer& image, u32 area, u32 opts)
{
    // The two flags mean write and verify. Write sets the first and takes the second from the
    // options, while Verify uses the same planner with false and true.
    return _RunPlan(PlanOrvAreaWrite(_Target(), image, area, true, (opts & OPT_VERIFY_AFTER_WRITE) != 0, opts), image);
}

u32 Prot_ORV::Verify(const HexBuffer& image, u32 area, u32 opts)
{
    return _RunPlan(PlanOrvAreaWrite(_Target(), image, area, false, true, opts), image);
}

u32 Prot_ORV::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    const bool verify = (opts & OPT_VERIFY_AFTER_WRITE) != 0;
    return _RunPlan(PlanOrvRangeWrite(_Target(), image, ranges, true, verify, opts), image);
}

u32 Prot_ORV::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    return _RunPlan(PlanOrvRangeWrite(_Target(), image, ranges, false, true, opts), image);
}

u32 Prot_ORV::AutoProcedure(u32 mask, const HexBuffer& image, const AddressRange& ranges, u32 sumKind, u32 opts)
{
    // The procedure gets this engine as well as its task queue, so the queue's content should not
    // be counted on across this call.
    return RunClassicAutoProcedure(*this, session_, tasks_, mask, image, ranges, sumKind, opts);
}
