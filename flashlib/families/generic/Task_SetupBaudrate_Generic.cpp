/*
 * Sends the new baud rate and clock ratios, closes the settings with FinishDataSet and then acts
 * on the status byte that the device answers. When that status asks for an ID code, IdPhase runs
 * and replaces it with the status of the ID check. The switch in Run then either accepts the
 * status, adjusts the user boot area in the memory description or has _EraseAllBlocks erase the
 * flash. The first failure skips the remaining steps, but End is still reported.
 */
#include "families/generic/Task_SetupBaudrate_Generic.h"
#include "link/TemporaryTimeout.h"

#include <algorithm>

#include "api/core/ApiConstants.h"
#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/generic/BootGeneric.h"
#include "link/AbstractDriver.h"

namespace {

// Applies to FinishDataSet and also to the ID checks, which run while the same timeout object is
// alive.
constexpr u32 FINISH_TIMEOUT_MS = 90000;
constexpr u32 ERASE_TIMEOUT_MS = 10000;

// Only the first answer may carry this status. The switch in Run has no case for it, so getting it
// again after the ID phase ends as an unrecognized response.
constexpr u8 STATUS_ID_REQUIRED = 0x16;
constexpr u8 STATUS_USER_BOOT_HIDDEN = 0x06;
constexpr u8 STATUS_READY = 0x26;
constexpr u8 STATUS_ERASE_ALL = 0x56;

}  // namespace

u32 Task_SetupBaudrate_Generic::RatioClock(u32 inputFrequency, u8 code)
{
    // 0x80 lies between the multiplying and the dividing codes and gives 0 as well.
    if (code == 0 || code == 0x80) return 0;
    // The product is formed in 64 bits and capped: 100 MHz with code 127 would be 12.7 GHz, which
    // gives 0xFFFFFFFF instead of a wrapped value.
    if (code < 0x80) return static_cast<u32>(std::min<u64>(u64{inputFrequency} * code, 0xFFFFFFFFull));
    // Code 0xFE divides by 256 - 254 = 2, so 12 MHz becomes 6 MHz.
    return inputFrequency / (256u - code);
}

// Offers ID codes until one is accepted or the tries run out. Only a rejected code leads to
// another try; any other failure ends the phase at once.
u32 Task_SetupBaudrate_Generic::IdPhase(const FlashSession& session, u8& status) const
{
    const u32 tries = ConnectDataTries(session);
    u32 result = 0;
    for (u32 attempt = 0; attempt < tries; ++attempt) {
        u8 id[ID_CODE_LENGTH];
        // Bytes that the query does not fill go out as 0xFF.
        std::fill(id, id + ID_CODE_LENGTH, 0xFF);
        result = GetConnectValue(session, DeviceInfo::CONNECT_KIND_ID_CODE, attempt, id, ID_CODE_LENGTH);
        // Whatever the reason for getting no code, the caller sees a cancellation.
        if (result != 0) return SetResult(qvlerr::CANCELED);
        result = BootGeneric::CheckIDCode(session.driver, id, &status);
        if (result == 0) {
            // The accepted code is kept in the device's connect data.
            session.device->SetConnectInfo(DeviceInfo::CONNECT_KIND_ID_CODE, ID_CODE_LENGTH, id);
            return SetResult(0);
        }
        if (result != qvlerr::DEVICE_AUTHENTICATION) return result;
        session.events->Warning(EVENT_WARNING_ID_REJECTED);
    }
    return result;
}

