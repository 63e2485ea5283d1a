/*
 * Switches the emulator's extended supply for the target and remembers the last mode and voltage
 * that were saved. SwitchExPwr2 runs the whole sequence: emulator data, argument checks, power
 * source, the switch, the remembered setting, then a second reading of the target voltage. The
 * remembered pair feeds into the next call, where it helps choose between a plain voltage change
 * and a full switch, and decides whether a held supply lets the request pass. Voltages come in as
 * tenths of a volt and go out as hundredths.
 */
#include "link/ExPwr2.h"

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"

namespace {

constexpr uint8_t kSupplySource = 0;
constexpr uint32_t kChangeParameter = 1000;
constexpr uint8_t kVoltageMin = 18;
constexpr uint8_t kVoltageMax = 50;
// A target showing this much is already supplied from somewhere.
constexpr float kPoweredVolts = 1.2f;
// The source that supplies the target from outside the emulator.
constexpr uint8_t kExternalSource = 1;
// Share of the requested voltage the target must reach.
constexpr float kReachedShare = 0.9f;

QMXENM_EXPWR2_MODE s_exPwr2Mode = 0;
uint8_t s_exPwr2Val = 0;

// Modes 1 and 4 with a voltage are refused on an externally supplied target, and the voltage they
// reach is checked after the switch; mode 2 takes a voltage but skips both checks.
bool Checked(QMXENM_EXPWR2_MODE mode) { return mode == 1 || mode == 4; }
bool WithVoltage(QMXENM_EXPWR2_MODE mode) { return mode == 1 || mode == 2 || mode == 4; }

uint32_t PROT_GetPwrSrc(uint8_t* source)
{
    if (uint32_t r = ProtSendCmd(cmd::GetPwrSrc)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(cmd::GetPwrSrc)) {
        return r;
    }
    if (uint32_t r = ProtPut(GetData1(source))) {
        return r;
    }
    return ProtRcvHaltCode();
}

// The power source is read at firmware level 1; an emulator at the boot
// level is switched there and back.
uint32_t ReadPowerSource(uint8_t stateE, uint8_t* source)
{
    if (stateE != 0) {
        return DO_GetPwrSrc(source);
    }
    if (uint32_t r = DO_DurraTrans(1)) {
        return r;
    }
    if (uint32_t r = DO_GetPwrSrc(source)) {
        return r;
    }
    return DO_DurraTrans(stateE);
}

// Switch-off first, then on: the switch-off only prepares the switch-on,
// whose result is the switch's.
uint32_t OffThenOn(QMXENM_EXPWR2_MODE mode, uint8_t value)
{
    static_cast<void>(DO_EXPWR2(0, value));
    return DO_EXPWR2(mode, value);
}

uint32_t Switch(QMXENM_EXPWR2_MODE mode, uint8_t value, bool idCodePassed, bool powered)
{
    if (mode == 0) {
        return DO_EXPWR2(0, value);
    }
    // Before the ID-code step, a supply that may be on, judged by measured voltage or remembered
    // mode, goes through off. Afterwards a repeated mode keeps the supply up and changes only its
    // voltage.
    if (!idCodePassed) {
        return powered || GetExPwr2Mode() != 0 ? OffThenOn(mode, value) : DO_EXPWR2(mode, value);
    }
    return mode == GetExPwr2Mode() ? DO_CHGPWR(value) : OffThenOn(mode, value);
}

}  // namespace

uint32_t DO_EXPWR2(QMXENM_EXPWR2_MODE mode, uint8_t value)
{
    // Tenths become hundredths: 33 (3.3 V) is sent as 330, and the largest value, 255, gives 2550,
    // which fits 16 bits.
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
    // A voltage mode with value 0 is remembered as off, so a later call does not count the supply
    // as switched on.
    if ((mode == 1 || mode == 2 || mode == 4) && value == 0) {
        s_exPwr2Mode = 0;
    }
}

QMXENM_EXPWR2_MODE GetExPwr2Mode() { return s_exPwr2Mode; }
uint8_t GetExPwr2Val() { return s_exPwr2Val; }

uint32_t DO_CHGPWR(uint8_t value)
{
    const uint16_t hundredths = uint16_t(value * 10);
    return RunOperation([&] { return ProtCommand(cmd::CHGPWR, {{hundredths, 2}, {kChangeParameter, 4}}); });
}

uint32_t DO_GetPwrSrc(uint8_t* source)
{
    return RunOperation([&] { return PROT_GetPwrSrc(source); });
}

uint32_t SwitchExPwr2(QMXENM_EXPWR2_MODE mode, uint8_t value, bool idCodePassed, bool supplyHeld)
{
    QMXDurra_EINF_DATA info{};
    if (uint32_t r = DO_GetDurraEINF(&info)) {
        return r;
    }
    if (info.emuType != emu::kVeska) {
        return qmx::kErrEmulatorType;
    }
    // Modes and voltages the emulator does not offer.
    if (mode > 4 || (WithVoltage(mode) && value != 0 && (value < kVoltageMin || value > kVoltageMax))) {
        return qmx::kErrEmulatorType;
    }
    const bool powered = info.uvcc >= kPoweredVolts;
    if (powered) {
        uint8_t source = 0;
        if (uint32_t r = ReadPowerSource(info.stateE, &source)) {
            return r;
        }
        if (source == kExternalSource && Checked(mode) && value != 0) {
            return qmx::kErrTargetPowered;
        }
    }
    if (supplyHeld && (mode != GetExPwr2Mode() || value != GetExPwr2Val())) {
        return qmx::kErrPowerMonitored;
    }
    const uint32_t switched = Switch(mode, value, idCodePassed, powered);
    if (switched == 0) {
        SaveExPwr2Setting(mode, value);
    }
    if (uint32_t r = DO_GetDurraEINF(&info)) {
        return r;
    }
    // For a value of 33 the limit is 0.9 * 33 / 10 = 2.97 V. Falling short yields a warning only,
    // and the setting stays saved.
    if (switched == 0 && Checked(mode) && kReachedShare * value / 10 > info.uvcc) {
        return qmx::kWarnTargetVoltage;
    }
    return switched;
}
