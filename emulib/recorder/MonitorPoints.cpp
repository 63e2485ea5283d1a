#include "recorder/MonitorPoints.h"

#include <cstring>

#include "link/CmdWords.h"
#include "link/ProtCommon.h"
#include "base/RecorderServices.h"
#include "recorder/FacilityCode.h"

namespace recorder {

namespace {

struct MonitorPointState {
    uint8_t table[kMonitorPointEntries][16]{};
    bool breakLatched = false;
};

MonitorPointState& State()
{
    static MonitorPointState state;
    return state;
}

constexpr size_t kKindByte = 13;
constexpr uint8_t kFirstMonitorEvent = 0xE0;

}  // namespace

uint32_t KtwQyn_CountMonitorEvents(uint8_t kind)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        count += State().table[i][0] != 0 && State().table[i][kKindByte] == kind ? 1 : 0;
    }
    return count;
}

uint8_t KtwQyn_FindMonitorEvent(uint32_t address, uint8_t kind)
{
    if (KtwQyn_IsSwitchOn() != 1 || KtwQyn_CountMonitorEvents(1) == 0) {
        return 0;
    }
    for (const auto& entry : State().table) {
        uint64_t programAddress = 0;
        for (size_t i = 0; i < 8; ++i) {
            programAddress |= uint64_t(entry[1 + i]) << (8 * i);
        }
        if (entry[0] != 0 && entry[kKindByte] == kind && programAddress == address) {
            return entry[0];
        }
    }
    return 0;
}

int32_t KtwQyn_HasMonitorEvents(uint8_t channel)
{
    return channel == 0 && KtwQyn_CountMonitorEvents(1) != 0 ? 1 : 0;
}

uint8_t (*KtwQyn_GetMonitorEventTable())[16] { return State().table; }

uint32_t KtwQyn_GetMonitorEventEntry(uint8_t eventNumber, uint8_t entry[16])
{
    if (eventNumber < kFirstMonitorEvent || State().table[eventNumber - kFirstMonitorEvent][0] == 0) {
        return ktw::kErrMonitorPointUnset;
    }
    std::memcpy(entry, State().table[eventNumber - kFirstMonitorEvent], 16);
    return 0;
}

void KtwQyn_ClrMonitorEvents() { std::memset(State().table, 0, sizeof State().table); }

void ResetMonitorPoints()
{
    KtwQyn_ClrMonitorEvents();
    State().breakLatched = false;
}

uint32_t SendMonitorPointList(uint8_t endian)
{
    return RunOperation([&]() -> uint32_t {
        if (const uint32_t r = ProtSendCmd(cmd::SET_MONITORPOINTADDR)) {
            return r;
        }
        const uint32_t count = KtwQyn_CountMonitorEvents(kMonitorPointKind);
        if (const uint32_t r = ProtPutParams({{endian, 1}, {count, 1}})) {
            return r;
        }
        for (uint32_t i = 0; i < 32; ++i) {
            const uint8_t* entry = State().table[i];
            if (entry[0] == 0 || entry[kKindByte] != kMonitorPointKind) {
                continue;
            }
            uint32_t low = 0;
            std::memcpy(&low, entry + 1, sizeof low);
            if (const uint32_t r = ProtPutParams({{entry[0], 1}, {low, 4}})) {
                return r;
            }
        }
        if (const uint32_t r = ProtGetStatus(cmd::SET_MONITORPOINTADDR)) {
            return r;
        }
        return ProtRcvHaltCode();
    });
}

bool MonitorPointBreakLatched() { return State().breakLatched; }
void SetMonitorPointBreakLatched(bool latched) { State().breakLatched = latched; }

}  // namespace recorder
