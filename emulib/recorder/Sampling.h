#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "recorder/RecordReader.h"
#include "recorder/RecordWriter.h"

// The sampling state of the facility: the save file name, the loaded
// record and the workers of the sampling exports. A record being saved is
// written by its own writer, so the loaded record's queries stay as they were.
namespace recorder {

// The longest save file name the host may set: what the name field holds,
// and within the platform's path limit. The record's temporary is made in
// the record's folder and reached through it, so its name need only fit
// where the record's does.
inline constexpr size_t kMaxSaveFileName = std::min<size_t>(259, kMaxPathLength);
inline constexpr uint32_t kSampleMemoryBytes = 0x800000;

enum class QueryMode : uint32_t { ByTime = 0, ByNumber = 1 };

struct SampleQuery {
    uint32_t source = 0;
    QueryMode mode = QueryMode::ByTime;
    uint64_t from = 0, to = 0;
};

// Argument checks shared by the exports: one bit of the source table.
bool IsSource(uint32_t source);
bool IsClockCalibration(int64_t calibration);

RecordReader& LoadedRecord();
std::string& SaveFileName();

uint32_t SaveFileWorker();
// Measures the sample memory, makes it ready for reading and records it.
uint32_t KtwQyn_PrepareSampleRead();
// Records n bytes of the sample memory into the save file.
uint32_t ReadSampleMemory(uint32_t n);
uint32_t AddRawWorker(const char* rawPath, const char* recordPath);
uint32_t LoadSampleWorker(const char* path);
uint32_t UnloadSampleWorker();
uint32_t GetSampleWorker(const SampleQuery& query, uint8_t* buffer, uint32_t capacity, uint32_t* written,
                         uint32_t* total, uint64_t* next);
uint32_t GetSampleDataSizeWorker(const SampleQuery& query, uint64_t* size);
uint32_t GetAvailableTimeWorker(uint32_t source, uint64_t* first, uint64_t* last, uint64_t* count);
uint32_t GetSampleStateWorker(uint32_t* state, uint64_t* size, uint64_t* capacity);
uint32_t SetClkCalibrationWorker(uint32_t source, int64_t calibration);

}  // namespace recorder
