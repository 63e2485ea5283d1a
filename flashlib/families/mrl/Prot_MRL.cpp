/*
 * Turns the programming operations on an MRL device into tasks and runs them. A typical operation
 * works out its address ranges, refuses bad ones, clears the queue, adds erase, write, verify or
 * read tasks in that order and calls _RunTasks. Connect fills in the device record once, and
 * AutoProcedure strings the single operations together. The tasks work on the shared session and
 * device state in mrl_, and an image built for a write is kept in flashImage_ until the run is
 * over. Operations the device lacks answer NOT_SUPPORTED.
 */
#include "families/mrl/Prot_MRL.h"

#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/mrl/Tasks_MRL.h"
#include "families/mrl/UtilityMRL.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 KIND_HEADER = 18;
constexpr u32 KIND_EXTERNAL_FLASH = 19;
constexpr u32 KIND_32 = 32;
constexpr u32 KIND_PROTOCOL = 902;
constexpr u32 SERIAL_DEFAULT = 115200;
constexpr u32 SWD_DEFAULT = 6000000;
const std::vector<u32> SERIAL_RATES = {9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400, 500000, 1000000};
const std::vector<u32> BRIDGE_RATES = {115200};

}  // namespace

// mrl_ refers to the session and state_ instead of copying them, so tasks see what an earlier
// connect has learned.
Prot_MRL::Prot_MRL(const FlashSession& session) : WritePlanProt(session), mrl_{session_, state_} {}

// The queued tasks go before the device state they were planned on.
Prot_MRL::~Prot_MRL() { tasks_.Clear(); }

// The built image is released after the run and not before, because _QueueMain gave it to the
// queued tasks as their source.
u32 Prot_MRL::_RunTasks()
{
    const u32 result = tasks_.Run();
    flashImage_.reset();
    return result;
}

u32 Prot_MRL::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer*)
{
    DeviceInfo& device = *session_.device;
    // Stored before a task is created, so the setting is already in place when the connect task
    // runs.
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    tasks_.Clear();
    // With a boot image of this kind loaded, the download takes the place of the normal connect
    // and the device setup below is skipped.
    if (device.bootImageLoaded && device.bootImageKind == 1) {
        return tasks_.RunSingleTask(new Task_DownloadUserImage_MRL(mrl_, mode));
    }
    const u32 result = tasks_.RunSingleTask(new Task_Connect_MRL(mrl_, mode, speed));
    // The device record is completed once: a reconnect after that returns here and leaves it
    // alone.
    if (result != 0 || device.IsLoadCompleted()) return result;
    FinishSetup();
    device.protocolCode = GetDeviceInfo(KIND_PROTOCOL);
    device.SetLoadComplete();
    return SetResult(0);
}

u32 Prot_MRL::SetClockInfo(u8, u32, u32, u32)
{
    return 0;
}

u32 Prot_MRL::SetupClock()
{
    return 0;
}

// Picks the candidate rates by interface, then keeps those the link supports. If a serial link
// takes just 9600 and 115200 of them, lowest is 9600, highest 115200 and count 2. Passing null for
// rates asks for the summary alone; otherwise the array must have room for count entries.
u32 Prot_MRL::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    AbstractDriver& link = *session_.driver;
    std::vector<u32> candidates;
    u8 valid = 0;
    u32 defaultRate = 0;
    switch (link.GetInterfaceType()) {
    case INTERFACE_SERIAL:
        candidates = SERIAL_RATES;
        valid = 1;
        defaultRate = SERIAL_DEFAULT;
        break;
    case INTERFACE_SWD:
        // The probe's own list is cut at the highest speed allowed for this device group before
        // the link is asked.
        for (u32 rate : GetSWDBaudrateList(link.GetType())) {
            if (rate <= UtilityMRL::GetSwdMaxSpeed()) candidates.push_back(rate);
        }
        defaultRate = SWD_DEFAULT;
        break;
    case INTERFACE_SERIAL_BRIDGE:
        candidates = BRIDGE_RATES;
        valid = 1;
        defaultRate = SERIAL_DEFAULT;
        break;
    default: break;
    }
    std::vector<u32> offered;
    for (u32 rate : candidates) {
        if (link.IsSupportedBaudrate(rate)) offered.push_back(rate);
    }
    info->settable = valid;
    info->cpuClock = 0;
    info->interfaceClock = 0;
    info->listFlag = 0;
    // min_element and max_element return the end iterator on an empty list, which must not be
    // dereferenced; no rates therefore give 0.
    info->lowest = offered.empty() ? 0 : *std::min_element(offered.begin(), offered.end());
    info->highest = offered.empty() ? 0 : *std::max_element(offered.begin(), offered.end());
    info->count = static_cast<u32>(offered.size());
    info->defaultRate = defaultRate;
    if (rates != nullptr) std::copy(offered.begin(), offered.end(), rates);
    return SetResult(0);
}

