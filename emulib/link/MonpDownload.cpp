#include "link/MonpDownload.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/CpuMem.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/SRecordLine.h"
#include "link/Session.h"

namespace {

constexpr uint32_t kPathMax = 1024;

// The staging buffer: one byte per address of the monitor area it was made
// for. Every copy into or out of it is bounded by the area it holds, which
// need not be the monitor area of the emulator the information read names
// now.
struct Staging {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t start = 0;
    uint32_t size = 0;
} s_staging;

// The staged bytes of address .. address + length - 1, or null when they do
// not all lie in the buffer (or there is none).
uint8_t* Staged(uint32_t address, uint32_t length)
{
    if (!s_staging.bytes || address < s_staging.start) {
        return nullptr;
    }
    const uint64_t offset = uint64_t(address) - s_staging.start;
    return offset + length <= s_staging.size ? s_staging.bytes.get() + offset : nullptr;
}

EmuArea AreaOf(QMXENM_BFWLOAD_CMD_NO kind)
{
    const EmuDefData& d = GetEmuDefData();
    switch (kind) {
    case bfw::kAll:
        return d.monitor;
    case bfw::kFlashTool:
        return d.flashTool;
    case bfw::kCommMonitor:
        return d.commMonitor;
    default:
        return d.emulation;
    }
}

// A forced send before the reply is read; a failed send is a transport failure.
uint32_t SendNow()
{
    return FlashProtDataForced() == 1 ? qmx::kOk : qmx::kErrTransport;
}

// The queued request forced out, then a reply header and its end code.
uint32_t SentAtOnce(uint16_t word)
{
    if (uint32_t r = SendNow()) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t OpenSteps(QMXENM_BFWLOAD_CMD_NO kind, void (*checked)())
{
    QMXDurra_EINF_DATA info{};
    if (uint32_t r = DO_GetDurraEINF(&info)) {
        return r;
    }
    if (info.stateE != 0) {
        return qmx::kErrEmulatorState;
    }
    if (checked != nullptr) {
        checked();
    }
    if constexpr (qmx::kFirstVersion) {
        firstgen::MonpSumSeed(kind, info.emuType);
    }
    if (uint32_t r = LoadMonitorProgram()) {
        return r;
    }
    if (uint32_t r = RunOperation([&] { return PROT_MONP_OPEN(kind); })) {
        return r;
    }
    if (!s_staging.bytes) {
        const EmuArea monitor = GetEmuDefData().monitor;
        s_staging.bytes.reset(new (std::nothrow) uint8_t[monitor.size == 0 ? 1 : monitor.size]);
        if (!s_staging.bytes) {
            return qmx::kErrNoMemory;
        }
        s_staging.start = monitor.start;
        s_staging.size = monitor.size;
        std::fill_n(s_staging.bytes.get(), monitor.size, 0xFF);
    }
    return qmx::kOk;
}

uint32_t ReadBack(const EmuArea& area)
{
    std::vector<uint8_t> back(kMonpVerifyPiece);
    for (uint64_t done = 0; done < area.size; done += kMonpVerifyPiece) {
        const uint32_t bytes = uint32_t(std::min<uint64_t>(kMonpVerifyPiece, area.size - done));
        const uint32_t at = uint32_t(area.start + done);
        const uint8_t* staged = Staged(at, bytes);
        if (staged == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = DO_CPUR(at, kEAccessLong, bytes / 4, back.data())) {
            return r;
        }
        if (!std::equal(back.begin(), back.begin() + (bytes / 4) * 4, staged)) {
            return kErrMonpVerify;
        }
    }
    return qmx::kOk;
}

}  // namespace

uint32_t PROT_MONP_OPEN(QMXENM_BFWLOAD_CMD_NO kind) { return ProtAreaOpen(cmd::MonpWord(kind)); }

uint32_t ProtAreaOpen(uint16_t word)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{GetEmuDefData().emulatorId, 4}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    // The first exchange stops the open only through its status.
    ProtRcvHaltCode();
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    return SentAtOnce(word);
}

