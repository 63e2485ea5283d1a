/*
 * Turns a decoded sample frame into the fixed little-endian record handed to the host, and maps
 * host source bits to frame types. A source goes through SourceFrameType to a type, the type fixes
 * the record size, and FillSampleRecord writes a common 12-byte header followed by fields picked
 * out of the payload words. Nothing here keeps state between calls.
 */
#include "recorder/SampleRecords.h"

#include <cstring>

namespace recorder {

namespace {

// The mask is built in 64 bits so that a width of 32 still gives a full mask instead of an
// undefined shift.
constexpr uint32_t Bits(uint32_t p, uint32_t n, uint32_t w) { return (p >> n) & ((uint64_t(1) << w) - 1); }

void Put(uint8_t* out, uint32_t offset, uint64_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i) {
        out[offset + i] = uint8_t(value >> (8 * i));
    }
}

void FillCan(const uint32_t (&P)[5], uint8_t* out)
{
    // The 29-bit value is pieced together: bits 0-6 come from P[0], bits 7-10 and 11-28 from P[1].
    // Bit 0 of P[1] to P[4] is passed over throughout this layout.
    Put(out, 12, Bits(P[0], 25, 7) + Bits(P[1], 1, 4) * 128 + Bits(P[1], 5, 18) * 2048, 4);
    out[16] = uint8_t(Bits(P[0], 23, 1));
    out[17] = uint8_t(Bits(P[0], 22, 1));
    out[18] = uint8_t(Bits(P[0], 24, 1));
    out[19] = uint8_t(Bits(P[0], 16, 4));
    const uint32_t data[8] = {Bits(P[1], 23, 8), Bits(P[1], 31, 1) + Bits(P[2], 1, 7) * 2,
                              Bits(P[2], 8, 8),  Bits(P[2], 16, 8),
                              Bits(P[2], 24, 8), Bits(P[3], 1, 8),
                              Bits(P[3], 9, 8),  Bits(P[3], 17, 8)};
    for (uint32_t i = 0; i < 8; ++i) {
        out[20 + i] = uint8_t(data[i]);
    }
    Put(out, 28, Bits(P[3], 25, 7) + Bits(P[4], 1, 8) * 128, 2);
    out[30] = uint8_t(Bits(P[4], 9, 1));
    out[31] = uint8_t(Bits(P[4], 10, 1));
    out[32] = uint8_t(Bits(P[4], 11, 1));
    out[33] = uint8_t(Bits(P[4], 12, 7));
    out[34] = uint8_t(Bits(P[4], 19, 3));
    out[35] = uint8_t(Bits(P[4], 22, 1));
    Put(out, 36, Bits(P[4], 23, 9), 2);
}

}  // namespace

uint32_t SourceFrameType(uint32_t source)
{
    switch (source) {
    case 0x1: case 0x4: case 0x20: case 0x40:
        return 2;
    case 0x2: case 0x8: case 0x10:
        return 1;
    case 0x80: case 0x200: case 0x400:
        return 3;
    case 0x100: case 0x800: case 0x1000:
        return 4;
    case 0x2000:
        return 5;
    case 0x4000:
        return 6;
    case 0x8000: case 0x10000:
        return 7;
    case 0x40000:
        return 9;
    default:
        return kNoSourceType;
    }
}

uint32_t SampleRecordSize(uint32_t type)
{
    switch (type) {
    case 2: case 4:
        return 38;
    case 5: case 6:
        return 16;
    case 9:
        return 14;
    default:
        return 0;
    }
}

void FillSampleRecord(const SampleFrame& f, const PowerCalibration& calibration, bool calibrationWanted,
                      uint8_t* out)
{
    std::memset(out, 0, SampleRecordSize(f.type));
    // Indexed by type, which must be below 16. Each nonzero entry is the highest source bit that
    // SourceFrameType maps to that type, such as 0x40 for type 2.
    constexpr uint32_t kFlags[kNoSourceType] = {0, 0, 0x40, 0, 0x1000, 0x2000, 0x4000, 0, 0, 0x40000};
    Put(out, 0, f.time, 8);
    Put(out, 8, kFlags[f.type] | (f.overflow ? 0x80000000u : 0), 4);
    // An overflow record ends after the header; its remaining bytes stay zero from the memset.
    if (f.overflow) {
        return;
    }
    switch (f.type) {
    case 2: case 4:
        FillCan(f.P, out);
        break;
    case 5:
        Put(out, 12, CountToMicroamps(Bits(f.P[0], 16, 12), calibration, calibrationWanted), 4);
        break;
    case 6:
        Put(out, 12, Bits(f.P[0], 16, 16) + Bits(f.P[1], 16, 16) * 65536, 4);
        break;
    case 9:
        out[12] = uint8_t(Bits(f.P[0], 16, 8));
        out[13] = uint8_t(Bits(f.P[0], 24, 2));
        break;
    default:
        break;
    }
}

}  // namespace recorder
