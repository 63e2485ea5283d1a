/*
 * Finds a firmware file through two INI files, parses its S-records and downloads the result to
 * the emulator. Monp_Veska drives the run: Load_Mot_Veska asks the emulator what it runs,
 * ParseMotVeska gathers the records in an area image and turns that into the global block list,
 * and the blocks are then sent between MonpOpen and MonpClose. The list is shared state, so one
 * update must finish and free it before another starts. A file whose version matches the running
 * firmware ends the run before anything is sent.
 */
#include "link/FirmwareUpdate.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/AreaImage.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"
#include "link/SRecordLine.h"
#include "link/Session.h"

CSRecord_Veska m_CSrecord_Veska{};

namespace {

constexpr uint32_t kErrFileMissing = 0x80000004;
constexpr uint32_t kErrOpenFailed = 0x01010100;
constexpr uint32_t kErrSendFailed = 0x01010101;
constexpr uint32_t kVeskaLiteVersion = 0xFFFA0000;
constexpr uint32_t kVeskaVersion = 0xFFF88000;
constexpr uint32_t kWaitMs = 500;
constexpr uint32_t kValueMax = 1024;

// A version or target-MCU record gives its value in the first four bytes of
// each 16-byte piece of its data: the last piece that holds them counts.
// False when no piece does.
bool PieceValue(const std::vector<uint8_t>& d, uint32_t* value)
{
    // Pieces start at 0, 16, 32 and so on. With 20 data bytes the piece at 16 still has its four
    // bytes and overrides the one at 0; with 18 bytes only the piece at 0 counts.
    bool found = false;
    for (size_t at = 0; at + 4 <= d.size(); at += 16) {
        *value = uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
        found = true;
    }
    return found;
}

// A line without the carriage return of a CR LF line end.
std::string_view WithoutReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

bool MotCountAllowed(const SRecordLine& r, size_t count)
{
    // The count covers address, data and checksum, so a termination without data has a fixed one:
    // type 7 has 4 address bytes plus 1 checksum byte, making 5. A header count of 3 likewise
    // leaves no room for data.
    switch (r.type) {
    case '0':
        return count == 3 && r.address == 0;
    case '1':
    case '2':
    case '3':
        return true;
    case '7':
        return count == 5;
    case '8':
        return count == 4;
    case '9':
        return count == 3;
    default:
        return false;
    }
}

namespace {

enum class Stage { Open, Send, Close };

// The outcome of a failed download step.
uint32_t OutcomeOf(uint32_t code, Stage stage)
{
    // The same code can mean different things by stage: an emulator-state error is a refusal only
    // while opening, and an open error raised by the close counts as a file error.
    switch (code) {
    case qmx::kErrEmulatorState:
        return stage == Stage::Open ? fwupd::kRefused : fwupd::kFileError;
    case kErrOpenFailed:
        return stage == Stage::Close ? fwupd::kFileError : fwupd::kOpenError;
    case kErrSendFailed:
        return fwupd::kSendError;
    case kErrMonpVerify:
        return fwupd::kVerifyError;
    case qmx::kErrLibrary:
        return stage == Stage::Open ? fwupd::kLibraryError : fwupd::kFileError;
    case qmx::kErrTransport:
        return fwupd::kTransportError;
    default:
        return fwupd::kFileError;
    }
}

}  // namespace

bool OpensForReading(const char* path)
{
    FILE* probe = nullptr;
    if (fopen_s(&probe, path, "r") != 0 || probe == nullptr) {
        return false;
    }
    std::fclose(probe);
    return true;
}

// The list owns both the block and its byte copy until free_CSRecord_Veska. A failed allocation
// leaves the list as it was, and a zero length still gets a one-byte buffer.
CSRecordBlock_Veska* m_CSrecord_Veska_Add(uint32_t address, const uint8_t* data, uint32_t length)
{
    auto* block = new (std::nothrow) CSRecordBlock_Veska{nullptr, address, length, nullptr};
    if (block == nullptr) {
        return nullptr;
    }
    block->data = new (std::nothrow) uint8_t[length == 0 ? 1 : length];
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    std::memcpy(block->data, data, length);
    (m_CSrecord_Veska.tail != nullptr ? m_CSrecord_Veska.tail->next : m_CSrecord_Veska.head) = block;
    m_CSrecord_Veska.tail = block;
    return block;
}

void free_CSRecord_Veska()
{
    for (CSRecordBlock_Veska* b = m_CSrecord_Veska.head; b != nullptr;) {
        CSRecordBlock_Veska* next = b->next;
        delete[] b->data;
        delete b;
        b = next;
    }
    // Head and tail must both be cleared, or the next append would write through a tail that has
    // been deleted.
    m_CSrecord_Veska = CSRecord_Veska{};
}

MotParse ParseMotVeska(LineReader& in, const RunningFirmware& running, const EmuArea& area)
{
    std::string_view line;
    // The first line is skipped; a line end may be CR LF.
    if (in.Next(fwupd::kFirstLineMax + 1, &line) != LineReader::Got::Line ||
        WithoutReturn(line).size() > fwupd::kFirstLineMax) {
        return MotParse::Failed;
    }
    AreaImage image;
    if (!image.Reset(area)) {
        return MotParse::Failed;
    }
    bool outside = false;
    bool versionSeen = false, mcuSeen = false;
    uint32_t version = 0, mcu = 0;
    SRecordLine r;
    for (;;) {
        // Every record ends with its line end.
        if (in.Next(fwupd::kRecordMax + 1, &line) != LineReader::Got::Line) {
            return MotParse::Failed;
        }
        line = WithoutReturn(line);
        // The count is worked out from the line length: S70500000000FA has 14 characters, and (14
        // - 4) / 2 = 5. The subtraction relies on ParseSRecordLine having accepted the line first.
        if (ParseSRecordLine(line, &r) != SRecordParse::Ok || !MotCountAllowed(r, (line.size() - 4) / 2)) {
            return MotParse::Failed;
        }
        if (r.type == '7' || r.type == '8' || r.type == '9') {
            break;
        }
        if (r.type == '0') {
            continue;
        }
        const bool versionRecord = r.address == running.versionAddress;
        const bool mcuRecord = r.address == running.versionAddress + 4;
        if ((versionRecord || mcuRecord) && PieceValue(r.data, versionRecord ? &version : &mcu)) {
            (versionRecord ? versionSeen : mcuSeen) = true;
        }
        if (!r.data.empty() && !image.Put(r.address, r.data.data(), r.data.size())) {
            outside = true;
        }
        // Version and MCU come in separate records, in either order, and are compared once both
        // are there. An MCU value of 0x12340056 splits into 0x1234 and 0x0056. After a mismatch
        // both flags are cleared, so a later pair is judged on its own.
        if (versionSeen && mcuSeen) {
            if (version == running.version && mcu >> 16 == running.targetMcu &&
                uint16_t(mcu) == running.targetMcuSub) {
                return MotParse::UpToDate;
            }
            versionSeen = mcuSeen = false;
        }
    }
    // Data outside the area is judged only here, so a matching version pair found earlier still
    // reports the file as up to date. Anything after the termination record also fails the parse.
    if (!in.AtEnd() || outside) {
        return MotParse::Failed;
    }
    // The list is filled only after the whole file has passed. If memory runs out midway, the
    // blocks already added stay listed for the caller to free.
    const bool listed = image.Runs(fwupd::kRunMax, [](uint32_t address, const uint8_t* data, uint32_t length) {
        return m_CSrecord_Veska_Add(address, data, length) != nullptr;
    });
    return listed ? MotParse::Ok : MotParse::Failed;
}

uint32_t Load_Mot_Veska(std::FILE* file, int32_t* upToDate)
{
    *upToDate = 0;
    QMXDurra_EINF_DATA info{};
    if (uint32_t r = DO_GetDurraEINF(&info)) {
        return r;
    }
    RunningFirmware running;
    running.versionAddress = info.emuType == emu::kVeskaLite ? kVeskaLiteVersion
                             : info.emuType == emu::kVeska   ? kVeskaVersion
                                                             : 0;
    running.version = info.firmwareVersion;
    running.targetMcu = info.targetMcu;
    running.targetMcuSub = info.targetMcuSub;
    LineReader in(file);
    const MotParse parsed = ParseMotVeska(in, running, GetEmuDefData().monitor);
    if (parsed != MotParse::Ok) {
        *upToDate = parsed == MotParse::UpToDate ? 1 : 0;
        // An up-to-date file gives the same error code as a bad one; only the flag tells them
        // apart.
        return kErrFileMissing;
    }
    return qmx::kOk;
}

std::string ResolveInFolder(const std::string& base, std::string_view name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
        return {};
    }
    size_t at = 0;
    while (at <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", at), name.size());
        // Only a whole component equal to ".." is refused: "a/../b" fails, while "fw..mot" passes.
        // Both slash kinds split the name on every platform.
        if (name.substr(at, end - at) == "..") {
            return {};
        }
        at = end + 1;
    }
    return base + qmx::kPathSeparator + std::string(name);
}

