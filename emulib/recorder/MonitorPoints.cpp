#include "recorder/MonitorPoints.h"

#include <cstring>

#include "base/QmxResult.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "mcu/WorkProgram.h"
#include "control/BreakOps.h"
#include "memory/MemArea.h"
#include "memory/MemWait.h"
#include "memory/WorkProgramWrite.h"
#include "recorder/CodeMap.h"
#include "recorder/Configuration.h"
#include "recorder/ErrorRecord.h"
#include "recorder/FacilityCode.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

using Entry = uint8_t[16];

struct MonitorPointState {
    Entry table[kMonitorPointEntries]{};
    uint8_t factors[kMonitorFactorChannels][3]{};
    bool breakLatched = false;
};

MonitorPointState& State()
{
    static MonitorPointState state;
    return state;
}

constexpr size_t kKindByte = 13;
constexpr uint8_t kNop = 0x03;
constexpr uint32_t kFirstFactorTrigger = 13;
constexpr uint32_t kLevelFactorChannel = 6;
// The work program's end in the first RAM area: the monitor-point program's 256 bytes.
constexpr uint32_t kWorkAreaBytes = 255;
constexpr uint32_t kHighBit = 0x80000000;

uint8_t* EntryOf(uint8_t number) { return State().table[number - kFirstMonitorPoint]; }
bool IsSet(const uint8_t* entry) { return entry[0] != 0; }

uint32_t Low32(const uint8_t* entry)
{
    uint32_t low = 0;
    std::memcpy(&low, entry + 1, sizeof low);
    return low;
}

// The break-table address of a point: its low 32 bits as the break set there
// is placed, so two points never share one break.
uint32_t BreakAddress(uint32_t low)
{
    uint32_t end = low, offset = 0;
    ReplaceAccAddr(&low, &end, &offset);
    return low;
}

bool FunctionEnabled() { return (Facility().configuration.functions & fn::kMonitorPoints) != 0; }

// A point's break set or removed as the host's break-point command does it,
// its firmware warning included: the translated failure, else the translated
// warning latched on the way (0 when none). *made, when given, tells whether
// the change was made.
uint32_t ChangeBreak(uint32_t sw, uint32_t address, bool* made = nullptr)
{
    bool changed = false;
    const uint32_t r = QmxExport([&] {
        const uint32_t result = SetPbChecked(sw, address);
        changed = result == qmx::kOk;
        return result;
    });
    if (made != nullptr) {
        *made = changed;
    }
    return KtwQyn_MapEmulatorCode(r);
}

// Removes a point's break; the entry is zeroed first so that the break-point
// rules do not keep the break, and put back when the removal fails. A removal
// that succeeded with a warning leaves the entry free and returns the warning.
uint32_t RemovePoint(uint8_t* entry)
{
    Entry saved;
    std::memcpy(saved, entry, sizeof saved);
    std::memset(entry, 0, sizeof saved);
    bool removed = false;
    const uint32_t r = ChangeBreak(pb::kSwitchClear, Low32(saved), &removed);
    if (!removed) {
        std::memcpy(entry, saved, sizeof saved);
    }
    return r;
}

uint32_t CapacityCheck(uint8_t number, uint8_t kind)
{
    const uint32_t count = KtwQyn_CountMonitorEvents(kind);
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* entry = State().table[i];
        if (!IsSet(entry)) {
            return count >= kMonitorPointLimit ? ktw::kErrTooManyEvents : ktw::kOk;
        }
        if (entry[0] == number) {
            return entry[kKindByte] != kind && count >= kMonitorPointLimit ? ktw::kErrTooManyEvents : ktw::kOk;
        }
    }
    return ktw::kErrTooManyEvents;
}

