/*
 * Asks the emulator who it is, decodes the 75-byte reply into a host record and caches it, so that
 * command choice elsewhere can go by the emulator type without another exchange. A successful read
 * also refills the emulator definition, which depends on the cached type. Level switches use the
 * same cache to pick their command word and carry out a postponed time-out change. The two Init
 * functions bring the stored settings and the cache back to their defaults.
 */
#include "link/EmuInfo.h"

#include <cstring>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "link/ComCtrl.h"
#include "link/CmdWords.h"
#include "link/EmuDef.h"
#include "link/FpgaDownload.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

constexpr uint32_t kDefaultTransferSize = 8192;
constexpr uint16_t kDefaultLibraryTimeout = 30;
constexpr uint16_t kDefaultEmulatorTimeout = 5;
// Also an ordinary result of the step table in DerivedLevel, so a 3 alone does not tell an unknown
// level from a measured one.
constexpr uint16_t kUnknownLevel = 3;

// All zero until the first read, so CachedEmulatorType returns 0, which matches none of the emu
// constants.
QMXDurra_EINF_DATA s_einf{};
int32_t s_einfCached = 0;
uint32_t s_usbTransferSize = kDefaultTransferSize;
int32_t s_firstConnect = 0;
bool s_timeOutPending = false;
uint16_t s_libraryTimeout = kDefaultLibraryTimeout;
uint16_t s_emulatorTimeout = kDefaultEmulatorTimeout;

// The caller keeps `at` in range: operator[] does not check, and the reply ends at index 74.
uint16_t Be16(const EinfReply& r, size_t at) { return uint16_t(r[at] << 8 | r[at + 1]); }

uint32_t Be32(const EinfReply& r, size_t at) { return uint32_t(Be16(r, at)) << 16 | Be16(r, at + 2); }

// The information word for the emulator and level at hand.
uint16_t EinfWord()
{
    return GetLevelEML() != 0 && !emu::IsVeskaKind(CachedEmulatorType()) ? cmd::GetDurraEINF_EML
                                                                         : cmd::GetDurraEINF;
}

uint32_t PROT_GetDurraEINF(uint16_t word, EinfReply* reply)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    if (uint32_t r = ProtPut(GetDataN(kEinfReplySize, reply->data()))) {
        return r;
    }
    return ProtRcvHaltCode();
}

// The derived level of a Durra from its level word; 3 for every other emulator.
uint32_t DerivedLevel(uint16_t type, uint16_t levelWord)
{
    if (type != emu::kDurra) {
        return kUnknownLevel;
    }
    // Only the upper ten bits count. A level word of 0xE000 gives 0x380, which is not above 0x382
    // but is above 0x325, hence level 2.
    const uint32_t v = levelWord >> 6;
    if (v > 0x3C0 && v <= 0x46C) {
        return 0;
    }
    constexpr struct {
        uint32_t above;
        uint32_t level;
    } kSteps[] = {{0x382, 1}, {0x325, 2}, {0x2C8, 3}, {0x27E, 4}, {0x24C, 5}};
    // The first match wins, so the steps must stay in descending order; 0x24C and below match none
    // of them.
    for (const auto& step : kSteps) {
        if (v > step.above) {
            return step.level;
        }
    }
    return kUnknownLevel;
}

void CopyText(char (&destination)[16], const EinfReply& reply, size_t at)
{
    // Copies exactly 16 bytes and adds no terminator, so the field must not be treated as a C
    // string.
    std::memcpy(destination, reply.data() + at, sizeof destination);
}

}  // namespace

float ConvVbusVal(uint16_t raw, uint16_t type)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::ConvVbusVal(raw, type);
    }
    // A raw 2048 gives 3.3 V: half of the 4096 steps, times 3.3, times 2. Types other than the two
    // Veskas read as 0 V here.
    return emu::IsVeskaKind(type) ? float(raw) / 4096.0f * 3.3f * 2.0f : 0.0f;
}

float ConvUvccVal(uint16_t raw, uint16_t type)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::ConvUvccVal(raw, type);
    }
    return emu::IsVeskaKind(type) ? float(raw) / 4096.0f * 3.3f * 2.0f : 0.0f;
}

