#include <memory>

#include "api/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/Result.h"
#include "api/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/classic/Prot_ORV.h"
#include "families/generic/Task_Memory_Generic.h"
#include "families/generic/Task_Option_Generic.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

// Memory planning of ORV devices: the generic tasks for first-generation
// devices, the KilnF tasks for the others.

namespace {

constexpr u32 OPT_NO_ERASE = OPTION_NO_ERASE | OPTION_NO_ERASE_2;
constexpr u32 REMOVE_SPECIAL_AREAS = 0x4;
constexpr u32 DEVICE_VERIFY_BLOCK = 1024;

bool IsGeneric(const DeviceInfo& device)
{
    return device.deviceCode.empty() || device.deviceCode.size() == 4;
}

bool IsOptionSelector(u32 area)
{
    return area == AREA_SELECT_ALL || area == AREA_SELECT_OPTIONS;
}

}  // namespace

bool Prot_ORV::_RemoveSpecialArea(u32 kinds, AddressRange& ranges) const
{
    if ((kinds & REMOVE_SPECIAL_AREAS) == 0) return false;
    bool changed = false;
    for (const DeviceInfo::SpecialArea& s : session_.device->specialAreas) {
        if (s.enabled && ranges.RemoveAddress(s.start, s.end)) changed = true;
    }
    return changed;
}

u32 Prot_ORV::Erase(u32 area, u32)
{
    const DeviceInfo& device = *session_.device;
    AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Erase);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    if (IsGeneric(device)) {
        tasks_.AddTail(new Task_Erase_Generic(ranges));
        return _RunTasks();
    }
    _RemoveSpecialArea(REMOVE_SPECIAL_AREAS, ranges);
    tasks_.AddTail(new Task_Erase_KilnF(ranges));
    if (area == AREA_SELECT_ALL) tasks_.AddTail(new Task_ClearConfig_KilnF());
    return _RunTasks();
}

u32 Prot_ORV::BlankCheck(u32 area, u32, u32* blank)
{
    const DeviceInfo& device = *session_.device;
    AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Any);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    bool removed = false;
    if (IsGeneric(device)) {
        tasks_.AddTail(new Task_BlankCheck_Generic(area));
    } else {
        removed = _RemoveSpecialArea(REMOVE_SPECIAL_AREAS, ranges);
        tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    }
    const u32 result = _RunTasks();
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    if (result == 0) *blank = removed ? 2 : 1;
    return result;
}

