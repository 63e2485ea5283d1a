/*
 * Carries out operations on a device by checking the arguments, building tasks and running them on
 * one queue, tasks_. Single-step operations go through _RunSingle; writing and verifying are
 * planned first and may queue up to three tasks. Whole-area calls turn an area type into address
 * ranges from the device's memory map, while range calls are checked with IsStrideOverArea.
 * SetClockInfo sends nothing: it stores the frequencies for SetupClock and sets the peripheral
 * clock that GetBaudrateInfo uses, so it belongs before both.
 */
#include "families/zant/Prot_ZantGen2Drov.h"

#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/DeviceInfo.h"
#include <algorithm>

#include "families/classic/ClassicAutoProcedure.h"
#include "families/zant/Task_Connect_Zant.h"
#include "families/zant/Task_Memory_Zant.h"
#include "families/zant/ZantPlan.h"
#include "link/AbstractDriver.h"

u32 Prot_ZantGen2Drov::_RunSingle(AbstractTask* task)
{
    // Clearing first keeps tasks left from an earlier operation from running again.
    tasks_.Clear();
    tasks_.AddTail(task);
    return tasks_.Run();
}

u32 Prot_ZantGen2Drov::Connect(u32, u32, u32 flags, const HexBuffer* image)
{
    // Both outcomes are written, so an earlier connection's choice does not carry over to this
    // one.
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    ZantSvrMode mode = ZantSvrMode::None;
    if (family_.hasSvr) {
        const bool fromImage = (flags & CONNECT_FLAG_SVR_FROM_IMAGE) != 0;
        const bool byDefault = (flags & CONNECT_FLAG_SVR_DEFAULT) != 0;
        // The two SVR sources exclude each other, and the image source needs an image; the default
        // source is accepted with a null one. A family without SVR skips this check and ignores
        // both flags.
        if ((fromImage && byDefault) || (fromImage && image == nullptr)) {
            return SetResult(qvlerr::INVALID_ARGUMENT);
        }
        mode = fromImage ? ZantSvrMode::FromImage : byDefault ? ZantSvrMode::Default : ZantSvrMode::None;
    }
    return _RunSingle(new Task_Connect_Zant(family_, mode, image));
}

u32 Prot_ZantGen2Drov::SetClockInfo(u8, u32 input, u32 cpu, u32)
{
    DeviceInfo& device = *session_.device;
    inputFrequency_ = input;
    // A zero cpu stands for the device's maximum, which SetupClock will then request.
    cpuFrequency_ = cpu != 0 ? cpu : device.cpuFrequency.maximum;
    device.systemClock = 0;
    device.peripheralClock = device.sciFrequency.maximum;
    return SetResult(0);
}

u32 Prot_ZantGen2Drov::SetupClock()
{
    // When communication is kept, no clock task runs and the stored frequencies stay unused.
    if (session_.settings->config[CONFIG_KEEP_COMM] != 0) return SetResult(0);
    return _RunSingle(new Task_SetupClock_Zant(inputFrequency_, cpuFrequency_));
}

u32 Prot_ZantGen2Drov::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    const AbstractDriver* link = session_.driver;
    const DeviceInfo& device = *session_.device;
    const u32 tool = link->GetType();
    bool known = false;
    const std::vector<u32> list =
        ZantBaudrates(link->GetInterfaceType(), tool, device.peripheralClock, family_.fastRateDivisor,
                      [link](u32 rate) { return link->IsSupportedBaudrate(rate); }, &known);
    *info = tag_QVL_BaudrateInfo{};
    // If known stays false the caller still gets success, with a zeroed record whose settable is
    // 0.
    if (!known) return SetResult(0);
    info->settable = 1;
    info->cpuClock = device.systemClock;
    info->interfaceClock = device.peripheralClock;
    info->listFlag = 1;
    // With an empty list the lowest, highest and default rates stay 0 and count becomes 0, though
    // settable is 1.
    if (!list.empty()) {
        info->lowest = GetMinBaudrate(list);
        info->highest = GetMaxBaudrate(list);
        info->defaultRate = GetDefaultBaudrate(list, tool == TOOL_SERIAL ? 115200 : 0, false);
    }
    info->count = static_cast<u32>(list.size());
    // The array must hold count entries. Passing null yields the count first, so that a second
    // call can supply a large enough array.
    if (rates != nullptr) std::copy(list.begin(), list.end(), rates);
    return SetResult(0);
}

u32 Prot_ZantGen2Drov::SetupBaudrate(u32 rate)
{
    const u32 result = _RunSingle(new Task_SetupBaudrate_Zant(family_, rate));
    // Loading is marked complete only once a rate has been set, and later rate changes leave the
    // mark alone.
    if (result == 0 && !session_.device->IsLoadCompleted()) session_.device->SetLoadComplete();
    return result;
}

