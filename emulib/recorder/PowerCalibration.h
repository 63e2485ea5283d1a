#pragma once

#include <cstdint>

// The current measurement's conversions between converter counts and
// microamperes, with the calibration of the last run start when one is in
// force. Before the first calibrated run there is no gain to apply, so the
// plain conversion is used rather than a gain of 0.
namespace recorder {

struct PowerCalibration {
    double K = 0.027;
    double P[5] = {13, 26, 54, 79, 89};
    double A1 = 0, A2 = 0, O = 0, G = 0;
    bool calibrated = false;  // G and O come from a run start
};

// Byte 772 of the MCU information: the target uses the calibrated conversion.
bool CalibrationWanted();

uint32_t CountToMicroamps(uint32_t count, const PowerCalibration& c, bool calibrationWanted);
uint16_t ThresholdToCount(uint16_t tensOfMicroamps, bool upper, const PowerCalibration& c, bool calibrationWanted);

// The offset for a supply voltage in tenths of a volt, and the gain from the two averages.
double CalibrationOffset(uint32_t voltage, const double (&P)[5]);
double CalibrationGain(double A1, double A2);

}  // namespace recorder
