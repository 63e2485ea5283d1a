#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "firstgen/FirmwareNoxaDurra.h"
#include "base/FirstGenServices.h"
#include "firstgen/MonpNoxaDurra.h"
#include "firstgen/MotImage.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/LineReader.h"
#include "link/MonpDownload.h"
#include "link/Session.h"
#include "link/FirmwareUpdate.h"

namespace firstgen {

namespace {

// Outcomes of one level's download and of the whole update.
enum Outcome : uint32_t {
    kDownloaded = 0,
    kUnusable = 1,
    kUpToDate = 2,
    kOpenRefused = 4,
    kSendRefused = 5,
    kVerifyRefused = 6,
    kLibraryFailed = 7,
    kTransportFailed = 8,
};

constexpr uint32_t kErrOpenFailed = 0x01010100, kErrSendFailed = 0x01010101, kErrVerifyFailed = 0x01010102;
constexpr uint32_t kWarnLowBus = 0x01010104;
constexpr uint32_t kErrIniMissing = 0x80000005, kErrFileMissing = 0x80000004;
constexpr uint32_t kEmulationMarker = 0xAAAAAAAA, kFlashToolMarker = 0xBBBBBBBB;
constexpr uint32_t kWaitMs = 500;
constexpr size_t kPathMax = 259;

enum class Step { Open, Send, Close };

// What a failed open, send or close of a level means for the update.
uint32_t OutcomeOf(uint32_t code, Step step)
{
    switch (code) {
    case kErrOpenFailed:
        return step == Step::Close ? kUnusable : kOpenRefused;
    case kErrSendFailed:
        return kSendRefused;
    case kErrVerifyFailed:
        return kVerifyRefused;
    case qmx::kErrLibrary:
        return step == Step::Open ? kLibraryFailed : kUnusable;
    case qmx::kErrTransport:
        return kTransportFailed;
    default:
        return kUnusable;
    }
}

struct LevelOps {
    uint32_t kind;
    uint32_t (*open)(uint32_t);
    uint32_t (*send)(uint32_t, uint32_t, const uint8_t*);
    uint32_t (*close)();
    uint32_t marker;
};
constexpr LevelOps kEmulationOps{bfw::kEmulation, Monp_Open_NoxaDurra, Monp_Send_NoxaDurra, Monp_Close_NoxaDurra,
                                 kEmulationMarker};
constexpr LevelOps kFlashToolOps{bfw::kFlashTool, MonpYwj_Open_NoxaDurra, MonpYwj_Send_NoxaDurra,
                                 MonpYwj_Close_NoxaDurra, kFlashToolMarker};

bool NameIs(const LevelFields& f, const char (&reported)[16])
{
    return f.hasName && std::memcmp(f.name.data(), reported, sizeof reported) == 0;
}

// A failed step closes the level; a failing close's code replaces the step's.
uint32_t ClosedAfter(const LevelOps& ops, uint32_t code)
{
    const uint32_t closing = ops.close();
    return closing != 0 ? closing : code;
}

// A level whose open the emulator refused is closed there with its close
// exchange alone (nothing was staged, and no word is owed); the count
// reaches 1000 as at every close.
uint32_t ClosedAfterRefusal(const LevelOps& ops, uint32_t code)
{
    const uint32_t closing = MonpCloseRefused(ops.kind);
    SetGageCount(1000);
    return closing != 0 ? closing : code;
}

bool MotName(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    std::string extension = dot == nullptr ? "" : dot;
    for (char& c : extension) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return extension == ".S" || extension == ".MOT";
}

}  // namespace

uint32_t DO_MONP_NoxaDurra(const MotImage& image, int level, uint32_t previous)
{
    QMXDurra_EINF_DATA info{};
    if (uint32_t r = DO_GetDurraEINF(&info); r != 0 && r != kWarnLowBus) {
        return kUnusable;
    }
    const LevelFields f = FieldsOf(image, level);
    if (f.kind != info.valueF) {
        return kUnusable;
    }
    const bool upToDate = level == 0 ? f.version == info.firmwareVersion && f.half1 == info.targetMcu &&
                                           f.half2 == info.targetMcuSub && NameIs(f, info.textJ)
                                     : previous != 0 && f.version == info.valueK && NameIs(f, info.textN);
    if (upToDate) {
        return kUpToDate;
    }
    const LevelOps& ops = level == 0 ? kEmulationOps : kFlashToolOps;
    // Data the window cannot take would fail a send half-way through the
    // level: the level is left as it is instead.
    if (f.marker != ops.marker || image.outsideWindow) {
        return kUnusable;
    }
    if (uint32_t r = ops.open(uint32_t(image.window.GivenCount()))) {
        return OutcomeOf(r == kErrOpenFailed ? ClosedAfterRefusal(ops, r) : r, Step::Open);
    }
    Sleep(kWaitMs);
    uint32_t failed = qmx::kOk;
    image.window.Runs(kMotBlockMax, [&](uint32_t address, const uint8_t* data, uint32_t length) {
        failed = ops.send(address, length, data);
        return failed == 0;
    });
    if (failed != 0) {
        return OutcomeOf(ClosedAfter(ops, failed), Step::Send);
    }
    if (uint32_t r = ops.close()) {
        return OutcomeOf(r, Step::Close);
    }
    Sleep(kWaitMs);
    return kDownloaded;
}

uint32_t FirmwarePathOf_NoxaDurra(const std::string& iniPath, uint16_t emulatorType, std::string* firmware)
{
    // The files lie in the folder above the INI file's folder: a path
    // without two separators has none, and a path longer than the
    // emulator's tools write is refused rather than cut.
    firmware->clear();
    std::string found;
    if (std::count(iniPath.begin(), iniPath.end(), qmx::kPathSeparator) < 2 ||
        FirmwareFileOf(iniPath, emulatorType == emu::kNoxa ? "BFWFileNameNoxa" : "BFWFileNameDurra", &found) != 0 ||
        found.size() > kPathMax) {
        return kErrFileMissing;
    }
    *firmware = std::move(found);
    return qmx::kOk;
}

uint32_t MONP_NoxaDurra(const char* path)
{
    // The whole file is checked before anything reaches the emulator, and
    // opened once: what was checked is what is read. Text mode takes the
    // line ends of the platform: the Windows build reads CR LF files, the
    // others only LF.
    FILE* raw = nullptr;
    if (!MotName(path) || fopen_s(&raw, path, "r") != 0 || raw == nullptr) {
        return kUnusable;
    }
    MotImage image;
    LineReader in(raw);
    const bool loaded = Load_Mot_NoxaDurra(in, GetEmuDefData().monitor, &image);
    std::fclose(raw);
    if (!loaded) {
        return kUnusable;
    }
    const uint32_t r0 = DO_MONP_NoxaDurra(image, 0, 255);
    if (r0 != kDownloaded && r0 != kUpToDate) {
        return r0;
    }
    const uint32_t r2 = image.isExist_ywj ? DO_MONP_NoxaDurra(image, 2, r0) : kUpToDate;
    if (r2 != kDownloaded && r2 != kUpToDate) {
        return r2;
    }
    return r0 == kUpToDate && r2 == kUpToDate ? kUpToDate : kDownloaded;
}

uint32_t BfwEmlUpdate_NoxaDurra(const char* iniPath, int32_t* updated)
{
    if (iniPath == nullptr || updated == nullptr) {
        return qmx::kErrArgument;
    }
    *updated = 0;
    QMXDurra_EINF_DATA info{};
    DO_GetDurraEINF(&info);
    if (info.emuType != emu::kNoxa && info.emuType != emu::kDurra) {
        return qmx::kErrEmulatorType;
    }
    if (!OpensForReading(iniPath)) {
        return kErrIniMissing;
    }
    if (info.stateE != 0) {
        return qmx::kErrEmulatorState;
    }
    std::string firmware;
    if (FirmwarePathOf_NoxaDurra(iniPath, info.emuType, &firmware) != 0) {
        return kErrFileMissing;
    }
    switch (MONP_NoxaDurra(firmware.c_str())) {
    case kDownloaded:
        *updated = 1;
        return qmx::kOk;
    case kUpToDate:
        return qmx::kOk;
    case kOpenRefused:
        return kErrOpenFailed;
    case kSendRefused:
        return kErrSendFailed;
    case kVerifyRefused:
        return kErrVerifyFailed;
    case kLibraryFailed:
        return qmx::kErrLibrary;
    case kTransportFailed:
        return qmx::kErrTransport;
    default:
        return kErrFileMissing;
    }
}

}  // namespace firstgen
