// The run of the partition console: one instance at a time, the command line
// checked, connect, the initialisation or the actions in their fixed order,
// disconnect, the summary and the exit status.
#pragma once

#include <memory>

#include "console/CommandProcessor.h"
#include "console/ConsoleRecords.h"
#include "console/IEmulatorBehavior.h"

namespace TessaroElectronics::HALOConsole {

inline constexpr char BRSA_NAMED_MUTEX[] = "brsa_named_mutex";

// The exit status: 0 when every operation that ran succeeded, else -1.
int runConsole(int argc, const char* const* argv);

// Results that did not run count as success.
bool isOverallSuccessful(SUMMARY_RESULT summary);

// The connection settings of an accepted command line.
CONNECTION_PARAMS buildConnectionParams(const CommandProcessor& processor);
std::unique_ptr<IEmulatorBehavior> createEmulatorBehavior(HALOCS_EMULATOR_TYPE type);

// Which actions run once the connection is known.
struct ACTION_PLAN {
    bool initialization = false;
    bool boundary = false;
    bool dlm = false;
    bool pl = false;
    bool status = false;
};
ACTION_PLAN planActions(const CommandProcessor& processor, bool initializeRequested, bool connected);

// The reset-line presets of a serial-port run; apply is false when nothing is preset.
struct COM_RESET_PRESET {
    bool apply = false;
    HALOCS_RESETSIGNAL_TYPE resetSignal = HALOCS_RESET_DIRECT;
    HALOCS_RTS_DTR_TYPE rts = HALOCS_RTS_DTR_YES;
    HALOCS_RTS_DTR_TYPE dtr = HALOCS_RTS_DTR_INVERT;
};
COM_RESET_PRESET planComPortPreset(const CommandProcessor& processor, HALOCS_EMULATOR_TYPE emulator);

// The boundary options, each with whether it was given.
BOUNDARY_PARAMS buildBoundaryParams(const CommandProcessor& processor);

}  // namespace TessaroElectronics::HALOConsole
