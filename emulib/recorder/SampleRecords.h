#pragma once

#include <cstdint>

#include "recorder/PowerCalibration.h"

// The fixed-size records a query hands the host, one per frame, and the
// host's source bits.
namespace recorder {

inline constexpr uint32_t kNoSourceType = 16;

// The frame type a one-bit source mask selects; kNoSourceType for none.
uint32_t SourceFrameType(uint32_t source);

// Bytes of a frame type's record; 0 for types without one.
uint32_t SampleRecordSize(uint32_t type);

// What a frame reads as: its payload words (the size word first, zero
// past the frame's end), its overflow mark and its calibrated time.
struct SampleFrame {
    uint32_t type = 0;
    uint32_t P[5] = {};
    bool overflow = false;
    uint64_t time = 0;
};

// Writes the record of a frame into out (SampleRecordSize bytes).
void FillSampleRecord(const SampleFrame& frame, const PowerCalibration& calibration, bool calibrationWanted,
                      uint8_t* out);

}  // namespace recorder
