/*
 * Powers the debug port up and down, answers questions about devices from a table, and runs a
 * flash library in target RAM. The id built from the device signature selects the table entry, and
 * that entry fixes the RAM layout used by both the address queries and LoadFLM. SelectRAMLoader
 * comes first, SetFLMArea then initialises the library for one area type, and UnsetFLMArea ends
 * that use. Flags in the shared device description record how far this has gone, so a loaded
 * library or a matching area is not set up twice.
 */
#include "families/swd/UtilitySWD_A.h"

#include <array>

#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "families/swd/BootSWD_A.h"
#include "families/swd/ExternalMemory.h"
#include "families/swd/FlashLibrary.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 POWER_UP_REQUESTS = 0x50000000;  // CSYSPWRUPREQ | CDBGPWRUPREQ
constexpr u32 POWER_UP_ACKS = 0xA0000000;      // CSYSPWRUPACK | CDBGPWRUPACK
constexpr u32 DEBUG_RESET_REQUEST = 0x04000000;
constexpr u32 ALL_LANES = 0x00000F00;
constexpr u32 ABORT_ALL = 0x1F;
constexpr u64 POWER_TIMEOUT_MS = 5000;
constexpr u32 XPSR_THUMB = 0x01000000;
constexpr u32 NO_MATCH_DATA_BUFFER = 0x100;

// Polls CTRL/STAT until the acknowledge bits read as wanted.
u32 WaitPowerAcks(const FlashSession& session, u32 wanted)
{
    // Both acknowledge bits must match, so the same loop serves power-up and, with wanted 0,
    // power-down. A status of 0x80000000 has just one of the two bits and keeps either wait going.
    // A failed read ends the wait at once.
    const u64 start = SteadyClockMs();
    for (;;) {
        u32 status = 0;
        const u32 result = BootSWD_A::ReadDP(session, BootSWD_A::DP_CTRL_STAT, BootSWD_A::BANK_CTRL_STAT, &status);
        if (result != 0) return result;
        if ((status & POWER_UP_ACKS) == wanted) return 0;
        if (SteadyClockMs() - start > POWER_TIMEOUT_MS) return SetResult(qvlerr::TIMEOUT);
    }
}

const FlashLibraryDeviceParameter* Entry(const FlashSession& session)
{
    return FindFlashLibraryDevice(UtilitySWD_A::DeviceId(session));
}

// The blocks follow one another from cmdBuffAddr. With a base of 0x20000000, data buffers of 0x400
// and a stack of 0x200, the buffers start at 0x20000100 and 0x20000500 and the stack top is
// 0x20000B00. The stack grows down from there, towards the second buffer.
u32 getCmdBuffAddr(const FlashLibraryDeviceParameter& e) { return e.cmdBuffAddr; }
u32 getCmdDataBuff1Addr(const FlashLibraryDeviceParameter& e) { return getCmdBuffAddr(e) + UtilitySWD_A::COMMAND_BLOCK_SIZE; }
u32 getCmdDataBuff2Addr(const FlashLibraryDeviceParameter& e) { return getCmdDataBuff1Addr(e) + e.cmdDataBuffSize; }
u32 getStackAddr(const FlashLibraryDeviceParameter& e) { return getCmdDataBuff2Addr(e) + e.cmdDataBuffSize + e.stackSize; }

}  // namespace

u32 UtilitySWD_A::ClearAbort(const FlashSession& session)
{
    u32 result = BootSWD_A::WriteDP(session, BootSWD_A::DP_ABORT, 0, ABORT_ALL);
    if (result != 0) return result;
    u32 idr = 0;
    // Reading this address returns the port's identification instead of the abort register. The
    // value is dropped; the read shows that the port still answers after the write.
    return BootSWD_A::ReadDP(session, BootSWD_A::DP_ABORT, 0, &idr);
}