QMXDurra_EINF_DATA DecodeEinf(const EinfReply& reply, uint16_t word)
{
    const bool eml = word == cmd::GetDurraEINF_EML;
    QMXDurra_EINF_DATA d{};
    const uint16_t type = reply[0];
    // The first version keeps the texts its older emulators send.
    const bool keepTexts = eml || (qmx::kFirstVersion && type >= emu::kNoxa && type <= emu::kQub);
    d.emuType = type;
    d.wordA = Be16(reply, 1);
    // Only the value 1 sets this flag, whereas flagD below is set by any non-zero byte.
    d.flagB = reply[3] == 1 ? 1 : 0;
    d.rawVbus = Be16(reply, 4);
    d.levelC = Be16(reply, 6);
    d.flagD = reply[8] != 0 ? 1 : 0;
    d.rawUvcc = Be16(reply, 9);
    d.stateE = reply[11];
    d.valueF = Be32(reply, 12);
    d.firmwareVersion = Be32(reply, 16);
    d.targetMcu = Be16(reply, 20);
    d.targetMcuSub = Be16(reply, 22);
    d.valueK = Be32(reply, 40);
    d.valueL = Be32(reply, 44);
    if (keepTexts) {
        CopyText(d.textJ, reply, 24);
        CopyText(d.textN, reply, 48);
    } else {
        // Without texts, textJ is blank and textN holds bytes 48 and 49 as four hex digits padded
        // with spaces: 0x12 0xAB becomes "12AB" and twelve blanks. Copying four characters leaves
        // out the terminator of `hex`.
        std::memset(d.textJ, ' ', sizeof d.textJ);
        char hex[5];
        sprintf_s(hex, sizeof hex, "%04X", unsigned(Be16(reply, 48)));
        std::memset(d.textN, ' ', sizeof d.textN);
        std::memcpy(d.textN, hex, 4);
    }
    d.valueO = Be32(reply, 64);
    d.byteP = reply[68];
    d.q1 = reply[69];
    d.q2 = reply[70];
    d.r1 = reply[71];
    d.r2 = reply[72];
    // The last two bytes of the reply. 0x1042 splits into sLow 0x42 and sFlag 1.
    const uint16_t s = Be16(reply, 73);
    d.sLow = uint8_t(s);
    d.sFlag = (s & 0x1000) != 0 ? 1 : 0;
    // Has to come before the derived values below, which are computed from the levelC, q1 and r1
    // as they stand after this step.
    if (!eml && type == emu::kVeska) {
        d.levelC = kUnknownLevel;
        d.q1 = d.q2 = d.r1 = d.r2 = 0;
    }
    d.vbus = ConvVbusVal(d.rawVbus, type);
    d.uvcc = ConvUvccVal(d.rawUvcc, type);
    d.derivedLevel = DerivedLevel(type, d.levelC);
    const float uvccOn = type == emu::kVeska ? 1.2f : 1.49f;
    // With the Veska formula, 1.2 V is reached from a raw value of 745 and 1.49 V from 925.
    d.uvccOn = d.uvcc >= uvccOn ? 1 : 0;
    // Values the emulator does not define read as 0.
    d.q1Derived = d.q1 <= 2 ? d.q1 : 0;
    d.r1Derived = d.r1 <= 1 ? d.r1 : 0;
    return d;
}

uint32_t DO_GetDurraEINF(QMXDurra_EINF_DATA* info)
{
    // Fixed before the exchange because DecodeEinf needs the word that was actually sent: the
    // emulation-level form keeps texts and fields that the plain form overrides.
    const uint16_t word = EinfWord();
    EinfReply reply{};
    if (const uint32_t r = RunOperation([&] { return PROT_GetDurraEINF(word, &reply); })) {
        return r;
    }
    // Reached only after the whole reply has arrived in a local buffer, which is why a failed read
    // cannot leave a half-filled cache.
    s_einf = DecodeEinf(reply, word);
    s_einfCached = 1;
    if (info != nullptr) {
        *info = s_einf;
    }
    // Must follow the caching, since it goes by CachedEmulatorType. For a Veska Lite it reads
    // emulator memory, and a failure there is returned although the cache and `info` are already
    // filled.
    return SetEmuDefData();
}

