#include "link/ExPwr2.h"

#include "link/CmdWords.h"
#include "link/ProtCommon.h"

namespace {

constexpr uint8_t kSupplySource = 0;

QMXENM_EXPWR2_MODE s_exPwr2Mode = 0;
uint8_t s_exPwr2Val = 0;

}  // namespace

uint32_t DO_EXPWR2(QMXENM_EXPWR2_MODE mode, uint8_t value)
{
    const uint16_t hundredths = uint16_t(value * 10);
    return RunOperation(
        [&] { return ProtCommand(cmd::EXPWR2, {{mode & 0xFF, 1}, {hundredths, 2}, {kSupplySource, 1}}); });
}

void SaveExPwr2Setting(QMXENM_EXPWR2_MODE mode, uint8_t value)
{
    s_exPwr2Mode = mode;
    s_exPwr2Val = value;
    if (mode == 0 || mode == 3) {
        s_exPwr2Val = 0;
    }
    if ((mode == 1 || mode == 2 || mode == 4) && value == 0) {
        s_exPwr2Mode = 0;
    }
}

QMXENM_EXPWR2_MODE GetExPwr2Mode() { return s_exPwr2Mode; }
uint8_t GetExPwr2Val() { return s_exPwr2Val; }