u32 Task_SetupBaudrate_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    std::vector<BootGeneric::MultRatioInfo> ratios = {{{systemRatio_}}};
    // A peripheral ratio of 0 means that none is sent; the peripheral clock below then becomes 0
    // too.
    if (peripheralRatio_ != 0) ratios.push_back({{peripheralRatio_}});
    u32 result = BootGeneric::SetBaudrate(link, baudrate_, inputFrequency_, ratios);
    u8 status = 0;
    if (result == 0) {
        device.systemClock = RatioClock(inputFrequency_, systemRatio_);
        device.peripheralClock = RatioClock(inputFrequency_, peripheralRatio_);
        TemporaryTimeout timeout(link);
        result = timeout.Set(FINISH_TIMEOUT_MS);
        if (result == 0) result = BootGeneric::FinishDataSet(link, &status);
        if (result == 0) {
            if (status == STATUS_ID_REQUIRED) {
                result = IdPhase(session, status);
            } else {
                // A device that asks for no ID code causes a warning, not an error, and its status
                // goes to the switch unchanged.
                session.events->Warning(EVENT_WARNING_NO_ID_CHECK_STATUS);
            }
        }
    }
    if (result == 0) {
        MemoryInfo& memory = device.memory;
        switch (status) {
        case STATUS_USER_BOOT_HIDDEN:
            if (!device.IsLoadCompleted() && !memory.GetAreaAddress(AREA_USER_BOOT_1, MemoryInfo::Any).IsEmpty()) {
                for (const tag_QVL_MemoryAreaInfo& a : memory.GetAreas()) {
                    if (a.type != AREA_USER_BOOT_1) continue;
                    // The area stays known but gets an erase unit of 0. It is copied before the
                    // removal, and the loop is left straight after, because changing the areas
                    // could invalidate the element and the iteration.
                    tag_QVL_MemoryAreaInfo moved = a;
                    moved.eraseUnit = 0;
                    memory.RemoveArea(AREA_USER_BOOT_1);
                    memory.AddArea(moved);
                    break;
                }
            }
            break;
        case STATUS_READY: break;
        case STATUS_ERASE_ALL: {
            // Removed only while the device description is not yet complete; a completed one keeps
            // its areas.
            if (!device.IsLoadCompleted()) memory.RemoveArea(AREA_USER_BOOT_1);
            result = _EraseAllBlocks(session);
            u8 bootStatus = 0;
            u8 bootError = 0;
            if (result == 0) result = BootGeneric::GetBootStatus(link, &bootStatus, &bootError);
            break;
        }
        default: result = SetResult(qvlerr::UNRECOGNIZED_RESPONSE, string_Format("0x%02X", status)); break;
        }
    }
    session.events->End(result);
    return result;
}

// Erases code flash, then data flash, unit by unit, between a prepare command and a closing one.
// Any failure returns at once, without the closing command.
u32 Task_SetupBaudrate_Generic::_EraseAllBlocks(const FlashSession& session)
{
    const DeviceInfo& device = *session.device;
    const MemoryInfo& memory = device.memory;
    AbstractDriver* link = session.driver;
    // Lives to the end of the function, so the prepare, each erase and the closing command share
    // this timeout.
    TemporaryTimeout timeout(link);
    u32 result = timeout.Set(ERASE_TIMEOUT_MS);
    if (result == 0) result = BootGeneric::ErasePrepare(link);
    if (result != 0) return result;
    for (u32 type : {AREA_CODE_FLASH_1, AREA_DATA_FLASH_1}) {
        const AddressRange range = memory.GetAreaAddress(type, MemoryInfo::Any);
        if (range.IsEmpty()) continue;
        const u64 end = range.GetEndAddress();
        for (u64 address = range.GetStartAddress(); address < end;) {
            const u32 at = static_cast<u32>(address);
            const u32 unit = memory.GetEraseUnit(at);
            u32 number = 0;
            // Numbers from 0x80 on would name the user boot block on the wire.
            if (unit == 0 ||
                (!device.extendedBlockAddressing && (!memory.GetBlockNumber(at, number) || number >= 0x80))) {
                return SetResult(qvlerr::FATAL);
            }
            // Extended addressing names a block by its start address, the older form by a block
            // number that the check above has kept below 0x80, so the cast loses nothing.
            result = device.extendedBlockAddressing ? BootGeneric::EraseBlockEX(link, at)
                                                    : BootGeneric::EraseBlock(link, false, static_cast<u8>(number));
            if (result != 0) return result;
            address += unit;
        }
    }
    // The closing command has the same form as the erases, with an end marker in place of a block.
    return device.extendedBlockAddressing ? BootGeneric::EraseBlockEX(link, BootGeneric::END_ADDRESS)
                                          : BootGeneric::EraseBlock(link, false, BootGeneric::ERASE_END_BLOCK);
}