// The work program that lets the emulator resume from the points' breaks,
// in the last bytes of the first internal RAM area.
uint32_t TurnOnWorkProgram()
{
    QMX_SRM_DATA settings = GetSrmData();
    if ((settings.flags & srm::kMonitorPoint) != 0) {
        return ktw::kOk;
    }
    const uint8_t* area = GetMcuAreaDataORV().data();
    if (mcu::Le32(area, mcu::area::kRamCount) != 0) {
        settings.workArea = mcu::Le32(area, mcu::area::kRamEnd) - kWorkAreaBytes;
    }
    settings.flags |= srm::kMonitorPoint;
    // The value word is checked for its top bit but kept and sent as 0.
    settings.monitorPoint |= kHighBit;
    // As the host's work-program command: settings the checks accept are kept
    // even when the emulator then refuses them, and the warnings of the
    // program writes are the answer.
    return KtwQyn_MapEmulatorCode(QmxExport(
        [&] {
            ClrMemWaitInsertWarningFlg();
            return ApplySrmSettings(settings);
        },
        WarningChk_MemWaitInsertErr));
}

}  // namespace

uint32_t KtwQyn_CountMonitorEvents(uint8_t kind)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        count += IsSet(State().table[i]) && State().table[i][kKindByte] == kind ? 1 : 0;
    }
    return count;
}

uint8_t KtwQyn_FindMonitorEvent(uint32_t address, uint8_t kind)
{
    if (CachedEmulatorType() != emu::kVeska || KtwQyn_CountMonitorEvents(kMonitorPointKind) == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* entry = State().table[i];
        if (IsSet(entry) && entry[kKindByte] == kind && BreakAddress(Low32(entry)) == address) {
            return entry[0];
        }
    }
    return 0;
}

int32_t KtwQyn_HasMonitorEvents(uint8_t channel)
{
    return channel == 0 && KtwQyn_CountMonitorEvents(kMonitorPointKind) != 0 ? 1 : 0;
}

uint8_t (*KtwQyn_GetMonitorEventTable())[16] { return State().table; }

uint32_t KtwQyn_GetMonitorEventEntry(uint8_t eventNumber, uint8_t entry[16])
{
    if (eventNumber < kFirstMonitorPoint || !IsSet(EntryOf(eventNumber))) {
        return ktw::kErrMonitorUnset;
    }
    std::memcpy(entry, EntryOf(eventNumber), 16);
    return ktw::kOk;
}

void KtwQyn_ClrMonitorEvents()
{
    std::memset(State().table, 0, sizeof State().table);
    std::memset(State().factors, 0, sizeof State().factors);
}

void KtwQyn_DropPointsWithoutBreak()
{
    for (uint32_t i = 0; i < 32; ++i) {
        uint8_t* entry = State().table[i];
        if (IsSet(entry) && entry[kKindByte] == kMonitorPointKind &&
            SearchBrkPoint(BreakAddress(Low32(entry)), GetPbData()) != 1) {
            std::memset(entry, 0, 16);
        }
    }
}

uint32_t SetMonitorEventWorker(uint8_t number, const KtwQynMonitorEventSetting& setting)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    if ((GetSrmData().flags & (srm::kFunction1 | srm::kFunction2)) != 0 || getHotPlugState() == 1) {
        return ktw::kErrExclusive;
    }
    const auto low = uint32_t(setting.address);
    if (setting.kind == kMonitorPointKind) {
        uint8_t code = 0;
        if (const uint32_t r = GetPbSetCmdData(low, low, &code)) {
            return KtwQyn_MapEmulatorCode(r);
        }
        if (code != kNop) {
            return ktw::kErrNotNop;
        }
    }
    const uint32_t at = BreakAddress(low);
    const uint8_t holder = KtwQyn_FindMonitorEvent(at, kMonitorPointKind);
    if (SearchBrkPoint(at, GetPbData()) == 1 && holder == 0) {
        return ktw::kErrDebuggerBreak;
    }
    if (holder != 0 && holder != number) {
        return ktw::kErrAddressTaken;
    }
    if (const uint32_t r = CapacityCheck(number, setting.kind)) {
        return r;
    }
    // The number is cleared first. Its answer is ignored, unless the old
    // break is still placed: then the point keeps its old address, and no
    // break is placed that no point would hold.
    uint8_t* entry = EntryOf(number);
    if (IsSet(entry)) {
        const uint32_t r = RemovePoint(entry);
        if (IsSet(entry)) {
            return r;
        }
    }
    // A warning of the break set waits for the end of the call and the point
    // is set; a failure ends the worker with the entry free. A set that
    // placed its break but answered with a firmware warning that translates
    // to no facility warning (0x0103012C) is such a failure, and its break
    // is taken out again: no break stays that no point holds.
    bool placed = false;
    if (const uint32_t r = KtwErr_Record(ChangeBreak(pb::kSwitchSet, low, &placed))) {
        if (placed) {
            static_cast<void>(ChangeBreak(pb::kSwitchClear, low));
        }
        return r;
    }
    entry[0] = number;
    std::memcpy(entry + 1, &setting, sizeof setting);
    entry[14] = 0;
    entry[15] = 0;
    // The point stays set when the work program fails: its break is placed,
    // and the host learns why the emulator may not resume from it.
    return TurnOnWorkProgram();
}

