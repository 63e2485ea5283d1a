/*
 * Moves option settings between a device and an image buffer, and compares two such buffers. The
 * read and write tasks hand their steps to RunSteps as lambdas; Select decides from the request
 * and the device's abilities which of them run. A read step asks the driver and stores the answer
 * in the image, while a write step takes the value from the image, checks it and sends it. The
 * compare task works on two buffers alone and never calls the driver. Each task reports Begin
 * first and End with its final result, on failures too.
 */
#include "families/generic/Task_Option_Generic.h"

#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/generic/BootGeneric.h"
#include "image/HexBuffer.h"

namespace {

// Means "no window" only when start and end both read back as this value.
constexpr u32 NO_WINDOW = 0xFFFFFFFF;

using namespace GenericOption;

// A step is marked here only when it was requested and the device can do it.
struct Selection {
    bool window;
    bool bankSwap;
    bool lockbits;
};

// Which steps run, or false when the option type is not one of these tasks'.
bool Select(const FlashSession& session, bool allTypes, u32 type, Selection& s)
{
    // Only an unknown type is refused. A known type that the device lacks passes with its flag
    // false, so the run does nothing and ends in success.
    if (!allTypes && type != ACCESS_WINDOW && type != BANK_SWAP && type != LOCKBITS) return false;
    const DeviceInfo& d = *session.device;
    s.window = d.supportFAW && (allTypes || type == ACCESS_WINDOW);
    s.bankSwap = d.supportBANKSWP && (allTypes || type == BANK_SWAP);
    // One of the two areas with lock bits is enough; the steps themselves deal with an area that
    // is missing.
    s.lockbits = (allTypes || type == LOCKBITS) &&
                 (IsSupportAreaLockbit(session, AREA_CODE_FLASH_1) || IsSupportAreaLockbit(session, AREA_DATA_FLASH_1));
    return true;
}

// Runs the selected steps in their order; the first failure ends the run.
template <class Window, class BankSwap, class Lockbits>
u32 RunSteps(const FlashSession& session, u32 operation, bool allTypes, u32 type, Window&& window,
             BankSwap&& bankSwap, Lockbits&& lockbits)
{
    // Begin comes before the selection, so that a refused type also gets a matching Begin and End.
    session.events->Begin(operation, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    u32 result = SetResult(0);
    Selection s = {};
    if (!Select(session, allTypes, type, s)) {
        result = SetResult(qvlerr::NOT_SUPPORTED);
    } else {
        if (result == 0 && s.window) result = window();
        if (result == 0 && s.bankSwap) result = bankSwap();
        if (result == 0 && s.lockbits) result = lockbits();
    }
    session.events->End(result);
    return result;
}

// Ranges that begin on an erase-unit boundary and end on the last byte before one.
bool AlignedToEraseUnits(const MemoryInfo& memory, const AddressRange& ranges)
{
    // An empty list is refused here, so callers need no separate check for it.
    return !ranges.IsEmpty() && memory.IsAlignedEraseUnitSize(ranges);
}

}  // namespace

bool IsSupportAddrLockbit(const FlashSession& session, u32 address)
{
    return (session.device->memory.GetAttribute(address) & AREA_ATTR_LOCK_BITS) != 0;
}

bool IsSupportAreaLockbit(const FlashSession& session, u32 areaType)
{
    // The area's first address stands for the whole area. An area the device does not have gives
    // an empty range and counts as having no lock bits.
    const AddressRange range = session.device->memory.GetAreaAddress(areaType, MemoryInfo::Any);
    return !range.IsEmpty() && IsSupportAddrLockbit(session, range.GetStartAddress());
}

u32 Task_ReadOption_Generic::Run(const FlashSession& session)
{
    return RunSteps(
        session, EVENT_OP_READ, allTypes_, optionType_, [&] { return _GetAccessWindow(session); },
        [&] { return _GetBankSwap(session); }, [&] { return _GetLockbitStatus(session); });
}

// Stores the window first and the protect flag second, the latter only for devices with
// supportAWPR. A failure on the flag therefore leaves the window already stored in the image.
u32 Task_ReadOption_Generic::_GetAccessWindow(const FlashSession& session)
{
    session.events->OptionNotice(ACCESS_WINDOW);
    u32 start = 0;
    u32 end = 0;
    u32 result = BootGeneric::GetAccessWindow(session.driver, &start, &end);
    if (result != 0) return result;
    if (start == NO_WINDOW && end == NO_WINDOW) {
        // No window: it spans the whole code area; without a code area there is nothing to store.
        const AddressRange code = session.device->memory.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any);
        // This return also skips the protect flag, so the image gets neither option.
        if (code.IsEmpty()) return SetResult(0);
        start = code.GetStartAddress();
        end = code.GetEndAddress();
    }
    result = image_.SetOption(ACCESS_WINDOW, std::vector<u32>{start, end});
    if (result != 0) return result;
    if (!session.device->supportAWPR) return 0;
    bool isProtected = false;
    result = BootGeneric::GetAccessWindowProtect(session.driver, &isProtected);
    if (result != 0) return result;
    return image_.SetOption(ACCESS_WINDOW_FLAGS, isProtected ? 1u : 0u);
}

