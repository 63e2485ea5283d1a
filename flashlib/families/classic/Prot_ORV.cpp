/*
 * Drives ORV devices of two generations behind one engine interface. The length of the device code
 * picks the task family, and most operations clear the task list, queue the Generic or KilnF tasks
 * and run them. Clocks are worked out first by SetClockInfo and kept in members; SetupClock, the
 * rate list and SetupBaudrate then read them, so it has to be called before those. The choice of
 * family is made again on connecting and on finishing the setup, because the device description
 * may have changed.
 */
#include "families/classic/Prot_ORV.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/generic/Task_Option_Generic.h"
#include "families/generic/Task_SetupBaudrate_Generic.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "families/kilnf/Task_SetupBaudrate_KilnF.h"
#include "families/kilnf/Task_SetupBaudrate_KilnF2.h"
#include "families/kilnf/Task_SetupClock_KilnF.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr double RATIO_TOLERANCE_PERCENT = 10.0;
constexpr double RATE_TOLERANCE_PERCENT = 4.0;

// Packs a ratio into one byte: a multiplier as itself, a divider as its negative. So 4/1 gives 4
// and 1/2 gives 0xFE, while a ratio such as 3/2 fits neither form and gives 0x80.
u8 RatioCode(const Ratio& r)
{
    if (r.second == 1) return r.first;
    if (r.first == 1) return static_cast<u8>(0u - r.second);
    return 0x80;
}

// The ratio search of first-generation devices: the highest fitting clock
// when none is asked for, else the last ratio within 10 % of the request.
void SearchRatio(const std::vector<Ratio>& ratios, const FrequencyRange& range, u32 input, u32 wanted,
                 double& clock, u8& code)
{
    for (const Ratio& r : ratios) {
        // A zero divider is skipped before the division below.
        if (r.second == 0) continue;
        const double f = static_cast<double>(r.first) / r.second * input;
        if (f < range.minimum || f > range.maximum) continue;
        // The deviation is measured against the candidate, not the request: for a wanted 100, a
        // candidate of 110 is off by 9.1 % and kept, one of 90 by 11.1 % and dropped. Without a
        // request the comparison needs clock to start at 0.
        const bool keep = wanted == 0 ? f > clock : std::fabs((wanted - f) / f) * 100 < RATIO_TOLERANCE_PERCENT;
        if (keep) {
            clock = f;
            // If no ratio fits, the code keeps its starting 0, which SetClockInfo takes as a
            // failed search.
            code = RatioCode(r);
        }
    }
}

// Nearest integer, an exact half going down.
double RoundHalfDown(double n)
{
    const double low = std::floor(n);
    // For 2.5 the distances are equal, so the result is 2; 2.6 gives 3. A whole number has both
    // distances 0 and stays as it is.
    return std::ceil(n) - n < n - low ? std::ceil(n) : low;
}

}  // namespace

Prot_ORV::Prot_ORV(const FlashSession& session)
    : SessionProt(session), flash_(OrvFlashOf(session.device->deviceCode))
{
}

u32 Prot_ORV::_RunTasks()
{
    return tasks_.Run();
}

u32 Prot_ORV::Connect(u32, u32, u32 flags, const HexBuffer*)
{
    // Connecting here sends nothing to the device; it stores this setting for later and picks the
    // task family.
    session_.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    flash_ = OrvFlashOf(session_.device->deviceCode);
    return SetResult(0);
}

