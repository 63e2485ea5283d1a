/*
 * Reaches an Arm core through its SWD debug port and has a flash library in the target's memory
 * carry out erase and write commands. Register accesses to the debug and access ports form the
 * base, memory accesses are built on them, and core control and library commands are built on
 * memory accesses. All of them share the cached SELECT value in the session's device. A command is
 * placed in a block in target memory and polled until its busy byte clears. Writing is split up so
 * that the caller can work in between: SetupWriteData, then Write, then CheckWriteEnd until it
 * returns true.
 */
#include "families/swd/BootSWD_A.h"

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/swd/UtilitySWD_A.h"
#include "link/AbstractDriver.h"

namespace {

// The lowest bits give the access size: 0 for a byte, 1 for a halfword, 2 for a word. The
// address-increment bits are zero, so TAR does not advance and is set for each access.
constexpr u32 CSW_BYTE = 0x23000000;
constexpr u32 CSW_HALFWORD = 0x23000001;
constexpr u32 CSW_WORD = 0x23000002;
constexpr u32 DCRSR_WRITE = 0x10000;
constexpr u32 DHCSR_S_HALT = 1u << 17;
constexpr u32 HALT_TIMEOUT_MS = 500;
constexpr u32 RESET_RELEASE_WAIT_MS = 50;

u32 checkAndSetDpSelect(const FlashSession& session, u32 wanted)
{
    u32& cache = session.device->dpSelectCache;
    // The cache saves a SELECT write when port and bank stay the same. It changes only after the
    // write succeeded, so a failed one is tried again next time. Any SELECT write that bypasses
    // this function would leave the cache stale and send later accesses to the wrong bank.
    if (cache != wanted) {
        const u32 result = session.driver->WriteAPDP(BootSWD_A::DP_SELECT, false, wanted);
        if (result != 0) return result;
        cache = wanted;
    }
    return SetResult(0);
}

u32 SelectBankFor(const FlashSession& session, u8 reg, u8 bank)
{
    // Of the debug port registers, only this address is treated as banked. The value written has
    // zero in its access-port bits, so the next access to another port selects it again through
    // the cache.
    return reg == BootSWD_A::DP_CTRL_STAT ? checkAndSetDpSelect(session, bank & 0xFu) : 0;
}

// AP reads are posted: the value comes with the next RDBUFF read, except on
// the J-Link link, which returns it at once.
u32 ReadDrw(const FlashSession& session, u8 ap, u32* value)
{
    u32 result = BootSWD_A::ReadAP(session, ap, BootSWD_A::AP_DRW, value);
    if (result != 0 || session.driver->GetType() == TOOL_JLINK) return result;
    return BootSWD_A::ReadDP(session, BootSWD_A::DP_RDBUFF, 0, value);
}

// One access of the given CSW size at an address the size is aligned to.
u32 WriteAligned(const FlashSession& session, u8 ap, u32 csw, u32 address, u32 laneValue)
{
    // The order matters: CSW sets the size, TAR the address, and the DRW write starts the
    // transfer. The caller has already shifted the value into its byte lane.
    u32 result = BootSWD_A::WriteAP(session, ap, BootSWD_A::AP_CSW, csw);
    if (result == 0) result = BootSWD_A::WriteAP(session, ap, BootSWD_A::AP_TAR, address);
    if (result == 0) result = BootSWD_A::WriteAP(session, ap, BootSWD_A::AP_DRW, laneValue);
    u32 ignored = 0;
    // AP writes are posted too. Reading RDBUFF waits until this one is complete, so that its error
    // shows up here and not in some later access.
    if (result == 0) result = BootSWD_A::ReadDP(session, BootSWD_A::DP_RDBUFF, 0, &ignored);
    return result;
}

u32 ReadAligned(const FlashSession& session, u8 ap, u32 csw, u32 address, u32* value)
{
    u32 result = BootSWD_A::WriteAP(session, ap, BootSWD_A::AP_CSW, csw);
    if (result == 0) result = BootSWD_A::WriteAP(session, ap, BootSWD_A::AP_TAR, address);
    if (result == 0) result = ReadDrw(session, ap, value);
    return result;
}

// Narrow data travels on the bits that match its address within the word: a byte at an address
// ending in 3 uses bits 24 to 31, a halfword at one ending in 2 uses bits 16 to 31.
u32 Lane(u32 address) { return 8 * (address & 3); }

// Polls DHCSR until S_HALT reads as wanted, for at most 500 ms.
u32 WaitHaltState(const FlashSession& session, bool halted)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u32 status = 0;
        const u32 result = BootSWD_A::CpuMemReadU32(session, BootSWD_A::DHCSR, &status);
        if (result != 0) return result;
        // The state is checked before the time, so at least one read takes place and a core that
        // gets there late still counts as successful.
        if (((status & DHCSR_S_HALT) != 0) == halted) return SetResult(0);
        if (SteadyClockMs() - start > HALT_TIMEOUT_MS) return SetResult(qvlerr::TIMEOUT);
    }
}

