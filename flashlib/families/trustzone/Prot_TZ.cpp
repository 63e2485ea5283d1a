/*
 * Runs connection, programming, reading and option work for three device families from one class
 * template, with the differences settled at compile time. Operations turn their arguments into
 * tasks, put them in the shared queue tasks_ and run it. Erase, write, verify and device checksums
 * go through AutoProcedure, which plans the work, runs a first phase and then plans the rest from
 * the updated device record. That record in session_ carries results between steps, such as
 * checksums and the load-complete mark.
 */
#include "families/trustzone/Prot_TZ.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/Task_CheckSum_Common.h"
#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "families/generic/Task_Disconnect_Generic.h"
#include "families/trustzone/Task_Connect_LYXTZ.h"
#include "families/trustzone/Task_Connect_LYXTZ_B.h"
#include "families/trustzone/Task_Connect_ORVPZ.h"
#include "families/trustzone/Task_EncryptedWrite_TZ.h"
#include "families/trustzone/Task_Memory_TZ.h"
#include "families/trustzone/Task_Option_TZ.h"
#include "families/trustzone/Task_State_TZ.h"
#include "families/trustzone/Task_UserKey_TZ.h"
#include "families/trustzone/TzConnectSupport.h"
#include "families/trustzone/TzDevice.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 SWD_LIMIT = 25000000;
constexpr u32 SWD_LIMIT_SLOW_CODES = 6000000;
constexpr u32 SWD_REQUESTED_DEFAULT = 12500000;
constexpr u32 FLAG_CHECK_ONLY = 0x10000000;

// Being compile-time constants, these let `if constexpr` drop the code of other families, so a
// branch may use types that fit only its own family.
template <class F>
constexpr bool IS_A = std::is_same_v<F, TzFamilyLYXTZ>;
template <class F>
constexpr bool IS_B = std::is_same_v<F, TzFamilyLYXTZ_B>;
template <class F>
constexpr bool IS_PZ = std::is_same_v<F, TzFamilyORVPZ>;

// The option tasks of a family, chosen once for the engine and the plan.
template <class Write, class Verify, class Read, TzPlan::Engine E>
struct TaskSet {
    using WriteOption = Write;
    using VerifyOption = Verify;
    using ReadOption = Read;
    static constexpr TzPlan::Engine ENGINE = E;
};
// The primary template has no definition, so a family without a specialization fails to compile
// instead of getting wrong tasks.
template <class F>
struct Tasks;
template <>
struct Tasks<TzFamilyLYXTZ>
    : TaskSet<Task_WriteOption_LYXTZ, Task_VerifyOption_LYXTZ, Task_ReadOption_LYXTZ, TzPlan::Engine::LYXTZ> {};
template <>
struct Tasks<TzFamilyLYXTZ_B> : TaskSet<Task_WriteOption_LYXTZ_B, Task_VerifyOption_LYXTZ_B, Task_ReadOption_LYXTZ_B,
                                        TzPlan::Engine::LYXTZ_B> {};
template <>
struct Tasks<TzFamilyORVPZ>
    : TaskSet<Task_WriteOption_ORVPZ, Task_VerifyOption_ORVPZ, Task_ReadOption_ORVPZ, TzPlan::Engine::ORVPZ> {};

// The serial candidates of a family, each accepted by the link and at most the limit.
template <class F>
std::vector<u32> Candidates(const AbstractDriver& link, const std::vector<u32>& rates, u32 limit)
{
    std::vector<u32> list;
    for (u32 rate : rates)
        if (rate <= limit && link.IsSupportedBaudrate(rate)) list.push_back(rate);
    return list;
}