uint32_t PROT_MONP_SEND(QMXENM_BFWLOAD_CMD_NO kind, uint32_t address, uint32_t length, const uint8_t* data)
{
    return ProtAreaSend(cmd::MonpWord(kind), address, length, data);
}

uint32_t ProtAreaSend(uint16_t word, uint32_t address, uint32_t length, const uint8_t* data)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 2}})) {
        return r;
    }
    if (uint32_t r = SendNow()) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    uint16_t unused = 0;
    if (uint32_t r = ProtPut(GetData2(&unused))) {
        return r;
    }
    // The data phase is a request of its own, answered with the same word.
    if (uint32_t r = ProtDropWaiting()) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{address, 4}, {length, 4}})) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(length, data))) {
        return r;
    }
    return SentAtOnce(word);
}

uint32_t PROT_MONP_CLOSE(QMXENM_BFWLOAD_CMD_NO kind) { return ProtAreaClose(cmd::MonpWord(kind)); }

uint32_t ProtAreaClose(uint16_t word) { return ProtCommand(word, {{1, 2}}); }

uint32_t MonpOpen(QMXENM_BFWLOAD_CMD_NO kind, void (*checked)())
{
    const uint32_t r = OpenSteps(kind, checked);
    if constexpr (qmx::kFirstVersion) {
        firstgen::MonpSumOpened(kind, r);
    }
    return r;
}

bool MonpChunkFits(uint32_t address, uint32_t length, const uint8_t* data)
{
    const EmuArea monitor = GetEmuDefData().monitor;
    const uint64_t end = uint64_t(monitor.start) + monitor.size - 1;
    return (data != nullptr || length == 0) && length <= kMonpBlockMax && address >= monitor.start && address <= end &&
           end - address + 1 >= length;
}

uint32_t MonpSend(uint32_t address, uint32_t length, const uint8_t* data)
{
    uint8_t* staged = Staged(address, length);
    if (staged == nullptr || !MonpChunkFits(address, length, data)) {
        return qmx::kErrArgument;
    }
    std::copy_n(data, length, staged);
    return qmx::kOk;
}

uint32_t MonpClose(QMXENM_BFWLOAD_CMD_NO kind)
{
    if (!s_staging.bytes) {
        return qmx::kErrArgument;
    }
    const EmuArea area = AreaOf(kind);
    // An area that the buffer does not hold cannot be sent; the emulator's
    // download is still closed.
    uint32_t unsent = qmx::kOk;
    const uint32_t r = RunOperation([&]() -> uint32_t {
        // A failing piece ends the sending; the close's result replaces it.
        for (uint64_t sent = 0; sent < area.size;) {
            const uint32_t piece = uint32_t(std::min<uint64_t>(kMonpClosePiece, area.size - sent));
            const uint32_t at = uint32_t(area.start + sent);
            const uint8_t* staged = Staged(at, piece);
            if (staged == nullptr) {
                unsent = qmx::kErrArgument;
                break;
            }
            if (PROT_MONP_SEND(kind, at, piece, staged) != 0) {
                break;
            }
            sent += piece;
            const uint64_t quotient = area.size / sent;
            SetGageCount(quotient == 0 ? 0 : uint32_t(1000 / quotient));
        }
        return PROT_MONP_CLOSE(kind);
    });
    const uint32_t sent = r == 0 ? unsent : r;
    const uint32_t result = sent == 0 && emu::IsVeskaKind(CachedEmulatorType()) ? ReadBack(area) : sent;
    MonpRelease();
    return result;
}

uint32_t MonpCloseRefused(QMXENM_BFWLOAD_CMD_NO kind)
{
    return RunOperation([kind] { return PROT_MONP_CLOSE(kind); });
}

const uint8_t* MonpStaged(uint32_t address, uint32_t length) { return Staged(address, length); }
bool MonpStagingOpen() { return s_staging.bytes != nullptr; }
void MonpRelease() { s_staging = Staging{}; }

