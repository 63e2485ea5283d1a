/*
 * Carries out the host's requests for transfer size, time-outs, checksums and target power. Each
 * protocol routine sends a command word, handles the parameters and reply, and ends by receiving
 * the halt code; the DO_ functions wrap these in RunOperation and decide beforehand whether the
 * command applies to the connected emulator. Settings are recorded on the library side only after
 * the steps before them succeeded, so an early return leaves the recorded value as it was. Power
 * switching relies on the emulator information record, which is refreshed before the decision and
 * again after switching on.
 */
#include "link/SysSettings.h"

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ExPwr2.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

constexpr uint32_t kSmallTransferSize = 1024;
constexpr uint32_t kPlatformConsumer = 1;
constexpr uint32_t kPlatformNt = 2;

// The emulator's minimum target voltage that counts as powered.
constexpr float kVeskaPoweredVolts = 1.2f;
constexpr float kOlderPoweredVolts = 1.49f;

// Selects how the speed query reads its status: session start uses ProtGetStatus_1st, a later size
// change the ordinary reader.
enum class Header { Resync, Plain };

uint32_t PROT_GetUSBS(Header header, uint16_t* speed)
{
    if (uint32_t r = ProtSendCmd(cmd::GetUSBS)) {
        return r;
    }
    const uint32_t status = header == Header::Resync ? ProtGetStatus_1st(cmd::GetUSBS) : ProtGetStatus(cmd::GetUSBS);
    if (status != 0) {
        return status;
    }
    if (uint32_t r = ProtPut(GetData2(speed))) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_SetUSBT(uint32_t size)
{
    if (uint32_t r = ProtSendCmd(cmd::SetUSBT)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{size, 4}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus_SetUSBT(cmd::SetUSBT)) {
        return r;
    }
    const uint32_t end = ProtRcvHaltCode();
    // A communication error at the end of this exchange is reported as a transfer-size error;
    // other results pass through unchanged.
    return CheckComError(end) != 0 ? qmx::kErrUsbTransferSize : end;
}

// Speed query, then the size to the host (whose failure only latches) and to
// the emulator; the size is kept when both took it.
uint32_t SetTransferSize(Header header, uint32_t size)
{
    uint16_t speed = 0;
    const uint32_t r = PROT_GetUSBS(header, &speed);
    // Only the session start turns a communication error into the USB speed error; a later size
    // change returns it as it came.
    if (r != 0) {
        return header == Header::Resync && CheckComError(r) != 0 ? qmx::kErrUsbSpeed : r;
    }
    SetCOMTransferSize(size);
    if (uint32_t set = PROT_SetUSBT(size)) {
        return set;
    }
    SetUsbTransferSize(size);
    return qmx::kOk;
}

// A command whose reply carries one value of `bytes` bytes, high byte first.
uint32_t PROT_GetValue(uint16_t word, uint32_t bytes, uint32_t* value)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    // The buffer limits `bytes` to 4. The callers ask for 4 or 2.
    uint8_t raw[4] = {};
    if (uint32_t r = ProtPut(GetDataN(bytes, raw))) {
        return r;
    }
    // Reply bytes 00 00 20 00 assemble to 0x2000, that is 8192. The value is stored before the
    // halt code arrives, so it can have changed even when an error is returned.
    uint32_t assembled = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        assembled = assembled << 8 | raw[i];
    }
    *value = assembled;
    return ProtRcvHaltCode();
}

// The checksum reply's status is not examined.
uint32_t PROT_DurraSUMCHECK(QMXDurra_SUM_DATA* sums)
{
    if (uint32_t r = ProtSendCmd(cmd::DurraSUMCHECK)) {
        return r;
    }
    uint16_t echo = 0;
    uint16_t status = 0;
    if (uint32_t r = ProtPut(GetData2(&echo))) {
        return r;
    }
    // With a wrong echo the rest of the reply cannot be matched to this command, so the error is
    // latched and reading stops here.
    if (echo != cmd::DurraSUMCHECK) {
        LatchComError();
        return qmx::kErrEcho;
    }
    if (uint32_t r = ProtPut(GetData2(&status))) {
        return r;
    }
    if (uint32_t r = ProtPut(GetDataN(sizeof sums->sum, sums->sum))) {
        return r;
    }
    return ProtRcvHaltCode();
}