template <class F>
std::vector<u32> BaudrateCandidates(const AbstractDriver& link, const DeviceInfo& device)
{
    const u32 interface = link.GetInterfaceType();
    const u32 maximum = device.trustZone.maxBaudrate;
    if (interface == INTERFACE_SERIAL) {
        // The two lists differ in one rate: variant B has 3000000 where the others have 4000000.
        if constexpr (IS_B<F>) {
            return Candidates<F>(link, {9600, 115200, 500000, 1000000, 1500000, 2000000, 3000000, 6000000}, maximum);
        } else {
            // A TOOL_SERIAL link is held to the slow limit whatever the device record allows.
            // Variant B above takes the device maximum with any tool.
            const u32 limit = link.GetType() == TOOL_SERIAL ? TZ_SLOW_RATE_LIMIT : maximum;
            return Candidates<F>(link, {9600, 115200, 500000, 1000000, 1500000, 2000000, 4000000, 6000000}, limit);
        }
    }
    if (interface == INTERFACE_SWD && !IS_B<F>) {
        const u32 code = device.protocolCode;
        // These three protocol codes lower the SWD limit from 25000000 to 6000000, for variant A
        // only.
        const bool slow = IS_A<F> && (code == TZ_CODE_43 || code == TZ_CODE_45 || code == TZ_CODE_46);
        return Candidates<F>(link, GetSWDBaudrateList(link.GetType()), slow ? SWD_LIMIT_SLOW_CODES : SWD_LIMIT);
    }
    if (interface == INTERFACE_WISP && IS_PZ<F>) {
        // The largest u32 as limit leaves the choice to the link's own check.
        return Candidates<F>(link, {250000, 500000, 750000, 1000000, 1500000, 2000000}, 0xFFFFFFFF);
    }
    // Other combinations, such as variant B over SWD, have no candidates, and GetBaudrateInfo then
    // reports a count of 0.
    return {};
}

}  // namespace

// Drops whatever is still queued, so that tasks of an earlier call cannot run along with this one.
// Callers pass a fresh object from `new` and do not touch it afterwards.
template <class F>
u32 TzProt<F>::_RunSingle(AbstractTask* task)
{
    tasks_.Clear();
    tasks_.AddTail(task);
    return tasks_.Run();
}

// Describes the device as recorded at the time of the call. Tasks can change that record, so the
// result must be fetched again after a run, as AutoProcedure does.
template <class F>
TzPlan::Device TzProt<F>::PlanDevice()
{
    const DeviceInfo& device = *session_.device;
    const bool trustZone = IS_PZ<F> || GetDeviceInfo(50) != 0;
    return {Tasks<F>::ENGINE, &device.memory, device.protocolCode, trustZone, device.trustZone.boundary};
}

// Stores the caller's flags in the shared settings, picks the connect task of the family and runs
// it alone. Only variant B uses `speed`.
template <class F>
u32 TzProt<F>::Connect(u32, u32 speed, u32 flags, const HexBuffer*)
{
    u8* config = session_.settings->config;
    // Both entries are written on each connect, set or not, so a flag from an earlier connection
    // does not linger. They must be in place before the task runs.
    config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    config[CONFIG_CHALLENGE_RESPONSE] = (flags & CONNECT_FLAG_CALLER_RESPONSE) != 0 ? 1 : 0;
    const TzConnect::LevelRaise raise = TzConnect::LevelRaiseFromFlags(flags);
    AbstractTask* task = nullptr;
    if constexpr (IS_A<F>) {
        task = new Task_Connect_LYXTZ(raise);
    } else if constexpr (IS_PZ<F>) {
        task = new Task_Connect_ORVPZ(raise, flags);
    } else {
        const DeviceInfo& device = *session_.device;
        // With a user boot image loaded, the image is downloaded instead of connecting in the
        // normal way; `speed` and `raise` play no part then.
        if (device.bootImageLoaded && device.bootImageKind == UtilityLYX_B::BOOT_IMAGE_USER) {
            task = new Task_DownloadUserImage_LYXTZ_B();
        } else {
            task = new Task_Connect_LYXTZ_B(speed, raise);
        }
    }
    return _RunSingle(task);
}

