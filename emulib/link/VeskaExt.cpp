#include "link/VeskaExt.h"

#include "link/CmdWords.h"
#include "link/ProtCommon.h"

uint32_t DO_SetQynConf(uint8_t configuration)
{
    return RunOperation([&] { return ProtCommand(cmd::SET_QYNCONF, {{configuration, 1}}); });
}

uint32_t DO_SetMonitorPointAddr(uint8_t endian)
{
    return RunOperation([&] { return ProtCommand(cmd::SET_MONITORPOINTADDR, {{endian, 1}}); });
}

uint32_t DO_SetACTLED(uint8_t state)
{
    return RunOperation([&] { return ProtCommand(cmd::SetACTLED, {{state, 1}, {0, 1}}); });
}