u32 CommandFailure(u8 code)
{
    // The library's own error value is not passed on; the failed command alone decides the result
    // code.
    switch (code) {
    case BootSWD_A::CMD_INIT:
    case BootSWD_A::CMD_UNINIT: return qvlerr::TOOL_INITIALIZE;
    case BootSWD_A::CMD_ERASE: return qvlerr::DEVICE_ERASE;
    case BootSWD_A::CMD_WRITE: return qvlerr::DEVICE_WRITE;
    default: return qvlerr::FATAL;
    }
}

u32 runFLMCommandAsync(const FlashSession& session, u8 code, u32 a1, u32 a2, u32 a3)
{
    const u32 block = UtilitySWD_A::GetCmdBuffAddr(session);
    u8 arguments[12];
    DwordToByteLE(arguments, a1);
    DwordToByteLE(arguments + 4, a2);
    DwordToByteLE(arguments + 8, a3);
    // The arguments must be in place first, because the command word written next makes the
    // library start.
    const u32 result = BootSWD_A::CpuMemWrite(session, block + BootSWD_A::BLOCK_ARGUMENTS, arguments, 12);
    if (result != 0) return result;
    // The low byte is the busy mark and the next byte the command: code 3 would give 0x301. One
    // word write sets both, so a poll right afterwards cannot mistake the command for finished.
    return BootSWD_A::CpuMemWriteU32(session, block, (u32{code} << 8) | 1);
}

// One poll; true when the command ended, its result code in `out`.
bool checkCommandEnd(const FlashSession& session, u8 code, u32* out)
{
    const u32 block = UtilitySWD_A::GetCmdBuffAddr(session);
    u8 busy = 0;
    u32 result = BootSWD_A::CpuMemReadU8(session, block, &busy);
    // A failed read also counts as the end, with the link's error as the result; otherwise the
    // callers' polling would go on over a broken link.
    if (result != 0) {
        *out = result;
        return true;
    }
    if (busy != 0) return false;
    u32 value = 0;
    // The result word is read only after the busy byte has cleared.
    result = BootSWD_A::CpuMemReadU32(session, block + BootSWD_A::BLOCK_RESULT, &value);
    if (result != 0) {
        *out = result;
        return true;
    }
    *out = SetResult(value == 0 ? 0 : CommandFailure(code));
    return true;
}

