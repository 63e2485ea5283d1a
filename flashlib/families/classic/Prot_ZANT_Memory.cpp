/*
 * Carries out the memory operations of a session with KilnF tasks on the shared queue tasks_.
 * Calls by area turn an area code into address ranges, while calls by address check the ranges
 * they are given. Reserved windows, worked out from the device facts, are then cut from the lists
 * for erasing, blank checking, writing, verifying and range CRCs; reads keep their full lists.
 * Writing and verifying share one helper that only adds tasks, so its callers clear the queue
 * before it and run the queue after it.
 */
#include <memory>
#include <optional>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/classic/Prot_ZANT.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

// Memory planning of classic ZANT devices: the KilnF tasks, with the special
// windows left out of what is sent to the device.

namespace {

// Erasing by area and both blank checks leave out both kinds of window. The other operations that
// cut windows leave out the KPX kind alone.
constexpr u32 EVERY_SPECIAL_AREA = ZANT_SPECIAL_ICU | ZANT_SPECIAL_KPX;
constexpr u32 DEVICE_VERIFY_BLOCK = 1024;

bool IsOptionSelector(u32 area)
{
    return area == AREA_SELECT_ALL || area == AREA_SELECT_OPTIONS;
}

bool IsChecksumArea(u32 area)
{
    return area == AREA_CODE_FLASH_1 || area == AREA_CODE_FLASH_2 || area == AREA_DATA_FLASH_1 ||
           area == AREA_DATA_FLASH_2 || area == AREA_USER_BOOT_1;
}

}  // namespace

ZantDeviceFacts Prot_ZANT::_GetDeviceFacts() const
{
    const DeviceInfo& device = *session_.device;
    ZantDeviceFacts facts;
    facts.icuMode = device.icuMode;
    facts.icuAreaSize = UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_ICU_AREA_SIZE);
    facts.kpx = IsKilnFInfo(device, UtilityKilnF::INFO_KPX);
    const AddressRange data = device.memory.GetAreaAddress(AREA_DATA_FLASH_1, MemoryInfo::Any);
    // Just the first range of the data flash is kept. A device without data flash leaves the field
    // at its default.
    if (!data.IsEmpty()) facts.dataFlash = data.GetList().front();
    return facts;
}

bool Prot_ZANT::_RemoveSpecialArea(u32 kinds, AddressRange& ranges) const
{
    bool changed = false;
    // The windows are derived afresh from the device description on each call, so a change to that
    // description takes effect at once.
    for (const Address& w : ZantReservedWindows(kinds, _GetDeviceFacts())) {
        if (ranges.RemoveAddress(w.start, w.end)) changed = true;
    }
    return changed;
}

u32 Prot_ZANT::Erase(u32 area, u32)
{
    AddressRange ranges = session_.device->memory.AreaToAddressList(area, MemoryInfo::Erase);
    // The list is tested before the windows are cut, so this error means that the area has nothing
    // to erase, not that it is wholly reserved.
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    _RemoveSpecialArea(EVERY_SPECIAL_AREA, ranges);
    tasks_.Clear();
    tasks_.AddTail(new Task_Erase_KilnF(ranges));
    // The configuration is cleared only when everything is selected, and after the flash erase in
    // the queue.
    if (area == AREA_SELECT_ALL) tasks_.AddTail(new Task_ClearConfig_KilnF());
    return tasks_.Run();
}

u32 Prot_ZANT::BlankCheck(u32 area, u32, u32* blank)
{
    AddressRange ranges = session_.device->memory.AreaToAddressList(area, MemoryInfo::Any);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const bool removed = _RemoveSpecialArea(EVERY_SPECIAL_AREA, ranges);
    tasks_.Clear();
    tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    const u32 result = tasks_.Run();
    // DEVICE_BLANK is an answer and not a failure, so the call succeeds with the flag at 0. With
    // other errors the flag is left as it was.
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    // The value 2 tells the caller that a window was left out and the area was not checked in
    // full; 1 means the whole list was checked.
    if (result == 0) *blank = removed ? 2 : 1;
    return result;
}

u32 Prot_ZANT::RangeBlankCheck(u32 start, u32 end, u32, u32* blank)
{
    if (session_.device->memory.IsStrideOverArea(start, end)) return SetResult(qvlerr::INVALID_ADDRESS);
    AddressRange ranges;
    ranges.AddTail(start, end);
    _RemoveSpecialArea(EVERY_SPECIAL_AREA, ranges);
    tasks_.Clear();
    tasks_.AddTail(new Task_BlankCheck_KilnF(ranges));
    const u32 result = tasks_.Run();
    if (result == qvlerr::DEVICE_BLANK) {
        *blank = 0;
        return SetResult(0);
    }
    // Success gives 1 here even if windows were cut from the range, since the result of the
    // removal is not kept.
    if (result == 0) *blank = 1;
    return result;
}