// Accepts and ignores the values, so a caller that sets the clock for each device can go on.
// SetupClock, in contrast, refuses.
template <class F>
u32 TzProt<F>::SetClockInfo(u8, u32, u32, u32)
{
    return SetResult(0);
}

template <class F>
u32 TzProt<F>::SetupClock()
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// Fills in the candidates for the current link and device. `rates` may be null, so a caller can
// ask for the count first and then call again with an array of at least that many entries.
template <class F>
u32 TzProt<F>::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    const AbstractDriver& link = *session_.driver;
    const DeviceInfo& device = *session_.device;
    const std::vector<u32> list = BaudrateCandidates<F>(link, device);
    const u32 interface = link.GetInterfaceType();
    *info = tag_QVL_BaudrateInfo{};
    info->settable = 1;
    info->cpuClock = device.systemClock;
    info->interfaceClock = device.peripheralClock;
    info->listFlag = 0;
    info->lowest = GetMinBaudrate(list);
    info->highest = GetMaxBaudrate(list);
    info->count = static_cast<u32>(list.size());
    // Here the default is a fixed value; in the other cases it is chosen from the candidate list.
    if (link.GetType() == TOOL_SERIAL) {
        info->defaultRate = TZ_SLOW_RATE_LIMIT;
    } else if (interface == INTERFACE_SWD && !IS_B<F>) {
        info->defaultRate = GetDefaultBaudrate(list, SWD_REQUESTED_DEFAULT, true);
    } else {
        info->defaultRate = GetDefaultBaudrate(list, 0, false);
    }
    if (rates != nullptr) std::copy(list.begin(), list.end(), rates);
    return SetResult(0);
}

// Sets the rate and, the first time this succeeds, completes the setup of the session. Later rate
// changes find the mark set and skip that part; a failed change leaves it unset, so the next
// success completes the setup.
template <class F>
u32 TzProt<F>::SetupBaudrate(u32 rate)
{
    const u32 result = _RunSingle(new TzTask_SetupBaudrate<F>(rate));
    if (result == 0 && !session_.device->IsLoadCompleted()) {
        FinishSetup();
        session_.device->SetLoadComplete();
    }
    return result;
}

template <class F>
u32 TzProt<F>::FinishSetup()
{
    return 0;
}

// Answers numbered queries from the device record. An unknown number gives 0, which cannot be told
// from a real answer of 0.
template <class F>
u32 TzProt<F>::GetDeviceInfo(u32 kind)
{
    const DeviceInfo& device = *session_.device;
    // Protect-zone devices count as trust-zone whatever their protocol code; the others are judged
    // by the code.
    const bool tz = IS_PZ<F> || TzPlan::IsTrustZoneCode(device.protocolCode);
    switch (kind) {
    // This answer runs the other way round: 16 for a device without trust zone, 0 with it.
    case 3: return IS_PZ<F> || tz ? 0 : 16;
    case 7: return tz ? 16 : 0;
    case 8: return tz ? 32 : 0;
    // Kind 50 is the one PlanDevice asks for, so a change here also changes the plans.
    case 10:
    case 50: return tz ? 1 : 0;
    case 11: return 2;
    case 13: return IS_PZ<F> ? 1 : 0;
    case 19: return IS_A<F> && device.externalMemory ? 1 : 0;
    case 32:
    case 901: return 1;
    case 200: return device.authenticationLevel;
    case 902: return device.protocolCode;
    default: return 0;
    }
}