uint32_t GetMonitorEventWorker(uint8_t number, KtwQynMonitorEventSetting* setting)
{
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    const uint8_t* entry = EntryOf(number);
    if (!IsSet(entry)) {
        return ktw::kErrMonitorUnset;
    }
    std::memcpy(setting, entry + 1, sizeof *setting);
    return ktw::kOk;
}

uint32_t ClearMonitorEventWorker(uint8_t number)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    uint8_t* entry = EntryOf(number);
    if (!IsSet(entry)) {
        return ktw::kErrMonitorUnset;
    }
    return RemovePoint(entry);
}

uint32_t SetMonitorFactorWorker(uint8_t channel, uint8_t value)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    const bool level = channel == kLevelFactorChannel;
    uint8_t* factor = State().factors[channel];
    factor[0] = 1;
    factor[1] = level ? 1 : value;
    factor[2] = 0;
    KtwQyn_EnableTrigger(kFirstFactorTrigger + channel, level ? kLevelType : kPulseType);
    return ktw::kOk;
}

uint32_t GetMonitorFactorWorker(uint8_t channel, uint8_t* value, uint8_t* second)
{
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    const uint8_t* factor = State().factors[channel];
    if (factor[0] == 0) {
        return ktw::kErrChannelUnused;
    }
    *value = factor[1];
    *second = 0;
    return ktw::kOk;
}

uint32_t ClearMonitorFactorWorker(uint8_t channel)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!FunctionEnabled()) {
        return ktw::kErrMonitorDisabled;
    }
    uint8_t* factor = State().factors[channel];
    if (factor[0] == 0) {
        return ktw::kErrChannelUnused;
    }
    std::memset(factor, 0, 3);
    KtwQyn_DisableTrigger(kFirstFactorTrigger + channel);
    return ktw::kOk;
}

std::array<uint8_t, 6> MonitorFactorValues()
{
    std::array<uint8_t, 6> values{};
    for (uint32_t k = 0; k < values.size(); ++k) {
        values[k] = State().factors[k][0] != 0 ? State().factors[k][1] : 0;
    }
    return values;
}

void ResetMonitorPoints()
{
    // The configuration may already have lost the monitor-point function, so
    // the breaks are removed directly rather than through the clear worker.
    if (KtwQyn_CountMonitorEvents(kMonitorPointKind) != 0) {
        for (Entry& entry : State().table) {
            if (IsSet(entry)) {
                static_cast<void>(RemovePoint(entry));
            }
        }
        if ((GetSrmData().flags & srm::kMonitorPoint) != 0) {
            QMX_SRM_DATA settings = GetSrmData();
            settings.flags = 0;
            settings.workArea = 0;
            static_cast<void>(ApplySrmSettings(settings));
        }
    }
    KtwQyn_ClrMonitorEvents();
    State().breakLatched = false;
}

bool MonitorPointBreakLatched() { return State().breakLatched; }
void SetMonitorPointBreakLatched(bool latched) { State().breakLatched = latched; }

}  // namespace recorder
