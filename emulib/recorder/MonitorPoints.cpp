#include "recorder/MonitorPoints.h"

#include <cstring>

#include "link/CmdWords.h"
#include "link/ProtCommon.h"
#include "base/RecorderServices.h"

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

}  // namespace

uint32_t KtwQyn_CountMonitorEvents(uint8_t kind)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        count += State().table[i][0] != 0 && State().table[i][kKindByte] == kind ? 1 : 0;
    }
    return count;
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