uint32_t ReadEmulatorType(uint16_t* type)
{
    EinfReply reply{};
    // Sends the plain word at any level and leaves the cache alone; `type` is written only on
    // success.
    const uint32_t r = RunOperation([&] { return PROT_GetDurraEINF(cmd::GetDurraEINF, &reply); });
    if (r == 0) {
        *type = reply[0];
    }
    return r;
}

uint32_t EnsureEinfCached() { return s_einfCached != 0 ? qmx::kOk : DO_GetDurraEINF(nullptr); }

void getEinfData(QMXDurra_EINF_DATA* info) { *info = s_einf; }
int32_t GetEinfDataSetFlg() { return s_einfCached; }
uint16_t CachedEmulatorType() { return s_einf.emuType; }

uint32_t DO_DurraTrans(uint8_t level)
{
    const uint16_t type = CachedEmulatorType();
    // Depends on the level before the switch. The level flag is not updated here; that is left to
    // the caller, as in DurraTransLV0.
    const uint16_t word = GetLevelEML() != 0 && !emu::IsVeskaKind(type) ? cmd::DurraTRANS_EML : cmd::DurraTRANS;
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtCommand(word, {{level, 1}})) {
            return r;
        }
        if (level != 1 || !emu::IsVeskaKind(type) || !s_timeOutPending) {
            return qmx::kOk;
        }
        // The library's own time-out is set first, then the emulator's. The pending mark falls
        // only when both succeeded, so after a failure the next switch to level 1 tries again.
        if (uint32_t r = SetCOMTimeOut(s_libraryTimeout)) {
            return r;
        }
        if (uint32_t r = PROT_SetTMOUT(s_emulatorTimeout)) {
            return r;
        }
        s_timeOutPending = false;
        return qmx::kOk;
    });
}

uint32_t DurraTransLV0()
{
    const uint32_t r = DO_DurraTrans(0);
    // Cleared after the command: the flag still has to select the emulation-level word for an
    // older emulator while the command is being sent.
    SetLevelEML(0);
    return r;
}

uint32_t PROT_SetTMOUT(uint16_t timeout) { return ProtCommand(cmd::SetTMOUT, {{timeout, 2}}); }

uint32_t GetUsbTransferSize() { return s_usbTransferSize; }
void SetUsbTransferSize(uint32_t size) { s_usbTransferSize = size; }
int32_t getFirstConnectInfo() { return s_firstConnect; }
void setFirstConnectInfo(int32_t flag) { s_firstConnect = flag; }
uint16_t GetQmxTimeOut() { return s_libraryTimeout; }
uint16_t GetBfwTimeOut() { return s_emulatorTimeout; }

// Only stores the values. They reach the host and the emulator when DO_DurraTrans goes to level 1
// on a Veska kind with the pending mark set, and that mark is set separately.
void SetTimeOuts(uint16_t libraryTimeout, uint16_t emulatorTimeout)
{
    s_libraryTimeout = libraryTimeout;
    s_emulatorTimeout = emulatorTimeout;
}

bool TimeOutPending() { return s_timeOutPending; }
void SetTimeOutPending(bool pending) { s_timeOutPending = pending; }

void InitQmxIfData_Sys()
{
    SetTimeOuts(kDefaultLibraryTimeout, kDefaultEmulatorTimeout);
    ClrFpgaDownloadFailure();
}

// Leaves the two time-out values as they are; those are reset by InitQmxIfData_Sys.
void InitQmxCmdData_Sys()
{
    // The emulator's state byte survives a new session.
    const uint8_t state = s_einf.stateE;
    s_einf = QMXDurra_EINF_DATA{};
    // Zero would be a real level, so both level fields are set to the unknown value after the
    // record is cleared.
    s_einf.levelC = kUnknownLevel;
    s_einf.derivedLevel = kUnknownLevel;
    s_einf.stateE = state;
    s_einfCached = 0;
    s_firstConnect = 0;
    s_timeOutPending = false;
    s_usbTransferSize = kDefaultTransferSize;
    // No download of an earlier session stays open.
    ClrFpgaDownloadCounters();
    MonpRelease();
}
