#include "families/swd/UtilitySWD_A.h"

#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "families/swd/BootSWD_A.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 POWER_UP_REQUESTS = 0x50000000;  // CSYSPWRUPREQ | CDBGPWRUPREQ
constexpr u32 POWER_UP_ACKS = 0xA0000000;      // CSYSPWRUPACK | CDBGPWRUPACK
constexpr u32 DEBUG_RESET_REQUEST = 0x04000000;
constexpr u32 ALL_LANES = 0x00000F00;
constexpr u32 ABORT_ALL = 0x1F;
constexpr u64 POWER_TIMEOUT_MS = 5000;

// Part numbers (TARGETID bits 27-12) of the flash-library devices.
constexpr u16 FLASH_LIBRARY_PARTS[] = {0x01B0, 0x0160, 0x0130, 0x02F0, 0x0670, 0x0390, 0x03D0, 0x0580,
                                       0x0690, 0x0590, 0x0600, 0x06B0, 0x07C0, 0x06E0, 0x07A0, 0x0270,
                                       0x0150, 0x0100, 0x0310, 0x0340, 0x0360, 0x03E0};

// Polls CTRL/STAT until the acknowledge bits read as wanted.
u32 WaitPowerAcks(const FlashSession& session, u32 wanted)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u32 status = 0;
        const u32 result = BootSWD_A::ReadDP(session, BootSWD_A::DP_CTRL_STAT, BootSWD_A::BANK_CTRL_STAT, &status);
        if (result != 0) return result;
        if ((status & POWER_UP_ACKS) == wanted) return 0;
        if (SteadyClockMs() - start > POWER_TIMEOUT_MS) return SetResult(qvlerr::TIMEOUT);
    }
}

}  // namespace

u32 UtilitySWD_A::ClearAbort(const FlashSession& session)
{
    u32 result = BootSWD_A::WriteDP(session, BootSWD_A::DP_ABORT, 0, ABORT_ALL);
    if (result != 0) return result;
    u32 idr = 0;
    return BootSWD_A::ReadDP(session, BootSWD_A::DP_ABORT, 0, &idr);
}

u32 UtilitySWD_A::EnableDAP(const FlashSession& session)
{
    SetResult(0);
    u32 idr = 0;
    u32 result = BootSWD_A::ReadDP(session, BootSWD_A::DP_ABORT, 0, &idr);
    if (result == 0) result = ClearAbort(session);
    if (result != 0) return result;
    // Written directly: the cache may hold a value from before a reset of the port.
    result = session.driver->WriteAPDP(BootSWD_A::DP_SELECT, false, 0);
    if (result != 0) return result;
    session.device->dpSelectCache = 0;
    const u8 reg = BootSWD_A::DP_CTRL_STAT;
    const u8 bank = BootSWD_A::BANK_CTRL_STAT;
    result = BootSWD_A::WriteDP(session, reg, bank, POWER_UP_REQUESTS);
    if (result == 0) result = WaitPowerAcks(session, POWER_UP_ACKS);
    if (result == 0) result = ClearAbort(session);
    if (result == 0) result = BootSWD_A::WriteDP(session, reg, bank, POWER_UP_REQUESTS | DEBUG_RESET_REQUEST);
    if (result == 0) result = BootSWD_A::WriteDP(session, reg, bank, POWER_UP_REQUESTS | ALL_LANES);
    if (result != 0) return result;
    session.device->dapEnabled = true;
    return 0;
}

u32 UtilitySWD_A::DisableDAP(const FlashSession& session)
{
    SetResult(0);
    const u8 reg = BootSWD_A::DP_CTRL_STAT;
    const u8 bank = BootSWD_A::BANK_CTRL_STAT;
    u32 status = 0;
    u32 result = BootSWD_A::ReadDP(session, reg, bank, &status);
    if (result == 0) result = BootSWD_A::WriteDP(session, reg, bank, status & ~POWER_UP_REQUESTS);
    if (result == 0) result = WaitPowerAcks(session, 0);
    if (result != 0) return result;
    session.device->dapEnabled = false;
    return 0;
}

u32 UtilitySWD_A::GetTargetId(const FlashSession& session, u32* id)
{
    return BootSWD_A::ReadDP(session, BootSWD_A::DP_CTRL_STAT, BootSWD_A::BANK_TARGETID, id);
}

bool UtilitySWD_A::IsFlashLibraryDevice(u32 id)
{
    for (u16 part : FLASH_LIBRARY_PARTS) {
        const u32 entry = (u32{part} << 12) | DESIGNER_BITS;
        if (((id ^ entry) & ID_MASK) == 0) return true;
    }
    return false;
}
