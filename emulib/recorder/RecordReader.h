#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recorder/PowerCalibration.h"
#include "recorder/RecFrame.h"
#include "recorder/RecordFio.h"
#include "recorder/RecordFormat.h"

// A loaded record and its queries: a binary search over the block heads
// finds where a range starts, then the blocks are decoded in order.
namespace recorder {

enum class KeyKind { Clock, Number };

// Where a query's records go. Without a buffer only the bytes are counted.
struct ScanOutput {
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0;
    uint64_t used = 0;
    uint32_t written = 0;
    uint32_t* total = nullptr;  // every frame within the bounds, when given
    uint64_t* next = nullptr;   // where a continuation starts, when given
    PowerCalibration calibration{};
    bool calibrationWanted = false;
};

struct SampleRange {
    uint64_t first = 0, last = 0, count = 0;
};

class RecordReader {
public:
    // False when the file is no record of this format; raises qyn_fopen_err
    // and qyn_fread_err. Reading the block heads may raise the file errors.
    bool Load(const std::string& path);
    // False when closing failed.
    bool Unload();
    bool IsLoaded() const { return file_.IsOpen(); }

    uint64_t FindBlock(uint32_t type, KeyKind kind, uint64_t value);
    // Records every frame of type whose key lies in [low, high]; raises the
    // file errors and fpga_format_err for a block that is not sound.
    void Scan(uint32_t type, KeyKind kind, uint64_t low, uint64_t high, ScanOutput& out);
    // Calibrated times of the type's first and last frame and its count.
    SampleRange Range(uint32_t type) const;
    uint64_t FirstClock(uint32_t type) const { return firstClock_[type]; }

private:
    BlockHead ReadBlockHead(uint64_t slot);
    void LoadBlock(uint64_t slot);
    bool NextBlock(uint64_t* slot);

    RecordHeader header_{};
    PerType firstClock_{}, firstCount_{};
    BlockHead head_{};                 // the block being scanned
    std::unique_ptr<uint32_t[]> words_;  // its data words, up to its data size
    KtwQynRecFrame decoder_;
    KtwQynFio file_;
};

}  // namespace recorder