// Nominal volts of a voltage selector and its code in tenths of a volt.
float NominalVolts(int32_t value) { return value == 1 ? 3.3f : value == 2 ? 5.0f : 1.8f; }
// Selectors other than 1 and 2 fall to 1.8 V in both functions, so the two must be changed
// together.
uint8_t VoltageCode(int32_t value) { return value == 1 ? 33 : value == 2 ? 50 : 18; }

// Checked for switching on only. The last two types are accepted in the first version alone, and
// types not listed are refused.
bool SelectorAccepted(uint16_t type, int32_t value)
{
    switch (type) {
    case emu::kVeskaLite:
        return value == 1;
    case emu::kVeska:
        return value >= 1 && value <= 3;
    case emu::kNoxa:
    case emu::kDurra:
        return qmx::kFirstVersion && (value == 1 || value == 2);
    default:
        return false;
    }
}

uint32_t SwitchVeska(int32_t enable, int32_t value)
{
    if (enable != 0 && enable != 1) {
        return qmx::kErrEmulatorType;
    }
    const uint8_t code = VoltageCode(value);
    // A mode other than 0 or 1 is first switched off, so the supply goes to the requested state
    // from off.
    const uint32_t mode = GetExPwr2Mode();
    if (mode != 0 && mode != 1) {
        if (uint32_t r = DO_EXPWR2(0, code)) {
            return r;
        }
    }
    if (uint32_t r = DO_EXPWR2(uint32_t(enable), code)) {
        return r;
    }
    // Reached only when the emulator took the command, so the saved setting follows the last
    // successful switch.
    SaveExPwr2Setting(uint32_t(enable), code);
    return qmx::kOk;
}

}  // namespace

uint32_t DefaultTransferSize(const QMX_OS_VERSION& v)
{
    // NT versions up to 5.0 get 1024 bytes and 5.1 gets 8192. A platform that is neither of the
    // two constants also gets 8192.
    const bool oldNt =
        v.platformId == kPlatformNt && (v.majorVersion <= 4 || (v.majorVersion == 5 && v.minorVersion == 0));
    return v.platformId == kPlatformConsumer || oldNt ? kSmallTransferSize : 8192;
}

uint32_t DO_INIT(bool afterBrokenExchange)
{
    return RunOperation([&]() -> uint32_t {
        // The rest of a broken reply may still wait in the pipe, and the
        // scan for the echo could stop on a stale pair of its bytes: the pipe
        // is emptied first.
        if (afterBrokenExchange && !DrainPipe(kResyncScanLimit)) {
            return qmx::kErrUsbSpeed;
        }
        return SetTransferSize(Header::Resync, DefaultTransferSize(GetWinVersion()));
    });
}

uint32_t DO_SetUSBTS(uint32_t size)
{
    return RunOperation([&] { return SetTransferSize(Header::Plain, size); });
}

uint32_t DO_GetUSBTS(uint32_t* size)
{
    return RunOperation([&] { return PROT_GetValue(cmd::GetUSBT, 4, size); });
}

uint32_t EmulatorTimeOutAllowed(bool* allowed)
{
    const bool eml = GetLevelEML() != 0;
    uint16_t type = CachedEmulatorType();
    // In the emulation level the answer is yes whatever the type, so the information read is
    // skipped.
    if (!eml) {
        if (uint32_t r = ReadEmulatorType(&type)) {
            return r;
        }
    }
    *allowed = eml || !emu::IsVeskaKind(type);
    return qmx::kOk;
}

