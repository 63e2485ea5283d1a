#include "link/ExPwr2.h"

#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"

namespace {

constexpr uint8_t kSupplySource = 0;

QMXENM_EXPWR2_MODE s_exPwr2Mode = 0;
uint8_t s_exPwr2Val = 0;

uint32_t PROT_EXPWR2(QMXENM_EXPWR2_MODE mode, uint16_t hundredths)
{
    if (uint32_t r = ProtSendCmd(cmd::EXPWR2)) {
        return r;
    }
    if (PutData1(uint8_t(mode)) != 1 || PutData2(hundredths) != 1 || PutData1(kSupplySource) != 1) {
        return ProtPut(0);
    }
    if (uint32_t r = ProtGetStatus(cmd::EXPWR2)) {
        return r;
    }
    return ProtRcvHaltCode();
}

}  // namespace

uint32_t DO_EXPWR2(QMXENM_EXPWR2_MODE mode, uint8_t value)
{
    return RunOperation([&] { return PROT_EXPWR2(mode, uint16_t(value * 10)); });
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