// Refused without contacting the device, and the output value is left untouched.
template <class F>
u32 TzProt<F>::BlankCheck(u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

template <class F>
u32 TzProt<F>::RangeBlankCheck(u32, u32, u32, u32*)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

template <class F>
u32 TzProt<F>::BootCommand(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

// Appends the task for one planned step; nothing runs until the caller starts the queue. Steps
// must therefore be passed in the order in which they are to be carried out.
template <class F>
void TzProt<F>::_Queue(const TzPlan::Step& step, const HexBuffer& image)
{
    using S = TzPlan::Step;
    using T = Tasks<F>;
    switch (step.kind) {
    case S::WRITE_OPTION: tasks_.AddTail(new typename T::WriteOption(image, step.optionTypes, false, step.mode)); break;
    case S::VERIFY_OPTION:
        tasks_.AddTail(new typename T::VerifyOption(image, step.optionTypes, false, step.mode));
        break;
    case S::INITIALIZE: tasks_.AddTail(new TzTask_Initialize<F>()); break;
    // `if constexpr` also keeps TzTask_Erase from being instantiated for a family without an erase
    // command.
    case S::ERASE:
        // The plan gives a family without an erase command none.
        if constexpr (F::ERASE != TzEraseStep::NONE) tasks_.AddTail(new TzTask_Erase<F>(step.range));
        break;
    case S::WRITE: tasks_.AddTail(new TzTask_Write<F>(step.range, image)); break;
    // The same task class serves verifying and reading: with `true` it gets a constant image to
    // check against, with `false`, as in Read, an image to fill.
    case S::READ_VERIFY: tasks_.AddTail(new TzTask_ReadBack<F, true>(step.range, image)); break;
    case S::WRITE_USER_KEY: tasks_.AddTail(new TzTask_UserKey<F, false>(image)); break;
    case S::VERIFY_USER_KEY: tasks_.AddTail(new TzTask_UserKey<F, true>(image)); break;
    case S::ENCRYPTED_WRITE: tasks_.AddTail(new TzTask_EncryptedWrite<F>(image)); break;
    case S::DEVICE_CHECKSUM: tasks_.AddTail(new TzTask_CheckSum<F>(step.range)); break;
    case S::IMAGE_CHECKSUM: break;  // queued by the caller, which knows the checksum kind
    case S::WRITE_STATE: tasks_.AddTail(new TzTask_WriteState<F>(image, {}, true, false, 0)); break;
    case S::VERIFY_STATE: tasks_.AddTail(new TzTask_VerifyState<F>(image, {}, true)); break;
    }
}

// Carries out the steps selected by the bits of `procedure` in two runs of the queue. The second
// is planned only after the first has succeeded, and a failure in the first returns at once.
template <class F>
u32 TzProt<F>::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 checksumKind,
                             u32 option)
{
    TzPlan::Request request{procedure, &image, {}, checksumKind, option};
    // The range is settled before the queue and the stored checksums are touched, so a refused
    // range leaves both as they were.
    u32 result = TzPlan::WorkingRange(session_.device->memory, ranges, option, &request.working);
    if (result != 0) return result;
    DeviceInfo& device = *session_.device;
    const TzPlan::Device before = PlanDevice();

    tasks_.Clear();
    // Checksums of an earlier run must go, or _StoreFirstChecksum could hand out an old value.
    device.checksumKind = 0;
    device.deviceChecksums.clear();
    device.fileChecksums.clear();
    const std::vector<TzPlan::Step> first = TzPlan::FirstPhase(before, request);
    for (const TzPlan::Step& step : first) _Queue(step, image);
    result = tasks_.Run();
    if (result != 0) return result;

    // The first phase may have moved the boundaries: plan the rest with the device as it is now.
    tasks_.Clear();
    const TzPlan::MainPhase plan = TzPlan::Main(PlanDevice(), request);
    // This is an error only if both phases are empty. When the first phase has done all the work,
    // the empty second run is fine.
    if (first.empty() && plan.steps.empty()) return SetResult(qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    for (const TzPlan::Step& step : plan.steps) {
        // Handled here because _Queue does not know `checksumKind`.
        if (step.kind == TzPlan::Step::IMAGE_CHECKSUM) {
            tasks_.AddTail(new Task_CalcHexCheckSum_Common(true, step.range, {}, image, checksumKind));
        } else {
            _Queue(step, image);
        }
    }
    if (plan.outputChecksum) tasks_.AddClosingTask(new Task_OutputCheckSum_Common());
    return tasks_.Run();
}

template <class F>
u32 TzProt<F>::Erase(u32 areaType, u32)
{
    // A procedure needs an image reference even when, as in erasing, there is no data. The object
    // lives until AutoProcedure has finished.
    const HexBuffer empty;
    // Selecting all areas uses a procedure bit of its own; other selections are erased range by
    // range.
    const u32 mask = areaType == AREA_SELECT_ALL ? PROCEDURE_ERASE_ALL : PROCEDURE_ERASE_RANGES;
    return AutoProcedure(mask, empty, session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Erase), 0, 0);
}

// Turns the area selection into procedure bits and address ranges. With an option area and
// OPT_VERIFY_AFTER_WRITE set, all four bits are requested: write, verify, write options and verify
// options.
template <class F>
u32 TzProt<F>::Write(const HexBuffer& image, u32 areaType, u32 flags)
{
    const bool verify = (flags & OPT_VERIFY_AFTER_WRITE) != 0;
    u32 mask = PROCEDURE_WRITE | (verify ? PROCEDURE_VERIFY : 0);
    if (MemoryInfo::ContainsOptionArea(areaType)) {
        mask |= PROCEDURE_WRITE_OPTIONS | (verify ? PROCEDURE_VERIFY_OPTIONS : 0);
    }
    return AutoProcedure(mask, image, session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Write), 0,
                         flags);
}