u32 runFLMCommand(const FlashSession& session, u8 code, u32 a1, u32 a2, u32 a3)
{
    const u32 result = runFLMCommandAsync(session, code, a1, a2, a3);
    if (result != 0) return result;
    const u64 start = SteadyClockMs();
    u32 end = 0;
    while (!checkCommandEnd(session, code, &end)) {
        if (SteadyClockMs() - start > BootSWD_A::COMMAND_TIMEOUT_MS) {
            // The library still runs the command and takes no other: place it anew next time.
            session.device->flmLoaded = false;
            session.device->flmInitialized = false;
            return SetResult(qvlerr::TIMEOUT);
        }
    }
    return end;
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

u32 BootSWD_A::WriteAP(const FlashSession& session, u8 ap, u8 reg, u32 value)
{
    // The port number goes into the top byte and the register's upper nibble selects the bank:
    // port 1 with register 0xFC gives 0x010000F0.
    const u32 result = checkAndSetDpSelect(session, (u32{ap} << 24) | (reg & 0xF0u));
    if (result != 0) return result;
    return session.driver->WriteAPDP(reg, true, value);
}

u32 BootSWD_A::ReadAP(const FlashSession& session, u8 ap, u8 reg, u32* value)
{
    const u32 result = checkAndSetDpSelect(session, (u32{ap} << 24) | (reg & 0xF0u));
    if (result != 0) return result;
    return session.driver->ReadAPDP(reg, true, value);
}

u32 BootSWD_A::CpuMemWriteU8(const FlashSession& session, u32 address, u8 value)
{
    return WriteAligned(session, AP_MEMORY, CSW_BYTE, address, u32{value} << Lane(address));
}

u32 BootSWD_A::CpuMemWriteU16(const FlashSession& session, u32 address, u16 value)
{
    // A halfword at an odd address is split into two byte writes, low byte first, as the target is
    // little-endian.
    if ((address & 1) != 0) {
        const u32 result = CpuMemWriteU8(session, address, static_cast<u8>(value));
        if (result != 0) return result;
        return CpuMemWriteU8(session, address + 1, static_cast<u8>(value >> 8));
    }
    return WriteAligned(session, AP_MEMORY, CSW_HALFWORD, address, u32{value} << Lane(address));
}

u32 BootSWD_A::CpuMemWriteU32(const FlashSession& session, u32 address, u32 value)
{
    // An address two past a word border takes two halfword writes, an odd one four byte writes.
    // These are separate accesses: an error in between leaves the value partly written, and a
    // register that needs a single word access must have an aligned address.
    if ((address & 3) == 2) {
        const u32 result = CpuMemWriteU16(session, address, static_cast<u16>(value));
        if (result != 0) return result;
        return CpuMemWriteU16(session, address + 2, static_cast<u16>(value >> 16));
    }
    if ((address & 3) != 0) {
        for (u32 i = 0; i < 4; ++i) {
            const u32 result = CpuMemWriteU8(session, address + i, static_cast<u8>(value >> (8 * i)));
            if (result != 0) return result;
        }
        return 0;
    }
    return WriteAligned(session, AP_MEMORY, CSW_WORD, address, value);
}

u32 BootSWD_A::CpuMemReadU8(const FlashSession& session, u32 address, u8* value)
{
    u32 word = 0;
    const u32 result = ReadAligned(session, AP_MEMORY, CSW_BYTE, address, &word);
    // The byte arrives in its lane of the word. Shifting brings it down and the cast drops the
    // other lanes. The output is left untouched on failure.
    if (result == 0) *value = static_cast<u8>(word >> Lane(address));
    return result;
}

u32 BootSWD_A::CpuMemReadU16(const FlashSession& session, u32 address, u16* value)
{
    if ((address & 1) != 0) {
        u8 low = 0;
        u8 high = 0;
        u32 result = CpuMemReadU8(session, address, &low);
        if (result == 0) result = CpuMemReadU8(session, address + 1, &high);
        if (result == 0) *value = static_cast<u16>(low | high << 8);
        return result;
    }
    u32 word = 0;
    const u32 result = ReadAligned(session, AP_MEMORY, CSW_HALFWORD, address, &word);
    if (result == 0) *value = static_cast<u16>(word >> Lane(address));
    return result;
}

u32 BootSWD_A::CpuMemReadU32(const FlashSession& session, u32 address, u32* value)
{
    // Mirrors the splitting of CpuMemWriteU32, and the parts are likewise read at different
    // moments. The output is set only after all of them have been read.
    if ((address & 3) == 2) {
        u16 low = 0;
        u16 high = 0;
        u32 result = CpuMemReadU16(session, address, &low);
        if (result == 0) result = CpuMemReadU16(session, address + 2, &high);
        if (result == 0) *value = low | u32{high} << 16;
        return result;
    }
    if ((address & 3) != 0) {
        u32 combined = 0;
        for (u32 i = 0; i < 4; ++i) {
            u8 byte = 0;
            const u32 result = CpuMemReadU8(session, address + i, &byte);
            if (result != 0) return result;
            combined |= u32{byte} << (8 * i);
        }
        *value = combined;
        return 0;
    }
    return ReadAligned(session, AP_MEMORY, CSW_WORD, address, value);
}

namespace {

// Walks `count` bytes from `address`: single bytes where a word is not
// aligned or not whole, and every whole word between in one transfer.
// `byte(at, pos)` and `words(at, length, pos)` move them.
template <class Byte, class Words>
u32 ForEachAccess(u32 address, u32 count, Byte byte, Words words)
{
    SetResult(0);
    for (u32 pos = 0; pos < count;) {
        const u32 at = address + pos;
        const u32 remaining = count - pos;
        // For 10 bytes from an address ending in 3, this gives one byte, then 8 bytes as words
        // from the address ending in 4, then one last byte. A count of zero moves nothing and
        // succeeds.
        const bool single = (at & 3) != 0 || remaining < 4;
        const u32 step = single ? 1 : remaining & ~3u;
        const u32 result = single ? byte(at, pos) : words(at, step, pos);
        if (result != 0) return result;
        pos += step;
    }
    return 0;
}

}  // namespace

u32 BootSWD_A::CpuMemWrite(const FlashSession& session, u32 address, const u8* data, u32 count)
{
    return ForEachAccess(
        address, count, [&](u32 at, u32 pos) { return CpuMemWriteU8(session, at, data[pos]); },
        [&](u32 at, u32 length, u32 pos) {
            // The driver's block transfer does not pass through WriteAP, so SELECT is set here to
            // port 0, bank 0. Using the cache function keeps later accesses consistent.
            u32 result = checkAndSetDpSelect(session, 0);
            if (result == 0) result = session.driver->WriteMemory(at, length, data + pos);
            u32 ignored = 0;
            if (result == 0) result = ReadDP(session, DP_RDBUFF, 0, &ignored);
            return result;
        });
}

u32 BootSWD_A::CpuMemRead(const FlashSession& session, u32 address, u8* buffer, u32 count)
{
    return ForEachAccess(
        address, count, [&](u32 at, u32 pos) { return CpuMemReadU8(session, at, buffer + pos); },
        [&](u32 at, u32 length, u32 pos) {
            const u32 result = checkAndSetDpSelect(session, 0);
            return result != 0 ? result : session.driver->ReadMemory(at, length, buffer + pos);
        });
}

u32 BootSWD_A::CpuMemReadModifyWriteU32(const FlashSession& session, u32 address, u32 setBits, u32 clearMask)
{
    u32 old = 0;
    const u32 result = CpuMemReadU32(session, address, &old);
    if (result != 0) return result;
    // Clearing comes before setting, so a bit in both masks ends up set. Callers can therefore
    // replace a field by clearing it whole and giving its new value.
    return CpuMemWriteU32(session, address, setBits | (old & ~clearMask));
}

u32 BootSWD_A::CpuRegWrite(const FlashSession& session, u32 index, u32 value)
{
    // The value must be in DCRDR before DCRSR is written, since that write starts the transfer;
    // bit 16 makes it go towards the core register. The core has to be halted.
    const u32 result = CpuMemWriteU32(session, DCRDR, value);
    if (result != 0) return result;
    return CpuMemWriteU32(session, DCRSR, index | DCRSR_WRITE);
}

u32 BootSWD_A::CpuRegRead(const FlashSession& session, u32 index, u32* value)
{
    // The reverse order of CpuRegWrite: the request goes first, then DCRDR holds the register's
    // value.
    const u32 result = CpuMemWriteU32(session, DCRSR, index);
    if (result != 0) return result;
    return CpuMemReadU32(session, DCRDR, value);
}

u32 BootSWD_A::SetResetVectorCatch(const FlashSession& session, bool on)
{
    // Bit 0 stops the core at its reset vector. The mask clears the whole low half, so the other
    // vector catches go off in both cases, while the upper half is kept.
    return CpuMemReadModifyWriteU32(session, DEMCR, on ? 1 : 0, 0xFFFF);
}

u32 BootSWD_A::HaltCpu(const FlashSession& session)
{
    // Writes to DHCSR count only with the key 0xA05F in the upper half, which reads back as status
    // and must be masked out. A reading of 0x01000001 becomes 0xA05F0003: debug stays enabled and
    // the halt bit is added. Halting needs debug to be enabled already.
    const u32 result = CpuMemReadModifyWriteU32(session, DHCSR, 0xA05F0002, 0xFFFF0002);
    if (result != 0) return result;
    return WaitHaltState(session, true);
}

u32 BootSWD_A::RunCPU(const FlashSession& session)
{
    // The same key without the halt bit lets the core run; the other control bits are written back
    // as read.
    const u32 result = CpuMemReadModifyWriteU32(session, DHCSR, 0xA05F0000, 0xFFFF0002);
    if (result != 0) return result;
    return WaitHaltState(session, false);
}

u32 BootSWD_A::ResetReleaseAndHalt(const FlashSession& session)
{
    // The catch and the debug enable bit are set before SetReset(2), so that the core stops at its
    // reset vector before executing any firmware.
    u32 result = SetResetVectorCatch(session, true);
    if (result == 0) result = CpuMemReadModifyWriteU32(session, DHCSR, 0xA05F0001, 0xFFFF0001);
    if (result != 0) return result;
    session.driver->SetReset(2);
    Wait_ms(RESET_RELEASE_WAIT_MS);
    result = HaltCpu(session);
    // Sets the bit that masks interrupts and clears single-stepping, keeping halt and debug
    // enable: a low half of 0x0003 becomes 0x000B. The architecture wants the mask bit changed
    // only while halted, hence after HaltCpu. The catch is then removed so that later resets are
    // not stopped.
    if (result == 0) result = CpuMemReadModifyWriteU32(session, DHCSR, 0xA05F0008, 0xFFFF000C);
    if (result == 0) result = SetResetVectorCatch(session, false);
    return result;
}

u32 BootSWD_A::OcdRegWriteU32(const FlashSession& session, u32 address, u32 value)
{
    // Unlike the CpuMem functions this does not split accesses, so the address must be a multiple
    // of 4.
    return WriteAligned(session, AP_OCD, CSW_WORD, address, value);
}

u32 BootSWD_A::OcdRegReadU32(const FlashSession& session, u32 address, u32* value)
{
    return ReadAligned(session, AP_OCD, CSW_WORD, address, value);
}

u32 BootSWD_A::Init(const FlashSession& session, u32 a1, u32 a2, u32 a3)
{
    return runFLMCommand(session, CMD_INIT, a1, a2, a3);
}

u32 BootSWD_A::UnInit(const FlashSession& session, u32 a1)
{
    return runFLMCommand(session, CMD_UNINIT, a1, 0, 0);
}

u32 BootSWD_A::Erase(const FlashSession& session, u32 address)
{
    return runFLMCommand(session, CMD_ERASE, address, 0, 0);
}

u32 BootSWD_A::Write(const FlashSession& session, u32 address, u32 count, bool firstBuffer)
{
    // Success means just that the command was started. The outcome comes from CheckWriteEnd, and
    // the time limit in runFLMCommand does not apply, so the caller has to limit its own polling.
    return runFLMCommandAsync(session, CMD_WRITE, address, count, UtilitySWD_A::GetCmdDataBuffAddr(session, firstBuffer));
}

u32 BootSWD_A::SetupWriteData(const FlashSession& session, u32 count, const u8* data, bool firstBuffer)
{
    // Fills the buffer that a later Write names with the same firstBuffer value. Having two lets
    // one be filled while the library works from the other; the one in use must not be overwritten
    // before CheckWriteEnd returns true.
    return CpuMemWrite(session, UtilitySWD_A::GetCmdDataBuffAddr(session, firstBuffer), data, count);
}

bool BootSWD_A::CheckWriteEnd(const FlashSession& session, u32* result)
{
    return checkCommandEnd(session, CMD_WRITE, result);
}

u32 BootSWD_A::Read(const FlashSession& session, u32 start, u32 end, u8* buffer)
{
    // The end address is included: 0x100 to 0x1FF reads 256 bytes, and the buffer must have room
    // for them.
    return CpuMemRead(session, start, buffer, end - start + 1);
}