uint32_t DO_MONP_OPEN() { return MonpOpen(bfw::kEmulation); }
uint32_t DO_MONP_SEND(uint32_t address, uint32_t length, const uint8_t* data)
{
    return MonpSend(address, length, data);
}
uint32_t DO_MONP_CLOSE()
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::MonpSumClose(bfw::kEmulation);
    }
    return MonpClose(bfw::kEmulation);
}
uint32_t DO_MONPYWJ_OPEN() { return MonpOpen(bfw::kFlashTool); }
uint32_t DO_MONPYWJ_SEND(uint32_t address, uint32_t length, const uint8_t* data)
{
    return MonpSend(address, length, data);
}
uint32_t DO_MONPYWJ_CLOSE()
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::MonpSumClose(bfw::kFlashTool);
    }
    return MonpClose(bfw::kFlashTool);
}

namespace {

// The value of the hexadecimal pair at `at`, or -1.
int HexPair(std::string_view line, size_t at)
{
    const int high = SRecordDigit(line[at]);
    const int low = SRecordDigit(line[at + 1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// A data record of the monitor program: its byte count says how many data
// bytes follow the address. Whatever comes after them (the checksum, which
// is not checked, blanks, the line end) is not read; a line too short for
// its count, a count too small for its address, or data that would run past
// the top of the address space, is malformed.
bool ParseMonitorRecord(std::string_view line, SRecordLine* record)
{
    const uint32_t digits = SRecordAddressDigits(line[1]);
    const int count = line.size() >= 4 ? HexPair(line, 2) : -1;
    if (count < 0 || uint32_t(count) < digits / 2 + 1) {
        return false;
    }
    const size_t bytes = size_t(count) - digits / 2 - 1;
    if (line.size() < 4 + digits + 2 * bytes) {
        return false;
    }
    record->address = 0;
    for (uint32_t i = 0; i < digits; ++i) {
        const int digit = SRecordDigit(line[4 + i]);
        if (digit < 0) {
            return false;
        }
        record->address = record->address << 4 | uint32_t(digit);
    }
    if (uint64_t(record->address) + bytes > uint64_t(1) << 32) {
        return false;
    }
    record->data.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int value = HexPair(line, 4 + digits + 2 * i);
        if (value < 0) {
            return false;
        }
        record->data[i] = uint8_t(value);
    }
    return true;
}

}  // namespace

uint32_t ReadMonitorProgram(LineReader& in, const std::function<uint32_t(const MonitorRun&)>& write)
{
    MonitorRun run;
    SRecordLine record;
    std::string_view line;
    // A line end may be CR LF; the carriage return is no character of the line.
    for (LineReader::Got got; (got = in.Next(kMonitorLineMax + 1, &line)) != LineReader::Got::End;) {
        if (got == LineReader::Got::TooLong || got == LineReader::Got::Failed) {
            return qmx::kErrLibrary;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > kMonitorLineMax) {
            return qmx::kErrLibrary;
        }
        if (line.size() < 2 || line[0] != 'S' || (line[1] != '1' && line[1] != '2' && line[1] != '3')) {
            continue;
        }
        if (!ParseMonitorRecord(line, &record)) {
            return qmx::kErrLibrary;
        }
        const bool joins = !run.data.empty() && record.address == run.address + run.data.size() &&
                           run.data.size() + record.data.size() < kMonitorRunMax;
        if (!joins) {
            if (!run.data.empty()) {
                if (uint32_t r = write(run)) {
                    return r;
                }
            }
            run.address = record.address;
            run.data.clear();
        }
        run.data.insert(run.data.end(), record.data.begin(), record.data.end());
    }
    return run.data.empty() ? qmx::kOk : write(run);
}

uint32_t LoadMonitorProgram()
{
    char path[kPathMax] = {};
    if (!GetTolvurinFilename(path, sizeof path)) {
        return qmx::kErrLibrary;
    }
    return Load_wtr_durra(path);
}

uint32_t Load_wtr_durra(const char* path)
{
    FILE* raw = nullptr;
    if (fopen_s(&raw, path, "rb") != 0 || raw == nullptr) {
        return qmx::kErrLibrary;
    }
    LineReader in(raw);
    const uint32_t r = ReadMonitorProgram(in, [](const MonitorRun& run) {
        return DO_CPUW(run.address, kEAccessByte, uint32_t(run.data.size()), run.data.data());
    });
    std::fclose(raw);
    return r;
}