u32 Task_ReadOption_Generic::_GetBankSwap(const FlashSession& session)
{
    session.events->OptionNotice(BANK_SWAP);
    u8 state = 0;
    const u32 result = BootGeneric::GetBankSwapState(session.driver, &state);
    if (result != 0) return result;
    return image_.SetOption(BANK_SWAP, 1, &state);
}

// Walks the erase units of code flash, then data flash, asks for the lock bit of each and stores
// the locked ones as start and end pairs. With units of 0x2000, locked blocks at 0x0 and 0x2000
// are added as two ranges and joined by Rebuild into the one pair {0x0, 0x3FFF}.
u32 Task_ReadOption_Generic::_GetLockbitStatus(const FlashSession& session)
{
    session.events->OptionNotice(LOCKBITS);
    const MemoryInfo& memory = session.device->memory;
    AddressRange locked;
    for (u32 type : {AREA_CODE_FLASH_1, AREA_DATA_FLASH_1}) {
        const AddressRange range = memory.GetAreaAddress(type, MemoryInfo::Any);
        if (range.IsEmpty()) continue;
        // The walk counts in 64 bits so that it can step past the top of the address space. After
        // a last unit of 0x1000 at 0xFFFFF000, start becomes 0x100000000 and the loop ends; in 32
        // bits it would wrap to 0 and run on.
        const u64 end = range.GetEndAddress();
        for (u64 start = range.GetStartAddress(); start <= end;) {
            const u32 at = static_cast<u32>(start);
            const u32 unit = memory.GetEraseUnit(at);
            // A unit of 0 would never advance the walk.
            if (unit == 0) return SetResult(qvlerr::FATAL);
            const u64 last = start + unit - 1;
            if (last > 0xFFFFFFFFull) return SetResult(qvlerr::FATAL);
            // Asked for each unit, so units without the attribute are stepped over without a
            // driver call.
            if (IsSupportAddrLockbit(session, at)) {
                bool isLocked = false;
                // The driver is given the last address of the unit, not the first; _SetLockBit
                // names units the same way.
                const u32 result = BootGeneric::GetLockBit(session.driver, static_cast<u32>(last), false, &isLocked);
                if (result != 0) return result;
                if (isLocked) locked.AddTail(at, static_cast<u32>(last));
            }
            start += unit;
        }
    }
    // With nothing locked, no LOCKBITS option is written to the image.
    if (locked.IsEmpty()) return SetResult(0);
    locked.Rebuild();
    std::vector<u32> pairs;
    for (const Address& a : locked.GetList()) {
        pairs.push_back(a.start);
        pairs.push_back(a.end);
    }
    return image_.SetOption(LOCKBITS, pairs);
}

u32 Task_WriteOption_Generic::Run(const FlashSession& session)
{
    return RunSteps(
        session, EVENT_OP_WRITE, allTypes_, optionType_, [&] { return _SetAccessWindow(session); },
        [&] { return _SetBankSwap(session); }, [&] { return _SetLockBit(session); });
}