u32 Prot_ZantGen2Drov::FinishSetup()
{
    return SetResult(0);
}

u32 Prot_ZantGen2Drov::GetDeviceInfo(u32 kind)
{
    switch (kind) {
    case 3: return 32;
    case 11: return 2;
    // Kind 17 needs both the family's SVR support and a matching device code. Its 0 is also the
    // answer for an unlisted kind.
    case 17: return family_.hasSvr && IsZantW7KX(session_.device->deviceCode) ? 1 : 0;
    case 32:
    case 900:
    case 901: return 1;
    case 902: return session_.device->protocolCode;
    default: return 0;
    }
}

u32 Prot_ZantGen2Drov::BlankCheck(u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_ZantGen2Drov::RangeBlankCheck(u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_ZantGen2Drov::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                                     u32 flags)
{
    // Passes this object and its queue along, so the procedure shares tasks_ with the other
    // operations.
    return RunClassicAutoProcedure(*this, session_, tasks_, procedure, image, ranges, option, flags);
}

u32 Prot_ZantGen2Drov::Erase(u32 areaType, u32)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunSingle(new Task_Erase_Zant(ranges));
}

u32 Prot_ZantGen2Drov::RangeEraseArray(const AddressRange& ranges, u32)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RunSingle(new Task_Erase_Zant(ranges));
}

u32 Prot_ZantGen2Drov::Read(HexBuffer& image, u32 areaType, u32 flags)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Read);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunSingle(new Task_Read_Zant(family_, ranges, image, flags));
}

u32 Prot_ZantGen2Drov::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RunSingle(new Task_Read_Zant(family_, ranges, image, flags));
}

u32 Prot_ZantGen2Drov::CheckSum(u32 method, u32 areaType, u32, u32* sum)
{
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (areaType == AREA_PRODUCT_INFO) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Any);
    // The checksum task takes one start and one end, so an area type that maps to several ranges,
    // or to none, is refused.
    if (ranges.GetList().size() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const Address r = ranges.GetList().front();
    // The task fills a local variable, so the caller's sum changes only on success.
    u32 crc = 0;
    const u32 result = _RunSingle(new Task_CheckSum_Zant(r.start, r.end, &crc));
    if (result == 0) *sum = crc;
    return result;
}

u32 Prot_ZantGen2Drov::RangeCheckSum(u32 method, u32 start, u32 end, u32, u32* sum)
{
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Equal start and end pass the first test. The order is tested first, so IsStrideOverArea does
    // not see a reversed range.
    if (end < start || session_.device->memory.IsStrideOverArea(start, end)) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    u32 crc = 0;
    const u32 result = _RunSingle(new Task_CheckSum_Zant(start, end, &crc));
    if (result == 0) *sum = crc;
    return result;
}

u32 Prot_ZantGen2Drov::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(area, MemoryInfo::Write);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _QueueWriteAndVerify(write, verify, image, ranges, options);
}

u32 Prot_ZantGen2Drov::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image,
                                            const AddressRange& range, u32 options)
{
    if (session_.device->memory.IsStrideOverArea(range)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _QueueWriteAndVerify(write, verify, image, range, options);
}

u32 Prot_ZantGen2Drov::_QueueWriteAndVerify(bool write, bool verify, const HexBuffer& image,
                                            const AddressRange& addresses, u32 options)
{
    // Emptied before planning, so a plan that fails leaves no old tasks queued.
    tasks_.Clear();
    ZantWritePlan plan;
    const u32 result = PlanZantWrite(session_.device->memory, image, addresses, write, verify, options,
                                     family_.alwaysSplitsHeads(session_.device->deviceCode), &plan);
    if (result != 0) return result;
    // The order matters: erasing has to precede writing, and the read-back has to follow it. Each
    // part is queued only when the plan has ranges for it, so a run may consist of a single task.
    if (!plan.erase.IsEmpty()) tasks_.AddTail(new Task_Erase_Zant(plan.erase));
    if (!plan.write.IsEmpty()) tasks_.AddTail(new Task_Write_Zant(plan.write, image));
    if (!plan.verify.IsEmpty()) tasks_.AddTail(new Task_ReadVerify_Zant(family_, plan.verify, image));
    return tasks_.Run();
}

u32 Prot_ZantGen2Drov::WriteDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_ZantGen2Drov::VerifyDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_ZantGen2Drov::ReadDeviceOption(HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_ZantGen2Drov::Disconnect()
{
    return SetResult(0);
}

u32 Prot_ZantGen2Drov::BootCommand(u32 command, u32)
{
    return _RunSingle(new Task_BootCommand_Zant(command));
}