u32 Prot_ORV::RangeEraseArray(const AddressRange& ranges, u32)
{
    const DeviceInfo& device = *session_.device;
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    if (!device.memory.IsAlignedEraseUnitSize(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    if (IsGeneric(device)) {
        tasks_.AddTail(new Task_Erase_Generic(ranges));
    } else {
        tasks_.AddTail(new Task_Erase_KilnF(ranges));
    }
    return _RunTasks();
}

u32 Prot_ORV::RangeBlankCheck(u32 start, u32 end, u32, u32* blank)
{
    const DeviceInfo& device = *session_.device;
    if (IsGeneric(device)) return SetResult(qvlerr::NOT_SUPPORTED);
    AddressRange ranges;
    ranges.AddTail(start, end);
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    _RemoveSpecialArea(REMOVE_SPECIAL_AREAS, ranges);
    tasks_.Clear();
    tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    const u32 result = _RunTasks();
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    if (result == 0) *blank = 1;
    return result;
}

u32 Prot_ORV::Read(HexBuffer& image, u32 area, u32 opts)
{
    const DeviceInfo& device = *session_.device;
    const bool withOptions = IsOptionSelector(area) && !IsKilnF2Device(device);
    const AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Read);
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    if (IsGeneric(device)) {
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
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    if (IsGeneric(device)) {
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
    u32 value = 0;
    if (IsGeneric(device)) {
        if (kind != 1) return SetResult(qvlerr::INVALID_ARGUMENT);
        tasks_.AddTail(new Task_CheckSum_Generic(area, &value));
        const u32 result = _RunTasks();
        if (result == 0) *sum = value;
        return result;
    }
    if (kind != 1 && kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (area != AREA_CODE_FLASH_1 && area != AREA_CODE_FLASH_2 && area != AREA_DATA_FLASH_1 &&
        area != AREA_USER_BOOT_1) {
        return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
    if (kind == 1) {
        tasks_.AddTail(new Task_CheckSum_KilnF(kind, area, 0, 0, &value));
    } else {
        const AddressRange span = device.memory.AreaToAddressList(area, MemoryInfo::Any);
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
    if (IsGeneric(device)) return SetResult(qvlerr::NOT_SUPPORTED);
    if (kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (device.memory.IsStrideOverArea(start, end)) return SetResult(qvlerr::INVALID_ADDRESS);
    u32 value = 0;
    tasks_.Clear();
    tasks_.AddTail(new Task_CheckSum_KilnF(kind, device.memory.GetAreaType(start), start, end, &value));
    const u32 result = _RunTasks();
    if (result == 0) *sum = value;
    return result;
}

void Prot_ORV::_QueueDataWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                        const AddressRange& config, u32 opts)
{
    const MemoryInfo& memory = session_.device->memory;
    const bool deviceVerify = !IsKilnF2Device(*session_.device) && (opts & OPTION_DEVICE_VERIFY) != 0;
    const bool idFromImage = (opts & OPTION_ID_FROM_IMAGE) != 0;
    if (write) {
        const AddressRange list = memory.GetAddressList(image, ranges, opts);
        if (!list.IsEmpty()) {
            if ((opts & OPT_NO_ERASE) == 0) {
                tasks_.AddTail(new Task_Erase_KilnF(memory.AlignedEraseUnit(list, 0, 0xFFFFFFFF)));
            }
            tasks_.AddTail(new Task_Write_KilnF(list, image));
        }
    }
    if (verify) {
        if (deviceVerify) {
            const AddressRange list = memory.GetAddressList(image, ranges, opts, DEVICE_VERIFY_BLOCK);
            if (!list.IsEmpty()) tasks_.AddTail(new Task_Verify_KilnF(list, image));
        } else {
            const AddressRange list = memory.GetAddressList(image, ranges, opts);
            if (!list.IsEmpty()) tasks_.AddTail(new Task_ReadVerify_KilnF(list, image, idFromImage));
        }
    }
    // Configuration ranges are sent setting by setting: never erased, never
    // checked by the device's own verify.
    const AddressRange list = memory.GetAddressList(image, config, opts);
    if (list.IsEmpty()) return;
    if (write) tasks_.AddTail(new Task_Write_KilnF(list, image));
    if (verify) tasks_.AddTail(new Task_ReadVerify_KilnF(list, image, idFromImage));
}

void Prot_ORV::_QueueGenericWriteAndVerify(bool write, bool verify, const HexBuffer& image,
                                           const AddressRange& ranges, u32 opts)
{
    const MemoryInfo& memory = session_.device->memory;
    const AddressRange list = memory.GetAddressList(image, ranges, opts);
    if (list.IsEmpty()) return;
    if (write) {
        if ((opts & OPT_NO_ERASE) == 0) {
            tasks_.AddTail(new Task_Erase_Generic(memory.AlignedEraseUnit(list, 0, 0xFFFFFFFF)));
        }
        tasks_.AddTail(new Task_Write_Generic(list, image));
    }
    if (verify) tasks_.AddTail(new Task_ReadVerify_Generic(list, image));
}

u32 Prot_ORV::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 opts)
{
    const DeviceInfo& device = *session_.device;
    const bool generic = IsGeneric(device);
    const bool withOptions = IsOptionSelector(area) && !IsKilnF2Device(device);
    AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Write);
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    // The scratch image of the option read-back lives until the run is over.
    std::unique_ptr<HexBuffer> scratch;
    if (!ranges.IsEmpty()) {
        if (generic) {
            _QueueGenericWriteAndVerify(write, verify, image, ranges, opts);
        } else {
            const AddressRange config = device.memory.ExtractConfigRange(ranges);
            _QueueDataWriteAndVerify(write, verify, image, ranges, config, opts);
        }
    }
    const bool force = (opts & FILL_OTHER) != 0;
    if (withOptions && (force || !image.GetAvailableOptionType().empty())) {
        if (write) {
            if (generic) {
                tasks_.AddTail(new Task_WriteOption_Generic(image, true, 0, force));
            } else {
                tasks_.AddTail(new Task_WriteOption_KilnF(image, true, 0, force));
            }
        }
        if (verify && (opts & OPTION_NO_READ_BACK) == 0) {
            scratch = std::make_unique<HexBuffer>();
            if (generic) {
                tasks_.AddTail(new Task_ReadOption_Generic(*scratch, true, 0));
                tasks_.AddTail(new Task_CompareOption_Generic(image, *scratch, force));
            } else {
                tasks_.AddTail(new Task_ReadOption_KilnF(*scratch, true, 0, false));
                tasks_.AddTail(new Task_CompareOption_KilnF(image, *scratch, force, false));
            }
        }
    }
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return _RunTasks();
}

u32 Prot_ORV::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                   u32 opts)
{
    const DeviceInfo& device = *session_.device;
    if (device.memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    if (IsGeneric(device)) {
        _QueueGenericWriteAndVerify(write, verify, image, ranges, opts);
    } else {
        AddressRange copy = ranges;
        const AddressRange config = device.memory.ExtractConfigRange(copy);
        _QueueDataWriteAndVerify(write, verify, image, copy, config, opts);
    }
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return _RunTasks();
}

u32 Prot_ORV::Write(const HexBuffer& image, u32 area, u32 opts)
{
    return _WriteAndVerify(true, (opts & OPTION_VERIFY_AFTER_WRITE) != 0, image, area, opts);
}

u32 Prot_ORV::Verify(const HexBuffer& image, u32 area, u32 opts)
{
    return _WriteAndVerify(false, true, image, area, opts);
}

u32 Prot_ORV::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    return _RangeWriteAndVerify(true, (opts & OPTION_VERIFY_AFTER_WRITE) != 0, image, ranges, opts);
}

u32 Prot_ORV::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    return _RangeWriteAndVerify(false, true, image, ranges, opts);
}

u32 Prot_ORV::AutoProcedure(u32 mask, const HexBuffer& image, const AddressRange& ranges, u32 sumKind, u32 opts)
{
    return RunClassicAutoProcedure(*this, session_, tasks_, mask, image, ranges, sumKind, opts);
}
