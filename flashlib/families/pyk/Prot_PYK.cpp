/*
 * Carries out the operations on a PYK device as lists of tasks run by the session's task manager.
 * An operation checks its arguments against the device's memory map, clears the list, adds its
 * tasks in the order the device needs them and returns the result of the run. Writes and verifies
 * are planned first, and the plan is then turned into tasks. Connect has to come before the rest,
 * as it leaves the memory map that the checks rely on. Clock setup, a separate rate change and
 * reading flash are refused as not supported.
 */
#include "families/pyk/Prot_PYK.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/pyk/PYKAreas.h"
#include "families/pyk/PYKBaudrates.h"
#include "families/pyk/PYKEngineSupport.h"
#include "families/pyk/PYKPlan.h"
#include "families/pyk/Task_Connect_PYK.h"
#include "families/pyk/Task_Memory_PYK.h"
#include "families/pyk/Task_Option_PYK.h"
#include "families/pyk/UtilityPYK.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 BLOCK = 256;
constexpr u32 WINDOW_BLOCK_MASK = 0x7FF;
// The protection byte opens the configuration block; the window's start and end are two-byte
// fields at offsets 0x0C and 0x10.
constexpr u32 CONFIG_PROTECTION = PYK_CONFIG_START;
constexpr u32 CONFIG_WINDOW_START = PYK_CONFIG_START + 0x0C;
constexpr u32 CONFIG_WINDOW_END = PYK_CONFIG_START + 0x10;

bool IsRangeChecksumKind(u32 method)
{
    // Tests for equality, so a caller names one kind and not the combination that GetDeviceInfo
    // reports.
    return method == CHECKSUM_KIND_SUB16 || method == CHECKSUM_KIND_ADD16;
}

AddressRange One(u32 start, u32 end)
{
    AddressRange r;
    r.AddTail(start, end);
    return r;
}

}  // namespace

// Under the auto-detecting device type, area writes plan no option steps, and erase and blank
// check of all areas do not run as whole-device operations.
bool Prot_PYK::IsCommon() const
{
    return session_.device->deviceType == UtilityPYK::DEVICE_TYPE_COMMON;
}

u32 Prot_PYK::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer*)
{
    // A bad mode is refused before the task list is cleared. The first successful connect calls
    // back into FinishSetup.
    if (mode != 1 && mode != 2) return SetResult(qvlerr::INVALID_ARGUMENT);
    return RunPYKConnect(*this, session_, tasks_, flags, new Task_Connect_PYK(speed, flags, mode == 1));
}

u32 Prot_PYK::SetClockInfo(u8, u32, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_PYK::SetupClock()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_PYK::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    // A plain serial port gets the single rate 115200, other tools get four rates with 500000 as
    // default. A rates array, if given, needs room for the whole list.
    const bool serial = session_.driver->GetType() == TOOL_SERIAL;
    FillPYKBaudrateInfo(serial ? PYK_SERIAL_RATES : PYK_TOOL_RATES, serial ? 115200 : 500000, info, rates);
    return SetResult(0);
}

u32 Prot_PYK::SetupBaudrate(u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_PYK::FinishSetup()
{
    // Runs once the connect task has succeeded, so the block is added to the map that task left.
    // RunPYKConnect calls this only until the description is marked loaded, which keeps later
    // connects from adding the area again.
    session_.device->memory.AddArea(PYKConfigArea(session_.device->protocolCode));
    return SetResult(0);
}

u32 Prot_PYK::GetDeviceInfo(u32 kind)
{
    const DeviceInfo& device = *session_.device;
    // Kinds not listed answer 0, which a caller cannot tell from a plain no.
    switch (kind) {
    case 3:
        if (IsCommon()) return 0;
        if (UtilityPYK::IsPYKProtD(session_)) return 16;
        return UtilityPYK::IsPYKProtC(session_) ? 10 : 0;
    case 10: return IsCommon() ? 0 : 1;
    case 11: return CHECKSUM_KIND_SUB16 | CHECKSUM_KIND_ADD16;
    case 14: return device.supportFAW ? 1 : 0;
    case 30:
    case 31: return 1;
    case 902: return device.protocolCode;
    default: return 0;
    }
}

u32 Prot_PYK::_RunBlankCheck(const AddressRange& ranges, bool wholeDevice, u32* blank)
{
    tasks_.Clear();
    tasks_.AddTail(new Task_BlankCheck_PYK(ranges, wholeDevice));
    const u32 result = tasks_.Run();
    // This code means that the check itself worked but found data, so it becomes blank = 0 and a
    // recorded success. Other failures are passed on and leave the caller's value untouched.
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    if (result == 0) *blank = 1;
    return result;
}

u32 Prot_PYK::BlankCheck(u32 areaType, u32, u32* blank)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Any);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunBlankCheck(ranges, areaType == AREA_SELECT_ALL && !IsCommon(), blank);
}

