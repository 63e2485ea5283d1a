/*
 * Closes a debug session in an order that matters, since the register writes still need the port
 * that is powered down at the end. CloseDebugAccess does those writes and the reset and stops at
 * its first failure. Only after its success does Run overwrite the ID registers, power the port
 * down and release the link.
 */
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/swd/BootSWD_A.h"
#include "families/swd/SwdSystemRegisters.h"
#include "families/swd/Task_SWD_A.h"
#include "families/swd/UtilitySWD_A.h"
#include "link/AbstractDriver.h"

namespace {

// The upper half 0xA05F is the key without which the core ignores a DHCSR write; the zero lower
// half clears the debug enable.
constexpr u32 DHCSR_DEBUG_OFF = 0xA05F0000;
constexpr u32 OCD_ID_REGISTERS[4] = {0x80000000, 0x80000100, 0x80000200, 0x80000300};

u32 CloseDebugAccess(const FlashSession& session)
{
    u32 result = UtilitySWD_A::ClearAbort(session);
    if (result == 0) {
        result = BootSWD_A::CpuMemReadModifyWriteU32(session, SwdSystemRegisters::DEBUG_CONTROL, 0,
                                                     SwdSystemRegisters::DEBUG_CONTROL_BIT);
    }
    if (result != 0) return result;
    SetResult(0);
    result = SwdSystemRegisters::WriteProtectedControl(session, UtilitySWD_A::DeviceId(session), 0);
    if (result == 0) result = session.driver->SetReset(0);
    if (result == 0) result = BootSWD_A::CpuMemWriteU32(session, BootSWD_A::DHCSR, DHCSR_DEBUG_OFF);
    return result;
}

}  // namespace

u32 Task_Disconnect_SWD_A::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    SetResult(0);
    u32 result = CloseDebugAccess(session);
    if (result == 0) {
        DeviceInfo& device = *session.device;
        if (device.idAuthenticated) {
            // Return values are dropped and recording is off here, so a failed overwrite cannot
            // turn the disconnect into an error.
            ResultRecordingOff off;
            for (u32 address : OCD_ID_REGISTERS) BootSWD_A::OcdRegWriteU32(session, address, 0xFFFFFFFF);
            device.idAuthenticated = false;
        }
        result = UtilitySWD_A::DisableDAP(session);
        session.driver->ReleaseSWD();
    }
    session.events->End(result);
    return result;
}
