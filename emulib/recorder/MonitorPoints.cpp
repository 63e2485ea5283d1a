#include "recorder/MonitorPoints.h"

#include <cstring>

#include "recorder/RecorderServices.h"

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

bool MonitorPointBreakLatched() { return State().breakLatched; }
void SetMonitorPointBreakLatched(bool latched) { State().breakLatched = latched; }

}  // namespace recorder