u32 Prot_ORV::SetClockInfo(u8 clockKind, u32 input, u32 cpu, u32 sci)
{
    DeviceInfo& device = *session_.device;
    // Besides forgetting the previous clocks, these zeros are the starting values SearchRatio
    // depends on.
    cpuRatioCode_ = 0;
    sciRatioCode_ = 0;
    cpuClock_ = 0;
    sciClock_ = 0;
    if (!_IsFirstGeneration()) {
        inputFrequency_ = input;
        // Later devices take a requested CPU clock as it is and fall back to the maximum for 0.
        // The sci argument plays no part for them.
        systemClock_ = cpu != 0 ? cpu : device.cpuFrequency.maximum;
        device.peripheralClock = device.sciFrequency.maximum;
        return SetResult(0);
    }
    inputFrequency_ = 0;
    systemClock_ = 0;
    // Kind 0 is accepted only while the device offers fewer than two clocks, since with more it
    // would be ambiguous.
    if (clockKind == 0 && device.supportedClocks.size() >= 2) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (input < device.oscFrequency.minimum || input > device.oscFrequency.maximum) {
        return SetResult(qvlerr::FREQUENCY_NOT_SUPPORTED);
    }
    inputFrequency_ = input;
    SearchRatio(device.cpuRatios, device.cpuFrequency, input, cpu, cpuClock_, cpuRatioCode_);
    if (cpuRatioCode_ == 0) return SetResult(qvlerr::FREQUENCY_NOT_SUPPORTED);
    // Without peripheral ratios the code stays 0, and the rate calculation uses the CPU clock
    // instead.
    if (device.sciRatios.empty()) return SetResult(0);
    SearchRatio(device.sciRatios, device.sciFrequency, input, sci, sciClock_, sciRatioCode_);
    // The peripheral clock must exist and may not run faster than the CPU clock.
    if (sciRatioCode_ == 0 || sciClock_ > cpuClock_) return SetResult(qvlerr::FREQUENCY_NOT_SUPPORTED);
    return SetResult(0);
}

u32 Prot_ORV::SetupClock()
{
    SetResult(0);
    tasks_.Clear();
    // First-generation devices get nothing here: their frequency and ratio codes travel with the
    // task of SetupBaudrate.
    if (_IsFirstGeneration()) return 0;
    tasks_.AddTail(new Task_SetupClock_KilnF(inputFrequency_, systemClock_));
    return _RunTasks();
}

u32 Prot_ORV::_GetRoundedClock() const
{
    return static_cast<u32>(Round(sciRatioCode_ != 0 ? sciClock_ : cpuClock_));
}

double Prot_ORV::_CalcORVGen1BaudrateError(u32 rate, bool fast) const
{
    // Gives the deviation in percent of the rate a whole-number divider can reach. At 20 MHz and
    // 9600 the divider 32 gives n = 64.1, rounded to 64, and 20000000 / (32 * 9600 * 65) is 0.16 %
    // too high. Rates below 1200 return 100, which the caller's limit turns down.
    if (rate <= 1199) return 100.0;
    const double c = _GetRoundedClock();
    for (double k : {fast ? 16.0 : 32.0, fast ? 64.0 : 128.0}) {
        const double n = c / (k * rate) - 1;
        // A negative value means the clock is too slow for this rate even undivided, and the
        // larger divider could only make it worse.
        if (n < 0) return 100.0;
        const double rounded = RoundHalfDown(n);
        // The value must fit 0 to 255; otherwise the second divider is tried. At 20 MHz and 1200
        // the first gives about 520, the second 129.
        if (rounded <= 255) return (c / (k * rate * (rounded + 1)) - 1) * 100;
    }
    return 100.0;
}

bool Prot_ORV::_IsSupportedORVGen1Baudrate(u32 rate, bool fast) const
{
    // The deviation can have either sign, so its size is what counts.
    return std::fabs(_CalcORVGen1BaudrateError(rate, fast)) <= RATE_TOLERANCE_PERCENT;
}

