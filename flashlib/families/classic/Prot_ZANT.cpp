/*
 * Prepares a boot-mode session: it records the clocks, sets clock and baud rate on the device,
 * answers queries about the device and handles its options. SetClockInfo has to come before
 * SetupClock, which sends the stored frequencies, and before GetBaudrateInfo, whose rate limit
 * depends on the peripheral clock. The first successful SetupBaudrate completes the device
 * description through FinishSetup. Work on the device is done by KilnF tasks, queued in the shared
 * tasks_ after it has been cleared.
 */
#include "families/classic/Prot_ZANT.h"

#include <algorithm>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "families/kilnf/Task_SetupBaudrate_KilnF.h"
#include "families/kilnf/Task_SetupClock_KilnF.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 KPX_PROTOCOL_CODE = 12;
// The read-only area of KPX devices, read only through the area form of Read.
constexpr u32 KPX_EXTRA_AREA_START = 0x0FF00000;
constexpr u32 KPX_EXTRA_AREA_SIZE = 0x2062;
constexpr u32 ECHO_LINE_RATE_LIMIT = 1000000;
constexpr u32 FAST_RATES[] = {500000, 1000000, 1500000, 2000000, 2500000};

}  // namespace

u32 Prot_ZANT::Connect(u32, u32, u32 flags, const HexBuffer*)
{
    // Connect exchanges nothing with the device. It stores the flag as a plain 1 or 0, so a value
    // left from an earlier connection is overwritten either way.
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    return SetResult(0);
}

u32 Prot_ZANT::SetClockInfo(u8, u32 input, u32 cpu, u32)
{
    DeviceInfo& device = *session_.device;
    inputFrequency_ = input;
    // A cpu value of 0 asks for the highest CPU frequency in the device description.
    systemClock_ = cpu != 0 ? cpu : device.cpuFrequency.maximum;
    device.systemClock = 0;
    // The maximum serial clock is taken as the peripheral clock, and the rate limit in
    // GetBaudrateInfo is worked out from it.
    device.peripheralClock = device.sciFrequency.maximum;
    return SetResult(0);
}

u32 Prot_ZANT::SetupClock()
{
    tasks_.Clear();
    tasks_.AddTail(new Task_SetupClock_KilnF(inputFrequency_, systemClock_));
    return tasks_.Run();
}

u32 Prot_ZANT::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    *info = {};
    const DeviceInfo& device = *session_.device;
    AbstractDriver* link = session_.driver;
    const u32 interface = link->GetInterfaceType();
    const u32 tool = link->GetType();
    std::vector<u32> candidates;
    if (interface == INTERFACE_SERIAL_ECHO || interface == INTERFACE_SERIAL) {
        // The serial limit is a sixteenth of the peripheral clock. At 32 MHz that is 2000000, so
        // of FAST_RATES the 2500000 entry drops out; on an echo line the limit falls further to
        // 1000000.
        u32 limit = device.peripheralClock / 16;
        if (interface == INTERFACE_SERIAL_ECHO) limit = std::min(limit, ECHO_LINE_RATE_LIMIT);
        for (u32 rate : GetCOMBaudrateList(tool == TOOL_SERIAL)) {
            if (rate <= limit) candidates.push_back(rate);
        }
        if (tool != TOOL_SERIAL) {
            for (u32 rate : FAST_RATES) {
                if (rate <= limit) candidates.push_back(rate);
            }
        }
    } else if (interface == INTERFACE_SERIAL_SLOW) {
        // No clock limit is applied on this interface; the driver's own check below is the one
        // filter.
        candidates.assign(std::begin(FAST_RATES), std::end(FAST_RATES));
    } else {
        // Other interfaces have no rates to choose from. The call succeeds with the zeroed info,
        // so settable and count stay 0 and rates is not written.
        return SetResult(0);
    }
    std::vector<u32> list;
    for (u32 rate : candidates) {
        if (link->IsSupportedBaudrate(rate)) list.push_back(rate);
    }
    info->settable = 1;
    info->listFlag = 1;
    info->cpuClock = device.systemClock;
    info->interfaceClock = device.peripheralClock;
    info->lowest = GetMinBaudrate(list);
    info->highest = GetMaxBaudrate(list);
    info->count = static_cast<u32>(list.size());
    info->defaultRate = GetDefaultBaudrate(list, tool == TOOL_SERIAL ? 115200 : 0, false);
    // The caller's array must have room for info->count entries. Passing null returns the count
    // and the other details without the list.
    if (rates != nullptr) std::copy(list.begin(), list.end(), rates);
    return SetResult(0);
}

