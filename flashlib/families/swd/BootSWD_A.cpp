#include "families/swd/BootSWD_A.h"

#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "link/AbstractDriver.h"

namespace {

u32 checkAndSetDpSelect(const FlashSession& session, u32 wanted)
{
    u32& cache = session.device->dpSelectCache;
    if (cache != wanted) {
        const u32 result = session.driver->WriteAPDP(BootSWD_A::DP_SELECT, false, wanted);
        if (result != 0) return result;
        cache = wanted;
    }
    return SetResult(0);
}

u32 SelectBankFor(const FlashSession& session, u8 reg, u8 bank)
{
    return reg == BootSWD_A::DP_CTRL_STAT ? checkAndSetDpSelect(session, bank & 0xFu) : 0;
}

}  // namespace

u32 BootSWD_A::WriteDP(const FlashSession& session, u8 reg, u8 bank, u32 value)
{
    const u32 result = SelectBankFor(session, reg, bank);
    if (result != 0) return result;
    return session.driver->WriteAPDP(reg, false, value);
}

u32 BootSWD_A::ReadDP(const FlashSession& session, u8 reg, u8 bank, u32* value)
{
    const u32 result = SelectBankFor(session, reg, bank);
    if (result != 0) return result;
    return session.driver->ReadAPDP(reg, false, value);
}