u32 Prot_PYK::RangeBlankCheck(u32 start, u32 end, u32, u32* blank)
{
    const MemoryInfo& memory = session_.device->memory;
    const AddressRange range = One(start, end);
    // The range has to stay within one area and cover whole erase units. The end is inclusive:
    // with units of 0x400 bytes, 0 to 0x3FF passes and 0 to 0x400 does not.
    if (end < start || memory.IsStrideOverArea(range) || !memory.IsAlignedEraseUnitSize(range)) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    return _RunBlankCheck(range, false, blank);
}

u32 Prot_PYK::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option, u32 flags)
{
    return RunClassicAutoProcedure(*this, session_, tasks_, procedure, image, ranges, option, flags);
}

u32 Prot_PYK::Erase(u32 areaType, u32)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    // The whole-device form is kept for a request for all areas on a known device type; erasing by
    // range or by plan passes false.
    tasks_.AddTail(new Task_Erase_PYK(ranges, areaType == AREA_SELECT_ALL && !IsCommon()));
    return tasks_.Run();
}

u32 Prot_PYK::RangeEraseArray(const AddressRange& ranges, u32)
{
    const MemoryInfo& memory = session_.device->memory;
    if (memory.IsStrideOverArea(ranges) || !memory.IsAlignedEraseUnitSize(ranges)) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    tasks_.Clear();
    tasks_.AddTail(new Task_Erase_PYK(ranges, false));
    return tasks_.Run();
}

u32 Prot_PYK::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options)
{
    PYKWritePlan plan;
    // Planning comes first, so a refusal leaves the task list as it was and nothing is sent.
    u32 result = PlanPYKWriteAndVerify(session_.device->memory, session_.device->deviceType, image, area, write,
                                       verify, options, &plan);
    if (result != 0) return result;
    // The option images live until the list has run.
    HexBuffer config;
    HexBuffer readBack;
    const HexBuffer* expected = &image;
    // The option write and the later comparison both use expected, so they work from the same
    // source whether it is the image or its configuration block.
    if (plan.fromConfig) {
        result = _GetOptionFromConfig(image, config);
        if (result != 0) return result;
        expected = &config;
    }
    tasks_.Clear();
    // The order of the tasks matters: blocks are erased before they are written, and the verify
    // has to see the finished contents.
    if (!plan.erase.IsEmpty()) tasks_.AddTail(new Task_Erase_PYK(plan.erase, false));
    if (!plan.write.IsEmpty()) tasks_.AddTail(new Task_Write_PYK(plan.write, image));
    if (!plan.verify.IsEmpty()) tasks_.AddTail(new Task_Verify_PYK(plan.verify, image));
    if (plan.writeOptions) tasks_.AddTail(new Task_WriteOption_PYK(*expected, true, 0));
    if (plan.readBackOptions) {
        // The first task fills readBack while the list runs, so the comparison can only come after
        // it.
        tasks_.AddTail(new Task_ReadOption_PYK(readBack, true, 0));
        tasks_.AddTail(new Task_CompareOption_PYK(*expected, readBack, plan.compareAll));
    }
    // Stays at the end because the device can fall silent once serial programming is off; a
    // read-back after it would get no answer. The plan asks for this only outside ROM mode, where
    // the image itself holds the options.
    if (plan.disableSerial) tasks_.AddTail(new Task_WriteOptionIFPR_PYK(image));
    return tasks_.Run();
}

u32 Prot_PYK::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                                   u32 options)
{
    PYKWritePlan plan;
    const u32 result =
        PlanPYKRangeWriteAndVerify(session_.device->memory, image, range, write, verify, options, &plan);
    if (result != 0) return result;
    // A range concerns memory alone, so options held by the image are neither written nor compared
    // here.
    tasks_.Clear();
    if (!plan.erase.IsEmpty()) tasks_.AddTail(new Task_Erase_PYK(plan.erase, false));
    if (!plan.write.IsEmpty()) tasks_.AddTail(new Task_Write_PYK(plan.write, image));
    if (!plan.verify.IsEmpty()) tasks_.AddTail(new Task_Verify_PYK(plan.verify, image));
    return tasks_.Run();
}

u32 Prot_PYK::Read(HexBuffer& image, u32 areaType, u32)
{
    // Options are the only contents this engine reads back; requests for flash areas are refused.
    if (areaType != AREA_SELECT_OPTIONS) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    tasks_.AddTail(new Task_ReadOption_PYK(image, true, 0));
    return tasks_.Run();
}