u32 Task_WriteOption_Generic::_SetAccessWindow(const FlashSession& session)
{
    SetResult(0);
    // An image without this option is no error: the step succeeds without a notice or a driver
    // call.
    if (image_.GetOptionSize(ACCESS_WINDOW) == 0) return 0;
    session.events->OptionNotice(ACCESS_WINDOW);
    u32 window[2] = {};
    if (image_.GetOption(ACCESS_WINDOW, sizeof window, window) != 0) return SetResult(qvlerr::FATAL);
    AddressRange range;
    range.AddTail(window[0], window[1]);
    // The order is tested first, so the alignment check never judges a reversed window. With units
    // of 0x2000, {0x2000, 0x5FFF} passes, while {0x2000, 0x6000} fails because its end is not the
    // last byte of a unit.
    if (window[1] < window[0] || !AlignedToEraseUnits(session.device->memory, range)) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    u32 result = BootGeneric::SetAccessWindow(session.driver, window[0], window[1]);
    if (result != 0) return result;
    // Protection follows only after the window was accepted, so a failed window is never
    // protected.
    if (session.device->supportAWPR && image_.HasFlag(ACCESS_WINDOW_FLAGS, 1)) {
        result = BootGeneric::SetAccessWindowProtect(session.driver);
    }
    return result;
}

u32 Task_WriteOption_Generic::_SetBankSwap(const FlashSession& session)
{
    SetResult(0);
    if (image_.GetOptionSize(BANK_SWAP) == 0) return 0;
    session.events->OptionNotice(BANK_SWAP);
    u8 state = 0;
    if (image_.GetOption(BANK_SWAP, 1, &state) != 0) return SetResult(qvlerr::OPTION_FORMAT);
    return BootGeneric::SetBankSwapState(session.driver, state);
}

u32 Task_WriteOption_Generic::_SetLockBit(const FlashSession& session)
{
    SetResult(0);
    const u32 size = image_.GetOptionSize(LOCKBITS);
    if (size == 0) return 0;
    session.events->OptionNotice(LOCKBITS);
    // A pair is two u32 values, 8 bytes, so an option of 24 bytes is read as 3 pairs.
    const AddressRange ranges = image_.GetOption(LOCKBITS, static_cast<s32>(size / 8));
    const MemoryInfo& memory = session.device->memory;
    // All pairs are checked before the first lock bit is set, so a malformed list changes nothing
    // on the device.
    for (const Address& a : ranges.GetList()) {
        if (a.end < a.start) return SetResult(qvlerr::OPTION_FORMAT);
    }
    if (!AlignedToEraseUnits(memory, ranges)) return SetResult(qvlerr::OPTION_FORMAT);
    for (const Address& a : ranges.GetList()) {
        // Sets one lock bit per erase unit. For {0x0, 0x3FFF} with units of 0x2000 the driver gets
        // 0x1FFF, then 0x3FFF, and the walk stops at 0x4000.
        for (u64 address = a.start; address < a.end;) {
            const u32 at = static_cast<u32>(address);
            const u32 unit = memory.GetEraseUnit(at);
            if (unit == 0) return SetResult(qvlerr::FATAL);
            const u64 last = address + unit - 1;
            if (last > 0xFFFFFFFFull) return SetResult(qvlerr::FATAL);
            const u32 result = BootGeneric::SetLockBit(session.driver, static_cast<u32>(last), false);
            if (result != 0) return result;
            address += unit;
        }
    }
    return SetResult(0);
}

u32 Task_CompareOption_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    u32 result = SetResult(0);
    // Without force_, an option that expected_ does not carry is left out; with it, the option is
    // compared all the same.
    auto wanted = [&](u32 type) { return force_ || expected_.GetOptionSize(type) != 0; };
    // The notice goes out before the comparison, so a listener knows which option a mismatch
    // belongs to.
    auto differs = [&](u32 type) {
        session.events->OptionNotice(type);
        return !expected_.CompareOption(readBack_, type);
    };
    bool stop = false;
    if (wanted(LOCKBITS) && differs(LOCKBITS)) {
        result = SetResult(qvlerr::OPTION_MISMATCH);
        stop = true;
    }
    if (!stop && wanted(ACCESS_WINDOW)) {
        if (differs(ACCESS_WINDOW)) {
            result = SetResult(qvlerr::OPTION_MISMATCH);
            stop = true;
        } else if (expected_.GetOptionSize(ACCESS_WINDOW_FLAGS) != 0 &&
                   !expected_.CompareOption(readBack_, ACCESS_WINDOW_FLAGS)) {
            result = SetResult(qvlerr::OPTION_MISMATCH);
        }
    }
    // Reached with an earlier result still in place; it is replaced only by another mismatch,
    // never by success.
    if (!stop && wanted(BANK_SWAP) && differs(BANK_SWAP)) result = SetResult(qvlerr::OPTION_MISMATCH);
    session.events->End(result);
    return result;
}
