/*
 * Handles the session steps that work on the connection or the whole chip, not on address ranges.
 * Each task runs its body between a setup or initialize event and its end, and hands the work to
 * the driver or to one of the two boot command layers, chosen by interface where that matters.
 */
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "families/mrl/Tasks_MRL.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 SELECTOR_1 = 0x31;
constexpr u32 CHIP_ERASE_TIMEOUT_MS = 120000;
constexpr u32 RATE_SETTLE_MS = 10;

template <class Body>
u32 Reported(const FlashSession& session, u32 operation, Body body)
{
    session.events->Begin(operation, 0, false);
    const u32 result = body();
    session.events->End(result);
    return result;
}

}  // namespace

u32 Task_DownloadUserImage_MRL::Run(const FlashSession& session)
{
    return Reported(session, EVENT_OP_SETUP, [&] {
        // Only a direct serial connection with selector 0x31 gets past this; the port is then
        // enabled before the image is sent.
        if (session.driver->GetInterfaceType() != INTERFACE_SERIAL || selector_ != SELECTOR_1) {
            return SetResult(qvlerr::NOT_SUPPORTED);
        }
        session.driver->EnableCommPort(true);
        return BootMRL_A::DownloadUserImage(s_, session.device->bootImage);
    });
}

u32 Task_Disconnect_MRL::Run(const FlashSession& session)
{
    return Reported(session, EVENT_OP_SETUP, [&] {
        SetResult(0);
        {
            // A failed reset must not turn the disconnect into an error: recording is off within
            // this scope, and the success set afterwards is what the caller gets.
            ResultRecordingOff quiet;
            session.driver->Debugger_Reset(0);
        }
        return SetResult(0);
    });
}

u32 Task_SetupBaudrate_MRL::Run(const FlashSession& session)
{
    return Reported(session, EVENT_OP_SETUP, [&] {
        const u32 interfaceType = session.driver->GetInterfaceType();
        u32 result = 0;
        if (interfaceType == INTERFACE_SERIAL) {
            // The device is told first, at the old rate, and given 10 ms to switch before the host
            // follows. In the other order the command would go out at a rate the device does not
            // use yet.
            result = BootMRL_A::ChangeBaudrate(s_, rate_);
        } else if (interfaceType == INTERFACE_SERIAL_BRIDGE) {
            result = BootMRL_B::ActionUartBaud(s_, rate_);
        } else {
            return SetResult(0);
        }
        if (result != 0) return result;
        Wait_ms(RATE_SETTLE_MS);
        return session.driver->SetBaudrate(rate_);
    });
}

u32 Task_ChipErase_MRL::Run(const FlashSession& session)
{
    return Reported(session, EVENT_OP_INITIALIZE, [&] {
        TemporaryTimeout timeout(session.driver);
        // The erase runs as one long command, so the wait is raised to two minutes for this scope.
        // If that fails, no erase is started.
        const u32 set = timeout.Set(CHIP_ERASE_TIMEOUT_MS);
        if (set != 0) return set;
        return BootMRL_A::ChipEraseQSPI(s_);
    });
}
