/*
 * Supplies what a link inherits when it does not override an optional operation: a "not supported"
 * result, no action or false. The 32-bit memory helpers are built on the byte-wise virtuals.
 * ExchangeFailed and BeginRequest share the failure flag and its time: the first records them, and
 * the second, called before a request is sent, uses them to decide how long to drain late input.
 */
#include "link/AbstractDriver.h"

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"

u32 AbstractDriver::GetTargetStatus(tag_QVL_TargetStatus*) const
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::SetPowerSupply(u16)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::SetIO(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::GetIO(u32*, u32*) const
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::SetReset(u8)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::GetReset(u8*) const
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::SendRecvBurst(const u8*, u32, u8*, u32*, u16, const u8*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

void AbstractDriver::ClearBuffer() {}

void AbstractDriver::DiscardInput() {}

void AbstractDriver::DiscardInputFor(u32) {}

void AbstractDriver::BeginRequest()
{
    if (exchangeFailed_) {
        // Cleared at once, so only the first request after a failure pays for the wait.
        exchangeFailed_ = false;
        const u64 elapsed = SteadyClockMs() - failedAtMs_;
        // A failure 300 ms ago leaves 700 ms to drain; from 1000 ms on there is no wait, and the
        // test also keeps the unsigned subtraction from wrapping.
        if (elapsed < STALE_ANSWER_GRACE_MS) DiscardInputFor(static_cast<u32>(STALE_ANSWER_GRACE_MS - elapsed));
    }
    // Runs even without a failure, to drop input already queued.
    DiscardInput();
}

// Returning the code lets a caller record the failure and return in one statement; a further
// failure restarts the grace period.
u32 AbstractDriver::ExchangeFailed(u32 result)
{
    exchangeFailed_ = true;
    failedAtMs_ = SteadyClockMs();
    return result;
}

void AbstractDriver::SetSecretExchange(bool) {}

u32 AbstractDriver::SetupSWD(u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

void AbstractDriver::ReleaseSWD() {}

u32 AbstractDriver::WriteAPDP(u8, bool, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::ReadAPDP(u8, bool, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::WriteMemory(u32, u32, const u8*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::ReadMemory(u32, u32, u8*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// Goes through the virtual WriteMemory, so a link that overrides only that gets this as well. The
// value is sent low byte first: 0x12345678 becomes 78 56 34 12.
u32 AbstractDriver::WriteMemory32(u32 address, u32 value)
{
    u8 bytes[4];
    DwordToByteLE(bytes, value);
    return WriteMemory(address, 4, bytes);
}

u32 AbstractDriver::ReadMemory32(u32 address, u32* value)
{
    u8 bytes[4] = {};
    u32 result = ReadMemory(address, 4, bytes);
    // On failure the caller's value stays untouched.
    if (result == 0) *value = ByteToDwordLE(bytes);
    return result;
}

u32 AbstractDriver::Debugger_ReadMemory(u32, u32, u8*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_WriteMemory(u32, u32, const u8*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::JLink_ExecuteCommand(const char*, char*, s32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_Reset(s32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_ConnectDevice()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_Halt()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// False also means the link cannot tell, so a loop waiting for a halt needs its own limit.
bool AbstractDriver::Debugger_IsHalted()
{
    return false;
}

u32 AbstractDriver::Debugger_Step()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_Run()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractDriver::Debugger_ClearAllBreakPoint()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}