uint32_t DO_SetTMOUT(uint16_t libraryTimeout, uint16_t emulatorTimeout)
{
    bool allowed = false;
    if (uint32_t r = EmulatorTimeOutAllowed(&allowed)) {
        return r;
    }
    // The library's own time-out is set before the emulator's. If either fails, the function
    // returns before SetTimeOuts and the remembered pair stays as it was.
    if (allowed) {
        if (uint32_t r = SetCOMTimeOut(libraryTimeout)) {
            return r;
        }
        if (uint32_t r = RunOperation([&] { return PROT_SetTMOUT(emulatorTimeout); })) {
            return r;
        }
    } else {
        // The command is not sent now; the pending mark is set, and the new values are still
        // remembered below.
        SetTimeOutPending(true);
    }
    SetTimeOuts(libraryTimeout, emulatorTimeout);
    return qmx::kOk;
}

uint32_t DO_GetTMOUT(uint16_t* emulatorTimeout)
{
    bool allowed = false;
    if (uint32_t r = EmulatorTimeOutAllowed(&allowed)) {
        return r;
    }
    // Success is returned here with the output untouched, so the caller must give it a sensible
    // value beforehand.
    if (!allowed) {
        return qmx::kOk;
    }
    uint32_t value = 0;
    const uint32_t r = RunOperation([&] { return PROT_GetValue(cmd::GetTMOUT, 2, &value); });
    if (r == 0) {
        *emulatorTimeout = uint16_t(value);
    }
    return r;
}

uint32_t DO_SUMCHECK(QMXDurra_SUM_DATA* sums)
{
    // These emulators are not asked: the sums are zeroed and the call succeeds.
    if (emu::IsVeskaKind(CachedEmulatorType())) {
        *sums = QMXDurra_SUM_DATA{};
        return qmx::kOk;
    }
    return RunOperation([&] { return PROT_DurraSUMCHECK(sums); });
}

uint32_t DO_EXPWR(uint8_t enable, uint8_t value)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::DO_EXPWR(enable, value);
    }
    return RunOperation([&] { return ProtCommand(cmd::EXPWR, {{enable, 1}, {value, 1}}); });
}

// Refusals come before any switching: first the selector, then a target that already has voltage.
// Both apply only to enable 1, so switching off is never blocked by them.
uint32_t SwitchTargetPower(int32_t enable, int32_t value)
{
    // The present target voltage matters for a Veska, so its record is read again.
    if (GetEinfDataSetFlg() == 0 || CachedEmulatorType() == emu::kVeska) {
        if (uint32_t r = DO_GetDurraEINF(nullptr)) {
            return r;
        }
    }
    QMXDurra_EINF_DATA info{};
    getEinfData(&info);
    const uint16_t type = info.emuType;
    if (enable == 1 && !SelectorAccepted(type, value)) {
        return qmx::kErrEmulatorType;
    }
    const float powered = type == emu::kVeska ? kVeskaPoweredVolts : kOlderPoweredVolts;
    // For type kVeskaLite the voltage already present is not considered.
    if (enable == 1 && type != emu::kVeskaLite && info.uvcc >= powered) {
        return qmx::kErrTargetPowered;
    }
    const uint32_t r = type == emu::kVeska ? SwitchVeska(enable, value) : DO_EXPWR(uint8_t(enable), uint8_t(value));
    if (r != 0) {
        return r;
    }
    if (enable == 1 && emu::IsVeskaKind(type)) {
        if (uint32_t read = DO_GetDurraEINF(&info)) {
            return read;
        }
        // Up to ten percent below nominal is accepted: selector 2 warns under 4.5 V. The supply
        // stays on when the warning is returned.
        if (0.9f * NominalVolts(value) > info.uvcc) {
            return qmx::kWarnTargetVoltage;
        }
    }
    if (enable == 0) {
        setFirstConnectInfo(0);
    }
    return qmx::kOk;
}
