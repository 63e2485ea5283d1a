/*
 * Carries out the sampling calls: it copies the facility's sample memory or a raw file into a
 * record file, loads one record and answers queries on it. Saving goes from SaveFileWorker through
 * the length register and the transfer setup to ReadSampleMemory, while LoadSampleWorker must come
 * before the queries. Query turns a source into a frame type and a time range into uncalibrated
 * clocks, then lets the reader's Scan fill the output. The loaded reader, the save file name and
 * the clock calibrations are state shared between calls.
 */
#include "recorder/Sampling.h"

#include <algorithm>
#include <vector>

#include "mcu/RunState.h"
#include "recorder/CodeMap.h"
#include "recorder/Configuration.h"
#include "recorder/DataTransfer.h"
#include "recorder/FacilityCode.h"
#include "recorder/FacilityRegs.h"
#include "recorder/PowerMonitor.h"
#include "recorder/RecordErrors.h"
#include "recorder/RecordWriter.h"
#include "recorder/RunHooks.h"
#include "recorder/SampleRecords.h"
#include "recorder/SampleTime.h"

namespace recorder {

namespace {

constexpr size_t kPieceBytes = 1048576;

bool Running() { return GetMcuRunState() == 1; }

// The low 24 bits count 2-byte units, so 0x400000 gives 0x800000 bytes, which is
// kSampleMemoryBytes. GetSampleStateWorker reads flags from bits 29 and 31 of the same register,
// so the upper bits must be masked off.
uint32_t SampleBytes(uint32_t memoryRegister) { return 2 * (memoryRegister & 0xFFFFFF); }

// Runs a query over the loaded record: the output is filled by Scan.
uint32_t Query(const SampleQuery& q, ScanOutput& out)
{
    if (!LoadedRecord().IsLoaded()) {
        return ktw::kErrNotLoaded;
    }
    if (Running()) {
        return ktw::kErrRunning;
    }
    const uint32_t type = SourceFrameType(q.source);
    out.calibration = PowerCalibrationState();
    out.calibrationWanted = CalibrationWanted();
    try {
        if (q.mode == QueryMode::ByNumber) {
            LoadedRecord().Scan(type, KeyKind::Number, q.from, q.to, out);
        } else {
            const int64_t calibration = KtwQynClkCalib()[type];
            // Both bounds are rounded inwards, then shifted back by the calibration. A start of 9
            // ns gives clock 2 (17 ns) because clock 1 is at 8 ns, and an end of 9 ns gives clock
            // 1. With a calibration of 5, a bound at clock 12 becomes 7.
            const uint64_t low = UncalibratedClock(FirstClockAtOrAfter(q.from), calibration);
            const uint64_t high = UncalibratedClock(LastClockAtOrBefore(q.to), calibration);
            LoadedRecord().Scan(type, KeyKind::Clock, low, high, out);
        }
    } catch (const fpga_format_err&) {
        return ktw::kErrFileFormat;
    } catch (const qyn_fio_err&) {
        return RecordErrorCode(true);
    }
    return ktw::kOk;
}

}  // namespace

bool IsSource(uint32_t source) { return SourceFrameType(source) != kNoSourceType; }

// Within these limits a calibration can always be negated, and adding it to a 48-bit clock cannot
// wrap 64 bits.
bool IsClockCalibration(int64_t c) { return c >= -int64_t(kMaxClock) && c <= int64_t(kMaxClock); }

RecordReader& LoadedRecord()
{
    static RecordReader reader;
    return reader;
}

std::string& SaveFileName()
{
    static std::string name;
    return name;
}

uint32_t ReadSampleMemory(uint32_t n)
{
    return RecordStream(SaveFileName(), [n](const auto& add) -> uint32_t {
        std::vector<uint8_t> piece(kPieceBytes);
        // For n = 2500000 the pieces are 1048576, 1048576 and 402848 bytes; n = 0 makes no
        // exchange and still returns kOk.
        for (uint32_t done = 0; done < n;) {
            const uint32_t length = uint32_t(std::min<uint64_t>(kPieceBytes, n - done));
            if (const uint32_t r = QynInExchange(length, piece.data())) {
                return r;
            }
            add(piece.data(), length);
            done += length;
        }
        return ktw::kOk;
    });
}

uint32_t SaveFileWorker()
{
    // KtwQyn_PrepareSampleRead does not test the run state itself, so it has to be settled here.
    if (Running()) {
        return ktw::kErrRunning;
    }
    return KtwQyn_PrepareSampleRead();
}

uint32_t KtwQyn_PrepareSampleRead()
{
    uint32_t memory = 0;
    // Without the sample memory's length there is nothing true to save.
    if (const uint32_t r = KtwQyn_ReadReg(freg::kSampleMemory, &memory)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    const uint32_t n = SampleBytes(memory);
    // With nothing sampled the facility is left untouched, but ReadSampleMemory still runs, with a
    // length of 0.
    if (n != 0) {
        QynControlExchange(0, 1);
        KtwQyn_ModifyReg(freg::kSamplingControl2, 0x1, 0);
        KtwQyn_ModifyReg(freg::kSamplingControl, 0x1, 0x1);
    }
    return ReadSampleMemory(n);
}

uint32_t AddRawWorker(const char* rawPath, const char* recordPath)
{
    KtwQynFio raw;
    // Nothing is written for a stream that cannot be read.
    if (!raw.Open(rawPath)) {
        return ktw::kErrFileOpen;
    }
    return RecordStream(recordPath, [&raw](const auto& add) -> uint32_t {
        std::vector<uint8_t> piece(kPieceBytes);
        bool end = false;
        while (!end) {
            const size_t got = raw.Read(piece.data(), piece.size(), &end);
            add(piece.data(), got);
            // The last read may bring data together with the end mark, so the piece is added
            // before the mark is tested. A read of 0 bytes also ends the loop, which could
            // otherwise spin.
            end = end || got == 0;
        }
        raw.Close();
        return ktw::kOk;
    });
}

uint32_t LoadSampleWorker(const char* path)
{
    if (LoadedRecord().IsLoaded()) {
        return ktw::kErrLoaded;
    }
    try {
        return LoadedRecord().Load(path) ? ktw::kOk : ktw::kErrFileFormat;
    } catch (const qyn_fio_err&) {
        return RecordErrorCode(true);
    }
}

uint32_t UnloadSampleWorker()
{
    if (!LoadedRecord().IsLoaded()) {
        return ktw::kErrNotLoaded;
    }
    return LoadedRecord().Unload() ? ktw::kOk : ktw::kErrFileClose;
}

uint32_t GetSampleWorker(const SampleQuery& query, uint8_t* buffer, uint32_t capacity, uint32_t* written,
                         uint32_t* total, uint64_t* next)
{
    ScanOutput out;
    out.buffer = buffer;
    out.capacity = capacity;
    out.total = total;
    out.next = next;
    const uint32_t r = Query(query, out);
    if (r == ktw::kOk) {
        *written = out.written;
    }
    return r;
}

uint32_t GetSampleDataSizeWorker(const SampleQuery& query, uint64_t* size)
{
    ScanOutput out;
    // The same query as GetSampleWorker, run without a buffer for its used count alone; size is
    // written only on success.
    const uint32_t r = Query(query, out);
    if (r == ktw::kOk) {
        *size = out.used;
    }
    return r;
}

uint32_t GetAvailableTimeWorker(uint32_t source, uint64_t* first, uint64_t* last, uint64_t* count)
{
    if (Running()) {
        return ktw::kErrRunning;
    }
    if (!LoadedRecord().IsLoaded()) {
        return ktw::kErrNotLoaded;
    }
    const SampleRange range = LoadedRecord().Range(SourceFrameType(source));
    *first = range.first;
    *last = range.last;
    *count = range.count;
    return ktw::kOk;
}

uint32_t GetSampleStateWorker(uint32_t* state, uint64_t* size, uint64_t* capacity)
{
    const uint32_t mode = Facility().configuration.mode;
    if (mode == 4) {
        return ktw::kErrStateUnavailable;
    }
    uint32_t control = 0, memory = 0;
    if (const uint32_t r = KtwQyn_ReadReg(freg::kControl, &control)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    if (const uint32_t r = KtwQyn_ReadReg(freg::kSampleMemory, &memory)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    // Bit 0 follows the control register and at most one further bit depends on the mode. In mode
    // 2, with control bit 0 and memory bit 29 both set, the state is 0x1 | 0x8 = 0x9.
    uint32_t value = (control & 0x1) != 0 ? 0x1 : 0;
    const bool stopped = KtwQyn_IsFacilityBreak() == 1 || (memory & (1u << 29)) != 0;
    if (mode == 2 && stopped) {
        value |= 0x8;
    } else if (mode == 3 && stopped) {
        value |= 0x4;
    } else if (mode == 1 && (memory & 0x80000000u) != 0) {
        value |= 0x40;
    }
    *state = value;
    *capacity = kSampleMemoryBytes;
    *size = SampleBytes(memory);
    return ktw::kOk;
}

uint32_t SetClkCalibrationWorker(uint32_t source, int64_t calibration)
{
    // Calibrations are kept per frame type, so sources of one type share a value: setting it for
    // 0x1 also changes time queries on 0x40.
    KtwQynClkCalib()[SourceFrameType(source)] = calibration;
    return ktw::kOk;
}

}  // namespace recorder