uint32_t FirmwareFileOf(const std::string& iniPath, const char* key, std::string* firmware)
{
    // The base folder: the INI path without its last two components.
    std::string base = iniPath;
    // With '/' as separator, /opt/qmx/ini/update.ini gives /opt/qmx. Both the settings file and
    // the firmware file are resolved against this folder.
    for (int i = 0; i < 2; ++i) {
        const size_t cut = base.find_last_of(qmx::kPathSeparator);
        base = cut == std::string::npos ? std::string() : base.substr(0, cut);
    }
    char value[kValueMax] = {};
    GetPrivateProfileString("ENVIRONMENT", "FirmwareSettings", "", value, sizeof value, iniPath.c_str());
    const std::string settings = ResolveInFolder(base, value);
    FILE* probe = nullptr;
    if (settings.empty() || fopen_s(&probe, settings.c_str(), "r") != 0 || probe == nullptr) {
        return kErrFileMissing;
    }
    std::fclose(probe);
    value[0] = '\0';
    GetPrivateProfileString("FILES", key, "", value, sizeof value, settings.c_str());
    *firmware = ResolveInFolder(base, value);
    return firmware->empty() ? kErrFileMissing : qmx::kOk;
}

uint32_t Monp_Veska(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    std::string extension = dot == nullptr ? "" : std::string(dot).substr(0, 9);
    for (char& c : extension) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The file is opened once: what was checked is what is read.
    FILE* raw = nullptr;
    if ((extension != ".S" && extension != ".MOT") || fopen_s(&raw, path, "rb") != 0 || raw == nullptr) {
        return fwupd::kFileError;
    }
    // Declared before the load so that every return from here on, including a parse that failed
    // with a partly filled list, frees the blocks.
    struct ListFree {
        ~ListFree() { free_CSRecord_Veska(); }
    } listFree;
    int32_t upToDate = 0;
    const uint32_t loaded = Load_Mot_Veska(raw, &upToDate);
    std::fclose(raw);
    if (loaded != 0) {
        return upToDate == 1 ? fwupd::kUpToDate : fwupd::kFileError;
    }
    SetGageCount(0);
    if (uint32_t r = MonpOpen(bfw::kEmulation)) {
        if (r == kErrOpenFailed) {
            // The refused open still needs its own closing step, and an error from that step
            // replaces the open error.
            const uint32_t closing = MonpCloseRefused(bfw::kEmulation);
            r = closing != 0 ? closing : r;
        }
        return OutcomeOf(r, Stage::Open);
    }
    Sleep(kWaitMs);
    for (CSRecordBlock_Veska* b = m_CSrecord_Veska.head; b != nullptr; b = b->next) {
        if (b->length == 0) {
            continue;
        }
        // A failed block still closes the download. If the close fails too, its code decides the
        // outcome, so a verify error there is reported as kVerifyError.
        if (uint32_t r = MonpSend(b->address, b->length, b->data)) {
            const uint32_t closing = MonpClose(bfw::kEmulation);
            r = closing != 0 ? closing : r;
            return OutcomeOf(r, Stage::Send);
        }
    }
    const uint32_t r = MonpClose(bfw::kEmulation);
    SetGageCount(1000);
    if (r != 0) {
        return OutcomeOf(r, Stage::Close);
    }
    Sleep(kWaitMs);
    return fwupd::kUpdated;
}
