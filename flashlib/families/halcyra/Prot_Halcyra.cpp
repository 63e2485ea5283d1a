/*
 * Translates the library's operations for a Halcyra device into tasks, runs them through tasks_
 * and returns their result. Connect only stores settings; SetupClock runs the handshake that
 * relies on them, and SetupBaudrate completes the load. Operations on an area type look up its
 * ranges in the device's memory map, while range operations check the caller's ranges against that
 * map, so both need the handshake to have filled it. Writes and verifies of both forms meet in
 * _RunWritePlan, and CRC requests meet in _RunCheckSum.
 */
#include "families/halcyra/Prot_Halcyra.h"

#include <algorithm>

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/halcyra/HalcyraPlan.h"
#include "families/halcyra/Task_Halcyra.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u8 TYPE_2_DEVICE = 2;
// Upper limit for the default rate on a serial port; faster rates that the port supports can still
// be listed for a standard device.
constexpr u32 SERIAL_DEFAULT_LIMIT = 115200;

}  // namespace

// The handshake stores the device type from the signature as a one-byte deviceCode, so the
// comparison holds only for exactly that one byte. The type alone is not enough: a standard device
// that reports 2 does not count.
bool Prot_Halcyra::IsType2Device() const
{
    return riscv_ && session_.device->deviceCode == std::vector<u8>{TYPE_2_DEVICE};
}

// Clears the list first, so that tasks of an earlier operation do not run again with this one.
u32 Prot_Halcyra::RunOne(AbstractTask* task)
{
    tasks_.Clear();
    tasks_.AddTail(task);
    return tasks_.Run();
}

// Exchanges nothing with the device. It must come before SetupClock, because the handshake reads
// the check flag to decide whether to compare devices and read areas, and builds the memory map
// with this protocol code.
u32 Prot_Halcyra::Connect(u32, u32, u32 flags, const HexBuffer*)
{
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    session_.device->protocolCode = riscv_ ? DEVICE_PROTOCOL_HALCYRA_RISCV : DEVICE_PROTOCOL_HALCYRA;
    return SetResult(0);
}

// The arguments have no effect: the clock is the one the device reported in its signature, which
// the handshake saved.
u32 Prot_Halcyra::SetClockInfo(u8, u32, u32, u32)
{
    session_.device->peripheralClock = session_.device->savedOperatingClock;
    return SetResult(0);
}

u32 Prot_Halcyra::SetupClock()
{
    return RunOne(new Task_SetupClock_Halcyra(riscv_));
}

// `rates` may be null, which lets a caller learn the count first. Otherwise it must have room for
// the whole list, since its size is not passed in.
u32 Prot_Halcyra::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    const AbstractDriver& link = *session_.driver;
    *info = tag_QVL_BaudrateInfo{};
    // Other interfaces have no rate to set: the record stays zeroed, with settable at 0, and
    // `rates` is not touched.
    if (link.GetInterfaceType() != INTERFACE_SERIAL) return SetResult(0);
    const DeviceInfo& device = *session_.device;
    const bool serialPort = link.GetType() == TOOL_SERIAL;
    // peripheralClock comes from the signature, so the list is meaningful only after the
    // handshake.
    const std::vector<u32> list = HalcyraBaudrates(riscv_, serialPort, device.peripheralClock,
                                                   [&link](u32 rate) { return link.IsSupportedBaudrate(rate); });
    info->settable = 1;
    info->cpuClock = device.systemClock;
    info->interfaceClock = device.peripheralClock;
    info->listFlag = riscv_ ? 0 : 1;
    info->lowest = GetMinBaudrate(list);
    info->highest = GetMaxBaudrate(list);
    info->count = static_cast<u32>(list.size());
    info->defaultRate = serialPort ? GetDefaultBaudrate(list, SERIAL_DEFAULT_LIMIT, true)
                                   : GetDefaultBaudrate(list, 0, false);
    if (rates != nullptr) std::copy(list.begin(), list.end(), rates);
    return SetResult(0);
}

u32 Prot_Halcyra::SetupBaudrate(u32 rate)
{
    const u32 result = RunOne(new Task_SetupBaudrate_Halcyra(rate));
    // The load completes once, at the first rate change that succeeds. From then on the handshake
    // compares a device with the stored type and areas instead of storing them, so a failed change
    // must not get past this line.
    if (result != 0 || session_.device->IsLoadCompleted()) return result;
    FinishSetup();
    session_.device->SetLoadComplete();
    return result;
}

u32 Prot_Halcyra::FinishSetup()
{
    return 0;
}

// Kinds without a case of their own answer 0, the same as a feature that is absent; no result code
// is recorded.
u32 Prot_Halcyra::GetDeviceInfo(u32 kind)
{
    switch (kind) {
    case 3: return 16;
    // Uses the same condition as CheckSum and RangeCheckSum, so the CRC is announced exactly where
    // they accept it.
    case 11: return IsType2Device() ? CHECKSUM_KIND_CRC32 : 0;
    case 32:
    case 900:
    case 901: return 1;
    case 902: return session_.device->protocolCode;
    default: return 0;
    }
}