u32 UtilitySWD_A::EnableDAP(const FlashSession& session)
{
    SetResult(0);
    u32 idr = 0;
    // The identification is read before anything is written, because after a line reset an SWD
    // port expects that read first.
    u32 result = BootSWD_A::ReadDP(session, BootSWD_A::DP_ABORT, 0, &idr);
    if (result == 0) result = ClearAbort(session);
    if (result != 0) return result;
    // Written directly: the cache may hold a value from before a reset of the port.
    result = session.driver->WriteAPDP(BootSWD_A::DP_SELECT, false, 0);
    if (result != 0) return result;
    // The direct write went past the cache, so it is brought in line here, and only once the write
    // has succeeded.
    session.device->dpSelectCache = 0;
    const u8 reg = BootSWD_A::DP_CTRL_STAT;
    const u8 bank = BootSWD_A::BANK_CTRL_STAT;
    result = BootSWD_A::WriteDP(session, reg, bank, POWER_UP_REQUESTS);
    if (result == 0) result = WaitPowerAcks(session, POWER_UP_ACKS);
    if (result == 0) result = ClearAbort(session);
    // Pulses the debug reset request: this write sets it and the next one leaves it out. Both
    // repeat the power-up requests, since dropping them would ask the port to power down again.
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
    // Only the two request bits are cleared; the rest goes back as just read. dapEnabled stays
    // true unless both acknowledges then drop.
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

u32 UtilitySWD_A::ReadBankMode(const FlashSession& session, bool* dualBank)
{
    // The preset gives low bits of 7, which count as not dual, should the read leave the variable
    // untouched. The output is written even on failure, so check the result first. Low values 0,
    // 1, 2 and 4 mean dual bank; 3, 5, 6 and 7 do not.
    u32 mode = 0xFFFFFFFF;
    const u32 result = BootSWD_A::CpuMemReadU32(session, BANK_MODE_ADDRESS, &mode);
    const u32 low = mode & 7;
    *dualBank = low == 0 || low == 1 || low == 2 || low == 4;
    return result;
}

bool UtilitySWD_A::IsFlashLibraryDevice(u32 id)
{
    return FindFlashLibraryDevice(id) != nullptr;
}

std::string UtilitySWD_A::GetDeviceName(u32 id)
{
    return IsFlashLibraryDevice(id) ? "LYX" : "";
}

std::string UtilitySWD_A::GetFLMFileName(u32 id)
{
    const FlashLibraryDeviceParameter* e = FindFlashLibraryDevice(id);
    // An unknown id gives an empty name, which LoadFLM turns into a fatal result.
    return e != nullptr ? e->flmFileName : "";
}

u32 UtilitySWD_A::GetAreaMapType(u32 id)
{
    const FlashLibraryDeviceParameter* e = FindFlashLibraryDevice(id);
    return e != nullptr ? e->areaMapType : 0;
}

u32 UtilitySWD_A::UidPrdRegType(u32 id)
{
    const FlashLibraryDeviceParameter* e = FindFlashLibraryDevice(id);
    return e != nullptr ? e->uidPrdRegType : 0;
}

bool UtilitySWD_A::SupportDFLCTL(u32 id)
{
    const FlashLibraryDeviceParameter* e = FindFlashLibraryDevice(id);
    return e != nullptr && (e->flags & FlashLibraryDeviceParameter::FLAG_DFLCTL) != 0;
}

u32 UtilitySWD_A::DeviceId(const FlashSession& session)
{
    const std::vector<u8>& code = session.device->deviceCode;
    // The signature is read with its first byte highest: 12 34 56 78 in hex becomes 0x12345678.
    // Any other length gives 0.
    if (code.size() != 4) return 0;
    return u32{code[0]} << 24 | u32{code[1]} << 16 | u32{code[2]} << 8 | code[3];
}

bool UtilitySWD_A::SupportIdAuthentication(const FlashSession& session)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    // The table flag is negative, so the entry must be tested too; otherwise an unknown device
    // would appear to support authentication.
    return e != nullptr && (e->flags & FlashLibraryDeviceParameter::FLAG_NO_ID_AUTHENTICATION) == 0;
}

u32 UtilitySWD_A::GetSwdSpeedInfo(const FlashSession& session, u32* speed)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    *speed = e != nullptr ? e->swdSpeed : 0;
    // A missing entry is no error here: the speed is then 0 and the call still succeeds.
    return SetResult(0);
}

u32 UtilitySWD_A::GetCmdBuffAddr(const FlashSession& session)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    return e != nullptr ? getCmdBuffAddr(*e) : 0;
}

u32 UtilitySWD_A::GetCmdDataBuffAddr(const FlashSession& session, bool first)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    // Without an entry this address is 0x100, not 0 as in GetCmdBuffAddr, so a test for zero does
    // not detect an unknown device.
    if (e == nullptr) return NO_MATCH_DATA_BUFFER;
    return first ? getCmdDataBuff1Addr(*e) : getCmdDataBuff2Addr(*e);
}

u32 UtilitySWD_A::GetCmdDataBuffSize(const FlashSession& session)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    return e != nullptr ? e->cmdDataBuffSize : 0;
}