// Can complete the device setup as Connect does, if that hasn't happened yet; a failed task leaves
// it open.
u32 Prot_MRL::SetupBaudrate(u32 rate)
{
    tasks_.Clear();
    const u32 result = tasks_.RunSingleTask(new Task_SetupBaudrate_MRL(mrl_, rate));
    if (result != 0 || session_.device->IsLoadCompleted()) return result;
    FinishSetup();
    session_.device->SetLoadComplete();
    return SetResult(0);
}

u32 Prot_MRL::FinishSetup()
{
    return 0;
}

u32 Prot_MRL::GetDeviceInfo(u32 kind)
{
    const DeviceInfo& device = *session_.device;
    switch (kind) {
    case KIND_HEADER: {
        // A four-byte device code is put together low byte first, so 78 56 34 12 becomes
        // 0x12345678. If that family supports headers, the external memory decides; in the other
        // cases the flag found on connecting does.
        if (device.deviceCode.size() == 4) {
            // The casts to u32 come before the shifts, as a promoted signed int could overflow
            // when shifted by 24.
            const u32 chip = u32{device.deviceCode[0]} | u32{device.deviceCode[1]} << 8 |
                             u32{device.deviceCode[2]} << 16 | u32{device.deviceCode[3]} << 24;
            if (UtilityMRL::IsSupportHeader(UtilityMRL::GetDeviceFamily(chip))) return device.externalMemory ? 1 : 0;
        }
        return state_.headerSupport ? 1 : 0;
    }
    case KIND_EXTERNAL_FLASH: return device.externalMemory ? 1 : 0;
    case KIND_32: return 1;
    case KIND_PROTOCOL: return DEVICE_PROTOCOL_MRL;
    default: return 0;
    }
}