u32 Prot_ZANT::RangeEraseArray(const AddressRange& ranges, u32)
{
    const MemoryInfo& memory = session_.device->memory;
    // Ranges that do not fit the erase units are refused and not rounded, so an erase by address
    // does not spread beyond what was asked for.
    if (memory.IsStrideOverArea(ranges) || !memory.IsAlignedEraseUnitSize(ranges)) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    // The ICU area is erased when asked for by address.
    AddressRange copy = ranges;
    _RemoveSpecialArea(ZANT_SPECIAL_KPX, copy);
    tasks_.Clear();
    tasks_.AddTail(new Task_Erase_KilnF(copy));
    return tasks_.Run();
}

u32 Prot_ZANT::Read(HexBuffer& image, u32 area, u32 opts)
{
    const bool withOptions = IsOptionSelector(area);
    const AddressRange ranges = session_.device->memory.AreaToAddressList(area, MemoryInfo::Read);
    // A selection of options alone may have no readable ranges and is still valid, so both
    // conditions are needed for the error.
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    if (!ranges.IsEmpty()) tasks_.AddTail(new Task_Read_KilnF(ranges, image, opts));
    // Options are read after the memory and go into the same image.
    if (withOptions) tasks_.AddTail(new Task_ReadOption_KilnF(image, true, 0, false));
    return tasks_.Run();
}

u32 Prot_ZANT::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    tasks_.AddTail(new Task_Read_KilnF(ranges, image, opts));
    return tasks_.Run();
}

// Both checksum calls come here for the range CRC. The caller's range is first fitted around the
// KPX windows, and if that yields no usable range the call is refused with *sum unchanged.
u32 Prot_ZANT::_RangeCheckSum(u32 kind, const Address& range, u32* sum)
{
    const std::vector<Address> windows = ZantReservedWindows(ZANT_SPECIAL_KPX, _GetDeviceFacts());
    const std::optional<Address> part = ZantChecksumRange(range, windows);
    if (!part) return SetResult(qvlerr::INVALID_ADDRESS);
    u32 value = 0;
    tasks_.Clear();
    // The area type is taken from the start of the fitted range, which need not be the start the
    // caller gave.
    tasks_.AddTail(new Task_CheckSum_KilnF(kind, session_.device->memory.GetAreaType(part->start), part->start,
                                           part->end, &value));
    const u32 result = tasks_.Run();
    if (result == 0) *sum = value;
    return result;
}

