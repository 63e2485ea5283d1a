/*
 * Sends three emulator commands through the ProtCommon helpers, with each exchange wrapped in
 * RunOperation. Two of them, and the monitor-point command when it has no source, are a command
 * word with fixed parameters and go out through ProtCommand. With a source the parameter list
 * varies in length, so the steps are made one by one: command word, parameters, status, halt code.
 * The first step that fails ends the exchange and its code is returned.
 */
#include "link/VeskaExt.h"

#include <cstddef>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ProtCommon.h"
#include "base/RecorderServices.h"

namespace {

// The monitor-event entries: numbers 0xE0 to 0xFF, 16 bytes each with the
// program address from byte 1 and the kind in byte 13.
constexpr uint32_t kFirstMonitorEvent = 0xE0;
constexpr uint32_t kLastMonitorEvent = 0xFF;
constexpr size_t kMonitorEntrySize = 16;
constexpr size_t kMonitorEntryKind = 13;

uint32_t PutMonitorPoints(uint8_t endian, const MonitorPointSource& points)
{
    if (uint32_t r = ProtPutParams({{endian, 1}, {points.count(recorder::kMonitorPointKind), 1}})) {
        return r;
    }
    for (uint32_t number = kFirstMonitorEvent; number <= kLastMonitorEvent; ++number) {
        uint8_t entry[kMonitorEntrySize] = {};
        // The count sent above comes from count(), while the pairs come from this filter, so both
        // must agree on how many points there are.
        if (points.entry(uint8_t(number), entry) != 0 || entry[kMonitorEntryKind] != recorder::kMonitorPointKind) {
            continue;
        }
        // Entry bytes 78 56 34 12 from byte 1 on give 0x12345678.
        const uint32_t address =
            uint32_t(entry[1]) | uint32_t(entry[2]) << 8 | uint32_t(entry[3]) << 16 | uint32_t(entry[4]) << 24;
        if (uint32_t r = ProtPutParams({{number, 1}, {address, 4}})) {
            return r;
        }
    }
    return qmx::kOk;
}

}  // namespace

uint32_t DO_SetQynConf(uint8_t configuration)
{
    return RunOperation([&] { return ProtCommand(cmd::SET_QYNCONF, {{configuration, 1}}); });
}

uint32_t DO_SetMonitorPointAddr(uint8_t endian, const MonitorPointSource* points)
{
    if (points == nullptr) {
        return RunOperation([&] { return ProtCommand(cmd::SET_MONITORPOINTADDR, {{endian, 1}}); });
    }
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtSendCmd(cmd::SET_MONITORPOINTADDR)) {
            return r;
        }
        if (uint32_t r = PutMonitorPoints(endian, *points)) {
            return r;
        }
        if (uint32_t r = ProtGetStatus(cmd::SET_MONITORPOINTADDR)) {
            return r;
        }
        return ProtRcvHaltCode();
    });
}

uint32_t DO_SetACTLED(uint8_t state)
{
    return RunOperation([&] { return ProtCommand(cmd::SetACTLED, {{state, 1}, {0, 1}}); });
}