// The output pointer isn't written, so a caller has to look at the result first. The same holds
// for the checksum and range blank check below.
u32 Prot_MRL::BlankCheck(u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// Erases first, then writes and verifies, and stops at the first error. Ranges that miss the
// erasable or writable memory and images without data are passed over quietly; the check at the
// end makes it an error if no task ran at all.
u32 Prot_MRL::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32, u32 flags)
{
    const MemoryInfo& memory = session_.device->memory;
    // The procedure bits decide about verifying, so the caller's own flag is dropped and set again
    // below just for write with verify.
    flags &= ~OPT_VERIFY_AFTER_WRITE;
    AddressRange work;
    u32 result = _StartAutoProcedure(ranges, flags, work);
    if (result != 0) return result;
    if ((flags & AUTO_SKIP_ERASE) == 0) {
        // Without chip erase support, a request to erase everything falls through to erasing the
        // memory area.
        if ((procedure & PROCEDURE_ERASE_ALL) != 0 && state_.chipEraseSupport) {
            result = tasks_.RunSingleTask(new Task_ChipErase_MRL(mrl_));
        } else if ((procedure & (PROCEDURE_ERASE_ALL | PROCEDURE_ERASE_MEMORY)) != 0) {
            result = Erase(AREA_SELECT_MEMORY, 0);
        } else if ((procedure & PROCEDURE_ERASE_RANGES) != 0) {
            const AddressRange part = memory.GetOperableAddressRange(work, MemoryInfo::Erase);
            if (!part.IsEmpty()) result = RangeEraseArray(part, 0);
        }
        if (result != 0) return result;
    }
    const bool write = (procedure & PROCEDURE_WRITE) != 0;
    const bool verify = (procedure & PROCEDURE_VERIFY) != 0;
    if ((write || verify) && memory.HasAreaData(image, AREA_SELECT_MEMORY, flags)) {
        const AddressRange part = memory.FilterAddress(work, MemoryInfo::Write);
        if (write && verify) {
            result = RangeWriteArray(image, part, flags | OPT_VERIFY_AFTER_WRITE);
        } else if (write) {
            result = RangeWriteArray(image, part, flags);
        } else {
            result = RangeVerifyArray(image, part, flags);
        }
        if (result != 0) return result;
    }
    if (tasks_.runCount == 0) return SetResult(qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    return SetResult(0);
}

// Chip erase is used for AREA_SELECT_ALL alone. AutoProcedure passes AREA_SELECT_MEMORY and so
// gets an erase by ranges.
u32 Prot_MRL::Erase(u32 areaType, u32)
{
    tasks_.Clear();
    if (areaType == AREA_SELECT_ALL && state_.chipEraseSupport) {
        tasks_.AddTail(new Task_ChipErase_MRL(mrl_));
        return _RunTasks();
    }
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.AddTail(new Task_Erase_MRL(mrl_, ranges));
    return _RunTasks();
}

bool Prot_MRL::_BuildsFlashImage(u32 options) const
{
    return (options & OPT_FLASH_IMAGE_HEADERS) != 0 && UtilityMRL::IsSupportHeader(state_.family);
}

// Adds the tasks for ordinary memory in the order erase, write, verify, but doesn't run them. If
// the flash image can't be built, it returns that error with nothing added.
u32 Prot_MRL::_QueueMain(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                         const AddressRange& list, bool buildImage, u32 options)
{
    const MemoryInfo& memory = session_.device->memory;
    const HexBuffer* source = &image;
    AddressRange writeList = list;
    AddressRange verifyList = list;
    if (buildImage) {
        auto built = std::make_unique<HexBuffer>();
        UtilityMRL::FlashImage flashImage(mrl_, image, list);
        const u32 created = flashImage.CreateFlashImage(*built);
        if (created != 0) return created;
        // The built image may cover other addresses than the caller's data, so the write list is
        // taken from it anew, still limited to the permitted ranges. The erase below follows this
        // new list.
        writeList = memory.GetAddressList(*built, ranges, options);
        verifyList = flashImage.GetModifiedVerifyRange(writeList);
        flashImage_ = std::move(built);
        // The pointer has to come from the member: built is empty after the move, and the tasks
        // run after this function has returned.
        source = flashImage_.get();
    }
    if (write) {
        if ((options & OPT_NO_ERASE) == 0) {
            tasks_.AddTail(new Task_Erase_MRL(mrl_, memory.AlignedEraseUnit(writeList, 0, 0xFFFFFFFF)));
        }
        tasks_.AddTail(new Task_Write_MRL(mrl_, writeList, *source));
    }
    if (verify) tasks_.AddTail(new Task_ReadVerify_MRL(mrl_, verifyList, *source));
    return SetResult(0);
}

// Works on a whole area. Nothing queued, whether for lack of data or because neither write nor
// verify was asked for, counts as NO_DATA_IN_RANGE.
u32 Prot_MRL::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options)
{
    SetResult(0);
    const MemoryInfo& memory = session_.device->memory;
    // Configuration and OTP areas are written from the caller's data as it stands, even if the
    // option asks for a flash image.
    const bool buildImage = _BuildsFlashImage(options) && !MemoryInfo::IsConfigOtpArea(area);
    const AddressRange ranges = memory.AreaToAddressList(area, MemoryInfo::Write);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    // Old tasks go before the old built image, since they may still refer to it.
    tasks_.Clear();
    flashImage_.reset();
    const AddressRange list = memory.GetAddressList(image, ranges, options);
    if (!list.IsEmpty()) {
        const u32 queued = _QueueMain(write, verify, image, ranges, list, buildImage, options);
        if (queued != 0) return queued;
    }
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return _RunTasks();
}