u32 Prot_ZANT::CheckSum(u32 kind, u32 area, u32, u32* sum)
{
    if (kind != 1 && kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (!IsChecksumArea(area)) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    if (kind == Task_CheckSum_KilnF::KIND_RANGE_CRC) {
        const AddressRange span = session_.device->memory.AreaToAddressList(area, MemoryInfo::Any);
        // A CRC runs over one start and end, so an area of several ranges is refused, and front()
        // below has an element to return.
        if (span.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
        return _RangeCheckSum(kind, span.GetList().front(), sum);
    }
    u32 value = 0;
    tasks_.Clear();
    // Kind 1 names the area and leaves both addresses at 0. The windows play no part on this path.
    tasks_.AddTail(new Task_CheckSum_KilnF(kind, area, 0, 0, &value));
    const u32 result = tasks_.Run();
    if (result == 0) *sum = value;
    return result;
}

u32 Prot_ZANT::RangeCheckSum(u32 kind, u32 start, u32 end, u32, u32* sum)
{
    if (kind != Task_CheckSum_KilnF::KIND_RANGE_CRC) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (session_.device->memory.IsStrideOverArea(start, end)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RangeCheckSum(kind, Address{start, end}, sum);
}

// Adds the tasks for the flash part of a write, a verify or both, without clearing or running the
// queue. Where the image has nothing for the ranges no task is added, which the callers detect
// from the task count.
void Prot_ZANT::_QueueMemoryWriteAndVerify(bool write, bool verify, const HexBuffer& image,
                                           const AddressRange& ranges, u32 opts)
{
    const MemoryInfo& memory = session_.device->memory;
    // The lists come from GetAddressList, so the windows are cut from its output, even where the
    // caller has already cut them from the ranges. The list is taken by value, so the lambda can
    // change it freely.
    const auto listOf = [&](AddressRange list) {
        _RemoveSpecialArea(ZANT_SPECIAL_KPX, list);
        return list;
    };
    if (write) {
        const AddressRange list = listOf(memory.GetAddressList(image, ranges, opts));
        if (!list.IsEmpty()) {
            if ((opts & OPT_NO_ERASE) == 0) {
                // The erase is queued ahead of the write and works on the list aligned to erase
                // units, so it can reach past the addresses being written. With OPT_NO_ERASE the
                // flash must already be erased.
                tasks_.AddTail(new Task_Erase_KilnF(memory.AlignedEraseUnit(list, 0, 0xFFFFFFFF)));
            }
            tasks_.AddTail(new Task_Write_KilnF(list, image));
        }
    }
    if (!verify) return;
    if ((opts & OPT_DEVICE_VERIFY) != 0) {
        // Verifying on the device needs its own list, built with a block size of 1024. The
        // read-back path below uses the same list form as the write.
        const AddressRange list = listOf(memory.GetAddressList(image, ranges, opts, DEVICE_VERIFY_BLOCK));
        if (!list.IsEmpty()) tasks_.AddTail(new Task_Verify_KilnF(list, image));
    } else {
        const AddressRange list = listOf(memory.GetAddressList(image, ranges, opts));
        if (!list.IsEmpty()) tasks_.AddTail(new Task_ReadVerify_KilnF(list, image, false));
    }
}

u32 Prot_ZANT::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 opts)
{
    const DeviceInfo& device = *session_.device;
    const bool withOptions = IsOptionSelector(area);
    const AddressRange ranges = device.memory.AreaToAddressList(area, MemoryInfo::Write);
    if (ranges.IsEmpty() && !withOptions) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    // The scratch image of the option read-back lives until the run is over.
    std::unique_ptr<HexBuffer> scratch;
    // Memory tasks are queued first, so options or configuration are written after the flash.
    if (!ranges.IsEmpty()) _QueueMemoryWriteAndVerify(write, verify, image, ranges, opts);
    // OPT_NO_OPTION_VERIFY drops the check of options and configuration but leaves the flash
    // verify queued above in place.
    const bool optionVerify = verify && (opts & OPT_NO_OPTION_VERIFY) == 0;
    const bool force = (opts & FILL_OTHER) != 0;
    const bool skipId = (opts & OPT_ID_FROM_IMAGE) != 0;
    // A KPX device with a ROM-mode image gets its configuration written in place of the options.
    // With another kind of image it takes the option branch below, like other devices.
    if (withOptions && IsKilnFInfo(device, UtilityKilnF::INFO_KPX) && image.IsROMMode()) {
        if (write) tasks_.AddTail(new Task_WriteConfig_KPX(image));
        if (optionVerify) tasks_.AddTail(new Task_VerifyConfig_KPX(image));
    } else if (withOptions && (force || !image.GetAvailableOptionType().empty())) {
        if (write) tasks_.AddTail(new Task_WriteOption_KilnF(image, true, 0, force));
        if (optionVerify) {
            scratch = std::make_unique<HexBuffer>();
            // The read and the comparison get the same skipId value, so both treat the ID in the
            // same way.
            tasks_.AddTail(new Task_ReadOption_KilnF(*scratch, true, 0, skipId));
            tasks_.AddTail(new Task_CompareOption_KilnF(image, *scratch, force, skipId));
        }
    }
    // An empty queue means that the image had nothing for the selection. It is reported as an
    // error, as running no tasks could otherwise pass for a successful write or verify.
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return tasks_.Run();
}

u32 Prot_ZANT::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                    u32 opts)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    // The caller's list is const, so the windows are cut from a copy. The check above still sees
    // the ranges as they were given.
    AddressRange copy = ranges;
    _RemoveSpecialArea(ZANT_SPECIAL_KPX, copy);
    tasks_.Clear();
    _QueueMemoryWriteAndVerify(write, verify, image, copy, opts);
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return tasks_.Run();
}

u32 Prot_ZANT::Write(const HexBuffer& image, u32 area, u32 opts)
{
    // The flags stand for write and verify, so one call can do both in a single run of the queue.
    // Verify passes false and true and leaves the flash unchanged.
    return _WriteAndVerify(true, (opts & OPT_VERIFY_AFTER_WRITE) != 0, image, area, opts);
}

u32 Prot_ZANT::Verify(const HexBuffer& image, u32 area, u32 opts)
{
    return _WriteAndVerify(false, true, image, area, opts);
}

u32 Prot_ZANT::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    return _RangeWriteAndVerify(true, (opts & OPT_VERIFY_AFTER_WRITE) != 0, image, ranges, opts);
}

u32 Prot_ZANT::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 opts)
{
    return _RangeWriteAndVerify(false, true, image, ranges, opts);
}

u32 Prot_ZANT::AutoProcedure(u32 mask, const HexBuffer& image, const AddressRange& ranges, u32 sumKind, u32 opts)
{
    // The procedure receives this engine together with its queue, so tasks queued before this call
    // should not be relied on afterwards.
    return RunClassicAutoProcedure(*this, session_, tasks_, mask, image, ranges, sumKind, opts);
}