// Everything from the command block to the end of the image has to fit. If the blocks take 0xB00
// and the gap 0x80, a RAM of 0x2000 bytes leaves 0x1480 for the image; an exact fit is accepted.
// An unknown device counts as overflow.
bool UtilitySWD_A::IsRamOverflow(const FlashSession& session, u32 imageSize)
{
    const FlashLibraryDeviceParameter* e = Entry(session);
    if (e == nullptr) return true;
    // Wide, so that no size wraps around into a fit.
    return u64{imageSize} + IMAGE_GAP + (getStackAddr(*e) - getCmdBuffAddr(*e)) > e->ramSize;
}

u32 UtilitySWD_A::LoadFLM(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    if (device.flmLoaded) return SetResult(0);
    const std::string name = GetFLMFileName(DeviceId(session));
    if (name.empty()) return SetResult(qvlerr::FATAL);
    // The core has to stand still before its RAM and registers are replaced.
    u32 result = BootSWD_A::HaltCpu(session);
    if (result != 0) return result;
    u32 size = 0;
    u32 entry = 0;
    const u8* image = FlashLibrary::GetFlashLibraryData(name, &size, &entry);
    if (image == nullptr) return SetResult(qvlerr::FATAL);
    if (IsRamOverflow(session, size)) return SetResult(qvlerr::FATAL, "Invalid Flm Size");

    // The entry cannot be null here, since IsRamOverflow has already refused a device without one.
    const FlashLibraryDeviceParameter& e = *Entry(session);
    const u32 block = getCmdBuffAddr(e);
    const u32 stackTop = getStackAddr(e);
    const u32 imageAddress = stackTop + IMAGE_GAP;
    result = BootSWD_A::CpuMemWrite(session, imageAddress, image, size);
    if (result != 0) return result;
    // The index is the core's register number: 13 is the stack pointer, 15 the program counter and
    // 16 the status register. R0 hands the command block's address to the library. The Thumb bit
    // must be set, because the core executes only Thumb code and would fault on its first
    // instruction.
    std::array<u32, 17> registers = {};
    registers[0] = block;
    registers[9] = stackTop;
    registers[13] = stackTop;
    registers[15] = imageAddress + entry;
    registers[16] = XPSR_THUMB;
    for (u32 index = 0; index < registers.size(); ++index) {
        result = BootSWD_A::CpuRegWrite(session, index, registers[index]);
        if (result != 0) return result;
    }
    const std::array<u8, BootSWD_A::BLOCK_SIZE> idle = {};
    // Clears the command block before the core starts, so that the library does not find bytes of
    // an earlier command there.
    result = BootSWD_A::CpuMemWrite(session, block, idle.data(), idle.size());
    if (result == 0) result = BootSWD_A::RunCPU(session);
    if (result != 0) return result;
    device.flmLoaded = true;
    return SetResult(0);
}

u32 UtilitySWD_A::SelectRAMLoader(const FlashSession& session, bool external)
{
    if (external) {
        // Both loaders occupy the same RAM, so placing one destroys the other. The other's flag is
        // dropped even before the load, and going back to it then loads it afresh.
        session.device->flmLoaded = false;
        return ExternalMemory::SetupLibraryWithLoader(session);
    }
    session.device->loaderLoaded = false;
    return LoadFLM(session);
}

u32 UtilitySWD_A::SetFLMArea(const FlashSession& session, u32 areaType)
{
    DeviceInfo& device = *session.device;
    const AddressRange span = device.memory.AreaToAddressList(areaType, MemoryInfo::Any);
    // An area type made up of several ranges, or of none, has no single start; address 0 is then
    // used for Init and for the write unit.
    const u32 start = span.GetCount() == 1 ? span.GetList().front().start : 0;
    const u32 writeUnit = device.memory.GetWriteUnit(start);
    if (device.flmInitialized) {
        if (device.flmAreaType == areaType) return SetResult(0);
        // The library serves one area type at a time and must leave the old one first. If that
        // fails, the flag stays set because the old area is still the active one.
        const u32 result = BootSWD_A::UnInit(session, 0);
        if (result != 0) return result;
        device.flmInitialized = false;
    }
    const u32 result = BootSWD_A::Init(session, start, writeUnit, 0);
    if (result != 0) return result;
    device.flmInitialized = true;
    device.flmAreaType = areaType;
    return SetResult(0);
}

u32 UtilitySWD_A::UnsetFLMArea(const FlashSession& session, u32 result)
{
    DeviceInfo& device = *session.device;
    if (!device.flmInitialized) return result;
    // Cleared before the call, so a failed UnInit is not tried again. After a success its result
    // becomes the task's result; after a failure it runs with recording off and the earlier error
    // is returned.
    device.flmInitialized = false;
    if (result == 0) return BootSWD_A::UnInit(session, 0);
    ResultRecordingOff off;
    BootSWD_A::UnInit(session, 0);
    return result;
}
