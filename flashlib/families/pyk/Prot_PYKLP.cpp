/*
 * Carries out the few operations a low-power device can do and answers the others with
 * NOT_SUPPORTED. Connect runs the task that describes the memory areas in the session's device;
 * writing and checksums look their addresses up there, so they need that description first. Both
 * write entries meet in _RunChipEP, which hands the image and its address parts to one
 * erase-and-program task. The combined procedure is narrowed to the possible steps before the
 * shared classic sequence runs it.
 */
#include "families/pyk/Prot_PYKLP.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/classic/ClassicAutoProcedure.h"
#include "families/pyk/PYKBaudrates.h"
#include "families/pyk/PYKEngineSupport.h"
#include "families/pyk/Task_Connect_PYK.h"
#include "families/pyk/Task_Memory_PYK.h"

namespace {

// The mode entry puts the line at this rate and the low-power connect task does not change it
// afterwards, so Connect cannot honour another speed.
constexpr u32 LOW_POWER_RATE = 115200;
// The steps of the combined procedure that these devices can do.
constexpr u32 DOABLE_STEPS = PROCEDURE_WRITE | PROCEDURE_DEVICE_CHECKSUM | PROCEDURE_IMAGE_CHECKSUM;

u32 NotSupported()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

}  // namespace

// Speed and mode are checked before a task is run, so a refused call sends nothing to the device
// from here. The image is not needed for this protocol's connection.
u32 Prot_PYKLP::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer*)
{
    if (speed != LOW_POWER_RATE) return SetResult(qvlerr::BAUDRATE_NOT_SUPPORTED);
    if (mode != 1 && mode != 2) return SetResult(qvlerr::INVALID_ARGUMENT);
    return RunPYKConnect(*this, session_, tasks_, flags, new Task_Connect_PYKLP(flags, mode == 1));
}

u32 Prot_PYKLP::SetClockInfo(u8, u32, u32, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::SetupClock()
{
    return NotSupported();
}

u32 Prot_PYKLP::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    FillPYKBaudrateInfo(PYK_SERIAL_RATES, LOW_POWER_RATE, info, rates);
    return SetResult(0);
}

u32 Prot_PYKLP::SetupBaudrate(u32)
{
    return NotSupported();
}

// The rate is fixed and there is no clock to set, so success is reported without any traffic.
u32 Prot_PYKLP::FinishSetup()
{
    return SetResult(0);
}

// Kind 11 names the one checksum method that CheckSum accepts, and 902 the protocol code held in
// the device description. An unknown kind gives 0, not an error code.
u32 Prot_PYKLP::GetDeviceInfo(u32 kind)
{
    switch (kind) {
    case 11: return CHECKSUM_KIND_CRC16;
    case 902: return session_.device->protocolCode;
    default: return 0;
    }
}

u32 Prot_PYKLP::BlankCheck(u32, u32, u32*)
{
    return NotSupported();
}

// The device has no erase of its own, no verify and no options: those steps
// are left out, and a procedure left with nothing to run ends with 0xE3000110.
u32 Prot_PYKLP::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                              u32 flags)
{
    // A request for erase, write and verify goes on as write alone. The verify-after-write option
    // is cleared because Verify can only answer NOT_SUPPORTED, and checksums are asked for by area
    // because RangeCheckSum is not supported while CheckSum is.
    return RunClassicAutoProcedure(*this, session_, tasks_, procedure & DOABLE_STEPS, image, ranges, option,
                                   (flags & ~OPT_VERIFY_AFTER_WRITE) | AUTO_CHECKSUM_BY_AREA);
}

u32 Prot_PYKLP::Erase(u32, u32)
{
    return NotSupported();
}

// An empty address list ends with NO_DATA_IN_RANGE before a task is queued, so the device is not
// erased for a write that has nothing to program.
u32 Prot_PYKLP::_RunChipEP(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    const AddressRange parts = session_.device->memory.GetAddressList(image, ranges, flags);
    if (parts.IsEmpty()) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    tasks_.Clear();
    tasks_.AddTail(new Task_ChipEP_PYKLP(parts, image));
    return tasks_.Run();
}

// The area type becomes the list of its writable ranges; a type that has none is refused here,
// before the image is looked at.
u32 Prot_PYKLP::Write(const HexBuffer& image, u32 areaType, u32 flags)
{
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Write);
    if (ranges.IsEmpty()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    return _RunChipEP(image, ranges, flags);
}

u32 Prot_PYKLP::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    const MemoryInfo& memory = session_.device->memory;
    // Programming includes the erase, so a range that crosses areas or does not fit the erase
    // units is refused: erasing a unit in part is not possible, and its other bytes would be lost.
    if (memory.IsStrideOverArea(ranges) || !memory.IsAlignedEraseUnitSize(ranges)) {
        return SetResult(qvlerr::INVALID_ADDRESS);
    }
    return _RunChipEP(image, ranges, flags);
}

u32 Prot_PYKLP::Verify(const HexBuffer&, u32, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::Read(HexBuffer&, u32, u32)
{
    return NotSupported();
}

// The task takes one start and one end, so an area type that maps to no span or to several is
// refused. The area is tested before the method, which decides the error reported when both are
// wrong.
u32 Prot_PYKLP::CheckSum(u32 method, u32 areaType, u32, u32* sum)
{
    const AddressRange span = session_.device->memory.GetAreaAddress(areaType, MemoryInfo::Any);
    if (span.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    if (method != CHECKSUM_KIND_CRC16) return SetResult(qvlerr::INVALID_ARGUMENT);
    const Address& a = span.GetList().front();
    // The task fills this local through its pointer, and the value is copied out on success only;
    // after a failure *sum keeps its old content.
    u16 crc = 0;
    tasks_.Clear();
    tasks_.AddTail(new Task_ChipCRC_PYKLP(a.start, a.end, &crc));
    const u32 result = tasks_.Run();
    if (result == 0) *sum = crc;
    return result;
}

u32 Prot_PYKLP::RangeBlankCheck(u32, u32, u32, u32*)
{
    return NotSupported();
}

u32 Prot_PYKLP::RangeEraseArray(const AddressRange&, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::RangeVerifyArray(const HexBuffer&, const AddressRange&, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::RangeReadArray(HexBuffer&, const AddressRange&, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::RangeCheckSum(u32, u32, u32, u32, u32*)
{
    return NotSupported();
}

u32 Prot_PYKLP::WriteDeviceOption(const HexBuffer&, u32, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::VerifyDeviceOption(const HexBuffer&, u32, u32)
{
    return NotSupported();
}

u32 Prot_PYKLP::ReadDeviceOption(HexBuffer&, u32, u32)
{
    return NotSupported();
}

// No command is sent. Success is returned rather than NOT_SUPPORTED so that the normal end of a
// session does not count as a failure.
u32 Prot_PYKLP::Disconnect()
{
    return SetResult(0);
}