u32 Prot_ORV::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    *info = {};
    const DeviceInfo& device = *session_.device;
    AbstractDriver* link = session_.driver;
    const u32 interface = link->GetInterfaceType();
    const u32 tool = link->GetType();
    const std::vector<u32> serial = GetCOMBaudrateList(tool == TOOL_SERIAL);
    bool fast = false;
    std::vector<u32> list;
    if (interface == INTERFACE_SERIAL && _IsFirstGeneration()) {
        // The fast dividers, half the normal ones, need both a ratio code of 1 and a device that
        // supports them.
        fast = sciRatioCode_ == 1 && device.supportFAW;
        for (u32 rate : serial) {
            if (_IsSupportedORVGen1Baudrate(rate, fast) && link->IsSupportedBaudrate(rate)) list.push_back(rate);
        }
        if (tool != TOOL_SERIAL) {
            const u64 c = _GetRoundedClock();
            const u64 unit = tool == TOOL_VESKA_LITE ? 10 : 100;
            const u64 half = unit / 2;
            // Steps through the rates the normal divider 32 can produce with the values 0 to 255,
            // from the fastest down.
            for (u64 d = 32; d <= 8192; d += 32) {
                // The first rate is rounded down so that it does not exceed what the clock can
                // give; the others go to the nearest unit. At 20 MHz with a unit of 100, d = 96
                // gives 208333 and so 208300.
                const u64 r = d == 32 ? c / d / unit * unit : (c / d + half) / unit * unit;
                if (r < 128000 || r > 3000000) continue;
                const u32 rate = static_cast<u32>(r);
                if (!_IsSupportedORVGen1Baudrate(rate, false) || !link->IsSupportedBaudrate(rate)) continue;
                // Keep away from the rate listed last, a serial one included;
                // with nothing listed yet there is no neighbour.
                if (!list.empty() && std::llabs(static_cast<long long>(rate) - list.back()) <= 100000) continue;
                list.push_back(rate);
            }
        }
        if (fast && GetMaxBaudrate(list) == 500000) {
            list.push_back(1000000);
            list.push_back(2000000);
        }
        info->settable = 1;
        info->listFlag = 1;
    } else if (interface == INTERFACE_SERIAL) {
        // Later devices go up to a sixteenth of the peripheral clock: 60 MHz allows 3750000, the
        // highest rate tried below.
        const u32 limit = device.peripheralClock / 16;
        for (u32 rate : serial) {
            if (rate <= limit && link->IsSupportedBaudrate(rate)) list.push_back(rate);
        }
        if (tool != TOOL_SERIAL) {
            for (u32 rate : {500000u, 1000000u, 1500000u, 2000000u, 2500000u, 3000000u, 3500000u, 3750000u}) {
                if (rate <= limit && link->IsSupportedBaudrate(rate)) list.push_back(rate);
            }
        }
        info->settable = 1;
        info->listFlag = 1;
    } else if (interface == INTERFACE_WISP) {
        for (u32 rate : {250000u, 500000u, 750000u, 1000000u, 1500000u, 2000000u}) {
            if (link->IsSupportedBaudrate(rate)) list.push_back(rate);
        }
        info->settable = 1;
    } else if (interface == INTERFACE_USB) {
        // The list stays empty for USB, so the count is 0 although the rate counts as settable.
        info->settable = 1;
    } else {
        // For any other interface the caller gets the zeroed structure, and rates is not written.
        return SetResult(0);
    }
    // Needed because the calculated rates are found in falling order and follow the serial ones;
    // callers receive them rising.
    std::sort(list.begin(), list.end());
    info->cpuClock = device.systemClock;
    info->interfaceClock = device.peripheralClock;
    info->lowest = GetMinBaudrate(list);
    info->highest = GetMaxBaudrate(list);
    info->count = static_cast<u32>(list.size());
    const u32 ceiling = tool == TOOL_SERIAL ? 115200 : fast ? 500000 : 2000000;
    info->defaultRate = GetDefaultBaudrate(list, ceiling, false);
    // The array carries no length, so it must have room for info->count entries.
    if (rates != nullptr) std::copy(list.begin(), list.end(), rates);
    return SetResult(0);
}