u32 Prot_ZANT::SetupBaudrate(u32 rate)
{
    DeviceInfo& device = *session_.device;
    tasks_.Clear();
    tasks_.AddTail(new Task_SetupBaudrate_KilnF(rate));
    const u32 result = tasks_.Run();
    // The load flag makes this happen once per device description. Without it, a later change of
    // rate would add the extra area again.
    if (result == 0 && !device.IsLoadCompleted()) {
        FinishSetup();
        device.SetLoadComplete();
    }
    return result;
}

u32 Prot_ZANT::FinishSetup()
{
    // Query 902 returns the protocol code of the device. Devices with another code keep their
    // memory map unchanged.
    if (GetDeviceInfo(902) != KPX_PROTOCOL_CODE) return 0;
    tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(AREA_INTERNAL, KPX_PROTOCOL_CODE);
    area.start = KPX_EXTRA_AREA_START;
    // With this size the area runs from 0x0FF00000 to 0x0FF02061.
    area.size = KPX_EXTRA_AREA_SIZE;
    area.readUnit = 1;
    area.attribute = AREA_ATTR_INTERNAL;
    session_.device->memory.AddArea(area);
    return 0;
}

u32 Prot_ZANT::GetDeviceInfo(u32 kind)
{
    const DeviceInfo& device = *session_.device;
    // These properties depend on the device code alone and come from the KilnF tables, not from
    // the device itself.
    const auto info = [&](u32 type) { return UtilityKilnF::GetKilnFInfo(device.deviceCode, type); };
    switch (kind) {
    case 3: return info(UtilityKilnF::INFO_ID_LENGTH);
    case 4: return info(UtilityKilnF::INFO_FIRST_PASSWORD_LENGTH);
    case 5: return info(UtilityKilnF::INFO_OPTION_LENGTH);
    case 6: return info(UtilityKilnF::INFO_EXTENDED_OPTION_LENGTH);
    case 11: return 3;
    case 12: return info(UtilityKilnF::INFO_ICU_MODE);
    case 15: return info(UtilityKilnF::INFO_TRUSTED_MEMORY);
    case 10:
    case 30:
    case 31:
    case 32:
    case 900:
    case 901: return 1;
    case 902: return device.protocolCode;
    // An unknown query yields 0, which a caller cannot tell apart from a property whose value is
    // 0.
    default: return 0;
    }
}

u32 Prot_ZANT::WriteDeviceOption(const HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    // The caller's options value is passed on here, whereas the area operations pass true and 0 in
    // these places.
    tasks_.AddTail(new Task_WriteOption_KilnF(image, false, options, false));
    return tasks_.Run();
}

u32 Prot_ZANT::ReadDeviceOption(HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    tasks_.AddTail(new Task_ReadOption_KilnF(image, false, options, false));
    return tasks_.Run();
}

u32 Prot_ZANT::VerifyDeviceOption(const HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    HexBuffer scratch;
    // The read fills scratch and the comparison then uses it, so the order of the two tasks
    // matters and scratch has to outlive Run.
    tasks_.AddTail(new Task_ReadOption_KilnF(scratch, false, options, false));
    tasks_.AddTail(new Task_CompareOption_KilnF(image, scratch, false, false));
    return tasks_.Run();
}

u32 Prot_ZANT::Disconnect()
{
    return SetResult(0);
}

u32 Prot_ZANT::BootCommand(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}
