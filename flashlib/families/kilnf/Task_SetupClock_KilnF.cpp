/*
 * Sets the device clocks and derives the link timing and peripheral frequency limit from them. On
 * KPX devices Run has _CheckPasswords unlock the device first, and a failure there keeps the clock
 * command from being sent. The clocks the device reports are checked before they are stored in the
 * device information, since later divisions depend on them. Accepted passwords are stored there
 * too.
 */
#include "families/kilnf/Task_SetupClock_KilnF.h"

#include <algorithm>
#include <cstring>

#include "api/core/ApiConstants.h"
#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/UtilityKilnF.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 CONNECT_KIND_FIRST_PASSWORD = 2;
constexpr u32 CONNECT_KIND_SECOND_PASSWORD = 3;
constexpr u32 FREQUENCY_WAIT_MS = 50;
constexpr u32 FRAME_WAIT_FACTOR = 383;

// The stored password of the right length, or the caller's answer.
u32 GetPassword(const FlashSession& session, u32 kind, u32 length, u8* buffer)
{
    // Fills the whole buffer first because a password may be shorter than it. The bytes after the
    // requested length then reach CheckPassword as 0xFF.
    std::memset(buffer, 0xFF, BootKilnF::PASSWORD_LENGTH);
    return GetConnectValue(session, kind, 0, buffer, length);
}

}  // namespace

u32 Task_SetupClock_KilnF::_CheckPasswords(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    const u32 firstLength = UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_FIRST_PASSWORD_LENGTH);
    const u32 secondLength = UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_SECOND_PASSWORD_LENGTH);
    u8 first[BootKilnF::PASSWORD_LENGTH];
    u8 second[BootKilnF::PASSWORD_LENGTH];
    // Both passwords are obtained before either is checked, because each check is passed both
    // buffers.
    u32 result = GetPassword(session, CONNECT_KIND_FIRST_PASSWORD, firstLength, first);
    if (result != 0) return result;
    result = GetPassword(session, CONNECT_KIND_SECOND_PASSWORD, secondLength, second);
    if (result != 0) return result;

    result = BootKilnF::CheckPassword(session.driver, 1, first, second);
    if (result != 0) return result;
    // Stored only after the device has accepted it, and without the padding.
    device.GetConnectData(CONNECT_KIND_FIRST_PASSWORD)->assign(first, first + firstLength);

    result = BootKilnF::CheckPassword(session.driver, 2, first, second);
    if (result == 0) {
        device.GetConnectData(CONNECT_KIND_SECOND_PASSWORD)->assign(second, second + secondLength);
    } else if (result == qvlerr::DEVICE_AUTHENTICATION) {
        // The second password guards only part of the device; go on without it.
        session.events->Warning(EVENT_WARNING_SECOND_PASSWORD_REJECTED);
        // Clears the rejection so that Run goes on to set the clocks. The rejected password is not
        // stored, and any other error is still returned.
        result = SetResult(0);
    }
    return result;
}

u32 Task_SetupClock_KilnF::Run(const FlashSession& session)
{
    SetResult(0);
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    u32 result = 0;
    if (UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_KPX) != 0) result = _CheckPasswords(session);

    BootKilnF::FreqSetInfo clocks = {};
    if (result == 0) result = BootKilnF::SetFrequency(link, &clocks, inputClock_, systemClock_);
    if (result == 0) {
        Wait_ms(FREQUENCY_WAIT_MS);
        // The peripheral limit below divides by both clocks unless they are equal.
        if ((clocks.systemClock == 0) != (clocks.peripheralClock == 0)) {
            result = SetResult(qvlerr::UNRECOGNIZED_RESPONSE);
        }
    }
    if (result == 0) {
        device.systemClock = clocks.systemClock;
        device.peripheralClock = clocks.peripheralClock;
        if (link->GetInterfaceType() == INTERFACE_SERIAL_ECHO) {
            // Clocks below 1 MHz get the wait of 1 MHz, the longest the formula gives.
            const u32 megahertz = std::max<u32>(1, clocks.systemClock / 1000000);
            // Adding 0.5 before the cast rounds to the nearest whole number. At 80 MHz, 383 / 80
            // is about 4.79 and gives 5; at 1 MHz the result is 383.
            link->SetFrameWait(static_cast<u32>(static_cast<double>(FRAME_WAIT_FACTOR) / megahertz + 0.5));
        }
        // A completed load keeps the frequency range it already has.
        if (!device.IsLoadCompleted()) {
            device.sciFrequency.minimum = 0;
            if (clocks.systemClock == clocks.peripheralClock) {
                device.sciFrequency.maximum = clocks.systemClock;
            } else {
                // system maximum / (system / peripheral), rounded half up, without overflow.
                const u64 numerator = u64{device.cpuFrequency.maximum} * clocks.peripheralClock;
                // A CPU maximum of 120 MHz with a system clock of 80 MHz and a peripheral clock of
                // 40 MHz gives 60 MHz. The divisor cannot be 0 here: the clocks differ, and the
                // check above has refused a pair with a single zero.
                device.sciFrequency.maximum =
                    static_cast<u32>((2 * numerator + clocks.systemClock) / (2 * u64{clocks.systemClock}));
            }
        }
    }
    // Reached on failure as well, so each Begin gets its End.
    session.events->End(result);
    return result;
}
