/*
 * Writes one byte to a control register that is guarded by a protection register, using the
 * register addresses of the given device.
 */
#include "families/swd/SwdSystemRegisters.h"

#include "families/swd/BootSWD_A.h"
#include "families/swd/SwdDeviceTable.h"

namespace {

constexpr u32 ROW_OWN_PROTECTION = 10;  // the one device with registers elsewhere
constexpr u16 KEY_OPEN = 0xA502;
constexpr u16 KEY_CLOSE = 0xA500;

}  // namespace

u32 SwdSystemRegisters::WriteProtectedControl(const FlashSession& session, u32 deviceId, u8 control)
{
    const bool own = deviceId == FlashLibraryDeviceId(ROW_OWN_PROTECTION);
    const u32 protection = own ? 0x4001E8FE : 0x4001E3FE;
    const u32 controlRegister = own ? 0x4001E863 : 0x4001E40E;
    u16 p = 0;
    u32 result = BootSWD_A::CpuMemReadU16(session, protection, &p);
    // Both later writes start from the value read before opening, so its other bits survive:
    // 0x0001 is written as 0xA503 to open and as 0xA501 to close.
    if (result == 0) result = BootSWD_A::CpuMemWriteU16(session, protection, p | KEY_OPEN);
    // Only takes place once the opening write has succeeded.
    if (result == 0) result = BootSWD_A::CpuMemWriteU8(session, controlRegister, control);
    if (result == 0) result = BootSWD_A::CpuMemWriteU16(session, protection, p | KEY_CLOSE);
    return result;
}