u32 Prot_Halcyra::BlankCheck(u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_Halcyra::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                                u32 flags)
{
    return RunClassicAutoProcedure(*this, session_, tasks_, procedure, image, ranges, option, flags);
}

u32 Prot_Halcyra::Erase(u32 areaType, u32)
{
    const AddressRange list = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase);
    // An empty list means that the map has no area of this type that can be erased; it is reported
    // instead of running a task with nothing to do.
    if (list.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return RunOne(new Task_Erase_Halcyra(list));
}

u32 Prot_Halcyra::Read(HexBuffer& image, u32 areaType, u32)
{
    const AddressRange list = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Read);
    if (list.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return RunOne(new Task_Read_Halcyra(list, image));
}

// The task writes to a local value, so `sum` keeps its old content on failure. The local outlives
// the run, because RunOne returns only after the task is done.
u32 Prot_Halcyra::_RunCheckSum(u32 first, u32 last, u32* sum)
{
    u32 crc = 0;
    const u32 result = RunOne(new Task_CheckSum_Halcyra(first, last, &crc));
    if (result == 0) *sum = crc;
    return result;
}

u32 Prot_Halcyra::CheckSum(u32 method, u32 areaType, u32, u32* sum)
{
    if (!IsType2Device()) return SetResult(qvlerr::NOT_SUPPORTED);
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    const AddressRange list = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Any);
    // The CRC command takes a single start and end, so an area type that maps to several separate
    // ranges cannot be answered with one value.
    if (list.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunCheckSum(list.GetStartAddress(), list.GetEndAddress(), sum);
}

u32 Prot_Halcyra::RangeBlankCheck(u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_Halcyra::RangeEraseArray(const AddressRange& ranges, u32)
{
    // A range must stay within one area, because the tasks look up the area type from the start
    // address alone.
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return RunOne(new Task_Erase_Halcyra(ranges));
}

u32 Prot_Halcyra::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32)
{
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return RunOne(new Task_Read_Halcyra(ranges, image));
}

u32 Prot_Halcyra::RangeCheckSum(u32 method, u32 start, u32 end, u32, u32* sum)
{
    if (!IsType2Device()) return SetResult(qvlerr::NOT_SUPPORTED);
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (session_.device->memory.IsStrideOverArea(start, end)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RunCheckSum(start, end, sum);
}

u32 Prot_Halcyra::WriteDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_Halcyra::VerifyDeviceOption(const HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_Halcyra::ReadDeviceOption(HexBuffer&, u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 Prot_Halcyra::Disconnect()
{
    return SetResult(0);
}

u32 Prot_Halcyra::BootCommand(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// Shared end of the area and range forms. The plan is computed in full before the task list is
// touched, and the image must stay alive until the run ends, since the tasks keep a pointer to it.
u32 Prot_Halcyra::_RunWritePlan(bool write, bool verify, const HexBuffer& image, const AddressRange& addresses,
                                u32 options)
{
    const HalcyraWritePlan plan = PlanHalcyraWrite(session_.device->memory, session_.device->deviceType,
                                                   IsType2Device(), addresses, write, verify, options);
    tasks_.Clear();
    // The order of the three steps matters: erasing after the write would destroy the data, and
    // the verify has to read what the write left behind.
    if (!plan.erase.IsEmpty()) tasks_.AddTail(new Task_Erase_Halcyra(plan.erase));
    if (!plan.write.IsEmpty()) tasks_.AddTail(new Task_Write_Halcyra(plan.write, image));
    if (!plan.verify.IsEmpty()) tasks_.AddTail(new Task_ReadVerify_Halcyra(plan.verify, image));
    // Reached when neither a write nor a verify has an address to work on; without it an image
    // that misses the area would pass as a success.
    if (tasks_.GetTaskCount() == 0) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return tasks_.Run();
}

u32 Prot_Halcyra::_WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 options)
{
    const MemoryInfo& memory = session_.device->memory;
    const AddressRange writable = memory.AreaToAddressList(areaType, MemoryInfo::Write);
    if (writable.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    // Only addresses for which the image counts as having data remain, and they are put in order
    // here because the plan passes them on to the verify unchanged.
    const AddressRange addresses = HalcyraVerifyOrder(memory, session_.device->deviceType,
                                                      memory.GetAddressList(image, writable, options));
    return _RunWritePlan(write, verify, image, addresses, options);
}

u32 Prot_Halcyra::_RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                                       u32 options)
{
    const MemoryInfo& memory = session_.device->memory;
    if (memory.IsStrideOverArea(range)) return SetResult(qvlerr::INVALID_ADDRESS);
    const AddressRange addresses = memory.GetAddressList(image, range, options);
    // Checked before planning, so the erase list is never derived from an empty set of addresses.
    if (addresses.IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    return _RunWritePlan(write, verify, image, addresses, options);
}