template <class F>
u32 TzProt<F>::Verify(const HexBuffer& image, u32 areaType, u32 flags)
{
    const u32 mask = PROCEDURE_VERIFY | (MemoryInfo::ContainsOptionArea(areaType) ? PROCEDURE_VERIFY_OPTIONS : 0);
    // The ranges are those for writing, so verifying covers the same addresses as Write for the
    // same selection.
    return AutoProcedure(mask, image, session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Write), 0,
                         flags);
}

// Reads memory and options in one run of the queue. Parts that the plan rules as inaccessible are
// cut out first, so the image may hold less than the selection covers.
template <class F>
u32 TzProt<F>::Read(HexBuffer& image, u32 areaType, u32)
{
    const AddressRange readable = TzPlan::RemoveInaccessible(
        PlanDevice(), session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Read));
    tasks_.Clear();
    // If nothing readable is left, no memory task is queued, but the options can still be read.
    if (!readable.IsEmpty()) tasks_.AddTail(new TzTask_ReadBack<F, false>(readable, image));
    if (MemoryInfo::ContainsOptionArea(areaType)) {
        tasks_.AddTail(new typename Tasks<F>::ReadOption(image, std::vector<u32>(), true));
    }
    return tasks_.Run();
}

template <class F>
u32 TzProt<F>::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32)
{
    // The check applies to the ranges as requested, before inaccessible parts are cut out.
    if (session_.device->memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);
    return _RunSingle(new TzTask_ReadBack<F, false>(TzPlan::RemoveInaccessible(PlanDevice(), ranges), image));
}

// Passes `result` through and stores the first device checksum only on success. Otherwise `*sum`
// keeps its old value, so callers must look at the result first. The procedure has already run by
// then, being evaluated as the argument.
template <class F>
u32 TzProt<F>::_StoreFirstChecksum(u32 result, u32* sum) const
{
    const DeviceInfo& device = *session_.device;
    if (result == 0 && !device.deviceChecksums.empty()) *sum = device.deviceChecksums.front().value;
    return result;
}