u32 Prot_PYK::_RunCheckSum(u32 method, u32 start, u32 end, u32* sum)
{
    u16 value = 0;
    tasks_.Clear();
    // The task stores its 16-bit sum in the local during the run, and the caller's sum changes
    // only on success. The callers have checked the method, so anything but ADD16 is SUB16 here.
    tasks_.AddTail(new Task_CheckSum_PYK(start, end, method == CHECKSUM_KIND_ADD16, &value));
    const u32 result = tasks_.Run();
    if (result == 0) *sum = value;
    return result;
}

u32 Prot_PYK::CheckSum(u32 method, u32 areaType, u32, u32* sum)
{
    if (!IsRangeChecksumKind(method)) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (areaType != AREA_CODE_FLASH_1 && areaType != AREA_DATA_FLASH_1) {
        return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
    const AddressRange span = session_.device->memory.GetAreaAddress(areaType, MemoryInfo::Any);
    // One start and one end go to the task, so an area that is absent or split into several spans
    // is refused.
    if (span.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const Address& a = span.GetList().front();
    return _RunCheckSum(method, a.start, a.end, sum);
}

u32 Prot_PYK::RangeCheckSum(u32 method, u32 start, u32 end, u32, u32* sum)
{
    if (!IsRangeChecksumKind(method)) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Both borders have to fall on 256-byte blocks, with the end inclusive: 0x100 to 0x2FF passes,
    // 0x100 to 0x2F0 does not.
    if (end < start || session_.device->memory.IsStrideOverArea(start, end) || start % BLOCK != 0 ||
        (u64{end} + 1) % BLOCK != 0) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    return _RunCheckSum(method, start, end, sum);
}

u32 Prot_PYK::RangeReadArray(HexBuffer&, const AddressRange&, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_PYK::WriteDeviceOption(const HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    tasks_.AddTail(new Task_WriteOption_PYK(image, false, options));
    // Turning serial programming off is a task of its own, placed after the other options because
    // the device may stop answering.
    if (image.HasFlag(PYKOption::PROTECTION, PYKOption::FLAG_SPD)) tasks_.AddTail(new Task_WriteOptionIFPR_PYK(image));
    return tasks_.Run();
}

u32 Prot_PYK::VerifyDeviceOption(const HexBuffer& image, u32 options, u32)
{
    // Filled by the first task and compared by the second, so it has to outlive the run.
    HexBuffer read;
    tasks_.Clear();
    tasks_.AddTail(new Task_ReadOption_PYK(read, false, options));
    tasks_.AddTail(new Task_CompareOption_PYK(image, read, false));
    return tasks_.Run();
}

u32 Prot_PYK::ReadDeviceOption(HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    tasks_.AddTail(new Task_ReadOption_PYK(image, false, options));
    return tasks_.Run();
}

u32 Prot_PYK::Disconnect()
{
    return SetResult(0);
}

// Turns the configuration block of a consolidated image into the protection and window options. If
// one of the three fields cannot be read, the first error is returned and the options stay
// untouched.
u32 Prot_PYK::_GetOptionFromConfig(const HexBuffer& image, HexBuffer& options)
{
    u8 protection = 0;
    u8 start[2] = {};
    u8 end[2] = {};
    u32 result = image.GetData(CONFIG_PROTECTION, 1, &protection, 0);
    if (result == 0) result = image.GetData(CONFIG_WINDOW_START, 2, start, 0);
    if (result == 0) result = image.GetData(CONFIG_WINDOW_END, 2, end, 0);
    if (result != 0) return result;
    u32 flags = 0;
    // Set bits become flags: 0x11 gives FLAG_W and FLAG_B. The remaining bits of the byte are
    // ignored.
    if ((protection & 0x01) != 0) flags |= PYKOption::FLAG_W;
    if ((protection & 0x02) != 0) flags |= PYKOption::FLAG_E;
    if ((protection & 0x10) != 0) flags |= PYKOption::FLAG_B;
    result = options.SetOption(PYKOption::PROTECTION, flags);
    if (result != 0) return result;
    // The low byte comes first and only 11 bits count as block number: the bytes 0x05 and 0xF8
    // make 0xF805, which the mask cuts to block 5.
    const u16 first = static_cast<u16>((start[0] | start[1] << 8) & WINDOW_BLOCK_MASK);
    const u16 last = static_cast<u16>((end[0] | end[1] << 8) & WINDOW_BLOCK_MASK);
    // The window's end is inclusive, so 1023 is added to the start of the last block to reach the
    // final byte of 1 KiB.
    return options.SetOption(PYKOption::WINDOW,
                             std::vector<u32>{_BlockNoToStartAddr(first), _BlockNoToStartAddr(last) + 1023});
}