// Splits the range into ordinary memory and the configuration/OTP part, which follow different
// rules. The refusals come before the queue is filled, so a bad OTP range also keeps the ordinary
// part from being written.
u32 Prot_MRL::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                                   u32 options)
{
    SetResult(0);
    const MemoryInfo& memory = session_.device->memory;
    if (memory.IsStrideOverArea(range)) return SetResult(qvlerr::INVALID_ADDRESS);
    AddressRange rest = range;
    const AddressRange otpPart = memory.ExtractConfigOTPRange(rest);
    const AddressRange mainRanges = memory.FilterAddress(rest, MemoryInfo::Write);
    const AddressRange mainList = memory.GetAddressList(image, mainRanges, options);
    const AddressRange otpList =
        memory.GetAddressListNoAlignedWriteUnit(image, memory.FilterAddress(otpPart, MemoryInfo::Write), options);
    // The OTP list is gathered without widening it to write units, so data that doesn't fill whole
    // units is refused instead of touching bytes the caller didn't supply.
    if (!otpList.IsEmpty() && !memory.IsAlignedWriteUnitSize(otpList)) return SetResult(qvlerr::INVALID_ADDRESS);
    if (mainList.IsEmpty() && otpList.IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    tasks_.Clear();
    flashImage_.reset();
    if (!mainList.IsEmpty()) {
        const u32 queued = _QueueMain(write, verify, image, mainRanges, mainList, _BuildsFlashImage(options), options);
        if (queued != 0) return queued;
    }
    // OTP tasks come after the main ones, use the caller's image and have no erase in front of
    // them.
    if (!otpList.IsEmpty()) {
        if (write) tasks_.AddTail(new Task_Write_MRL(mrl_, otpList, image));
        if (verify) tasks_.AddTail(new Task_ReadVerify_MRL(mrl_, otpList, image));
    }
    return _RunTasks();
}

u32 Prot_MRL::Read(HexBuffer& image, u32 areaType, u32)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Read);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    tasks_.Clear();
    tasks_.AddTail(new Task_Read_MRL(mrl_, ranges, image));
    return _RunTasks();
}

u32 Prot_MRL::CheckSum(u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_MRL::RangeBlankCheck(u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// The ranges are used as given, without the alignment to erase units that _QueueMain applies. A
// range that crosses out of its area is refused before the queue is touched.
u32 Prot_MRL::RangeEraseArray(const AddressRange& ranges, u32)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    tasks_.AddTail(new Task_Erase_MRL(mrl_, ranges));
    return _RunTasks();
}

u32 Prot_MRL::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    tasks_.Clear();
    tasks_.AddTail(new Task_Read_MRL(mrl_, ranges, image));
    return _RunTasks();
}

u32 Prot_MRL::RangeCheckSum(u32, u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_MRL::WriteDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_MRL::VerifyDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_MRL::ReadDeviceOption(HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// With CONFIG_SKIP_SETUP set, it reports success and leaves the device as it is. The disconnect
// task takes no session or device state, so it can run even if a connect failed halfway.
u32 Prot_MRL::Disconnect()
{
    SetResult(0);
    if (session_.settings->config[CONFIG_SKIP_SETUP] != 0) return 0;
    tasks_.Clear();
    return tasks_.RunSingleTask(new Task_Disconnect_MRL());
}