template <class F>
u32 TzProt<F>::CheckSum(u32 method, u32 areaType, u32, u32* sum)
{
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    const AddressRange ranges = session_.device->memory.AreaToAddressList(areaType, MemoryInfo::Sum);
    // One value is returned, so the selection must come down to exactly one range; none or several
    // are refused.
    if (ranges.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const HexBuffer empty;
    return _StoreFirstChecksum(AutoProcedure(PROCEDURE_DEVICE_CHECKSUM, empty, ranges, CHECKSUM_KIND_CRC32, 0), sum);
}

template <class F>
u32 TzProt<F>::RangeCheckSum(u32 method, u32 start, u32 end, u32, u32* sum)
{
    if (method != CHECKSUM_KIND_CRC32) return SetResult(qvlerr::INVALID_ARGUMENT);
    AddressRange range;
    range.AddTail(start, end);
    const HexBuffer empty;
    return _StoreFirstChecksum(AutoProcedure(PROCEDURE_DEVICE_CHECKSUM, empty, range, CHECKSUM_KIND_CRC32, 0), sum);
}

template <class F>
u32 TzProt<F>::RangeEraseArray(const AddressRange& ranges, u32)
{
    const HexBuffer empty;
    return AutoProcedure(PROCEDURE_ERASE_RANGES, empty, ranges, 0, 0);
}

// Works on addresses only: unlike Write, it requests no option steps, even if the image holds
// option data.
template <class F>
u32 TzProt<F>::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    const u32 mask = PROCEDURE_WRITE | ((flags & OPT_VERIFY_AFTER_WRITE) != 0 ? PROCEDURE_VERIFY : 0);
    return AutoProcedure(mask, image, ranges, 0, flags);
}

template <class F>
u32 TzProt<F>::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return AutoProcedure(PROCEDURE_VERIFY, image, ranges, 0, flags);
}

// Writes one option type. The lifecycle state has a task of its own; other types go to the option
// task of the family.
template <class F>
u32 TzProt<F>::WriteDeviceOption(const HexBuffer& image, u32 options, u32 flags)
{
    const bool checkOnly = (flags & FLAG_CHECK_ONLY) != 0;
    if (options == opttype::DLM_STATE) {
        // Bit 0 of the flags is passed on for the state task alone: 0x10000001 means check only,
        // with 1 as the last argument.
        return _RunSingle(new TzTask_WriteState<F>(image, {options}, false, checkOnly, static_cast<u8>(flags & 1)));
    }
    return _RunSingle(new typename Tasks<F>::WriteOption(image, {options}, false, checkOnly ? 1 : 0));
}

template <class F>
u32 TzProt<F>::VerifyDeviceOption(const HexBuffer& image, u32 options, u32)
{
    // The state is split off as in WriteDeviceOption, so both must treat DLM_STATE alike.
    // ReadDeviceOption has no such case and sends it to the option task.
    if (options == opttype::DLM_STATE) return _RunSingle(new TzTask_VerifyState<F>(image, {options}, false));
    return _RunSingle(new typename Tasks<F>::VerifyOption(image, {options}, false, TzOptionTask::MODE_CHECK));
}

template <class F>
u32 TzProt<F>::ReadDeviceOption(HexBuffer& image, u32 options, u32)
{
    return _RunSingle(new typename Tasks<F>::ReadOption(image, {options}, false));
}

// Ends the session with the disconnect task of the family, unless CONFIG_SKIP_SETUP is set; then
// nothing is sent to the device.
template <class F>
u32 TzProt<F>::Disconnect()
{
    SetResult(0);
    const bool quiet = session_.settings->config[CONFIG_SKIP_SETUP] != 0;
    if constexpr (IS_B<F>) {
        // The queue is emptied even in the quiet case, so the run below cannot repeat tasks of an
        // earlier operation.
        tasks_.Clear();
        if (!quiet) tasks_.AddTail(new Task_Disconnect_LYXTZ_B());
        return tasks_.Run();
    } else {
        const u32 result = quiet ? 0 : tasks_.RunSingleTask(new Task_Disconnect_Generic());
        return SetResult(result, std::string());
    }
}

// The member definitions are in this source file, so a family can be used elsewhere only if it is
// instantiated here. A new family also needs a Tasks specialization above.
template class TzProt<TzFamilyLYXTZ>;
template class TzProt<TzFamilyLYXTZ_B>;
template class TzProt<TzFamilyORVPZ>;