u32 Prot_ORV::SetupBaudrate(u32 rate)
{
    DeviceInfo& device = *session_.device;
    tasks_.Clear();
    if (_IsFirstGeneration()) {
        // Here the clock codes from SetClockInfo reach a first-generation device, so they must be
        // valid before this call.
        tasks_.AddTail(new Task_SetupBaudrate_Generic(rate, inputFrequency_, cpuRatioCode_, sciRatioCode_));
    } else if (IsKilnF2Device(device)) {
        tasks_.AddTail(new Task_SetupBaudrate_KilnF2(rate));
    } else {
        tasks_.AddTail(new Task_SetupBaudrate_KilnF(rate));
    }
    const u32 result = _RunTasks();
    if (result != 0) return result;
    // Only the first successful change gets here. The task family is settled before loading is
    // marked complete, and a failed run leaves the mark unset so that a later call can finish it.
    if (!device.IsLoadCompleted()) {
        FinishSetup();
        device.SetLoadComplete();
    }
    return SetResult(0);
}

u32 Prot_ORV::FinishSetup()
{
    // A parameter file may have brought another device description.
    flash_ = OrvFlashOf(session_.device->deviceCode);
    return 0;
}

u32 Prot_ORV::GetDeviceInfo(u32 kind)
{
    const DeviceInfo& device = *session_.device;
    const bool generic = _IsFirstGeneration();
    // The test for KilnF2 is made only on devices that are not first generation.
    const bool kilnF2 = !generic && IsKilnF2Device(device);
    switch (kind) {
    case 3:
        if (generic || kilnF2) return 16;
        return UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_ID_LENGTH);
    // The automatic procedure asks this before it handles option settings; 0 makes it leave them
    // out.
    case 10:
        if (generic) return device.memory.HasLockbit() || device.supportFAW ? 1 : 0;
        return kilnF2 ? 0 : 1;
    case 11: return generic ? 1 : 3;
    case 13: return generic ? (device.supportESW ? 1 : 0) : 1;
    case 14: return generic && device.supportFAW ? 1 : 0;
    case 15:
        if (generic || kilnF2) return 0;
        return UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_TRUSTED_MEMORY);
    case 16: return generic && device.supportAWPR ? 1 : 0;
    case 20: return generic && device.supportBANKSWP ? 1 : 0;
    case 30:
    case 32:
    case 900:
    case 901: return 1;
    case 31: return generic || kilnF2 ? 0 : 1;
    case 902: return device.protocolCode;
    // Unknown kinds answer 0, the same as a feature the device lacks.
    default: return 0;
    }
}

u32 Prot_ORV::WriteDeviceOption(const HexBuffer& image, u32 options, u32)
{
    // Clearing first keeps tasks queued by an earlier call from running along with this one.
    tasks_.Clear();
    if (_IsFirstGeneration()) {
        tasks_.AddTail(new Task_WriteOption_Generic(image, false, options, false));
    } else {
        tasks_.AddTail(new Task_WriteOption_KilnF(image, false, options, false));
    }
    return _RunTasks();
}

u32 Prot_ORV::ReadDeviceOption(HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    if (_IsFirstGeneration()) {
        tasks_.AddTail(new Task_ReadOption_Generic(image, false, options));
    } else {
        tasks_.AddTail(new Task_ReadOption_KilnF(image, false, options, false));
    }
    return _RunTasks();
}

u32 Prot_ORV::VerifyDeviceOption(const HexBuffer& image, u32 options, u32)
{
    tasks_.Clear();
    HexBuffer scratch;
    if (_IsFirstGeneration()) {
        // The read task fills the scratch image and the compare task then checks it, so their
        // order matters. The scratch image is local, which is why the run has to finish before
        // this function returns.
        tasks_.AddTail(new Task_ReadOption_Generic(scratch, false, options));
        tasks_.AddTail(new Task_CompareOption_Generic(image, scratch, false));
    } else {
        tasks_.AddTail(new Task_ReadOption_KilnF(scratch, false, options, false));
        tasks_.AddTail(new Task_CompareOption_KilnF(image, scratch, false, false));
    }
    return _RunTasks();
}

u32 Prot_ORV::Disconnect()
{
    return SetResult(0);
}

u32 Prot_ORV::BootCommand(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}
