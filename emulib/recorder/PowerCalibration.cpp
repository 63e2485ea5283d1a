/*
 * Converts between 12-bit converter counts and microamperes, and derives the offset and gain that
 * the calibrated conversion uses. That path needs both the target's wish and a completed
 * calibration; otherwise one count is 80.56640625 microamperes.
 */
#include "recorder/PowerCalibration.h"

#include <cmath>

#include "mcu/McuRecords.h"

namespace recorder {

bool CalibrationWanted() { return GetMcuInfoDataORV()[772] == 1; }

uint32_t CountToMicroamps(uint32_t count, const PowerCalibration& c, bool calibrationWanted)
{
    double x = count;
    if (calibrationWanted && c.calibrated) {
        x = std::floor((c.G - c.K) * (double(count) - c.O) + 0.5);
    }
    // A count below the offset goes negative, which must not reach the unsigned cast.
    if (x < 0) {
        x = 0;
    }
    return uint32_t(x * 3.3 / 4096 / 50 / 0.2 * 1000000);
}

uint16_t ThresholdToCount(uint16_t v, bool upper, const PowerCalibration& c, bool calibrationWanted)
{
    double counts = 0;
    if (calibrationWanted && c.calibrated) {
        const double x = double(v) * 10 / 1000000 * 10 / 3.3 * 4096 / (c.G - c.K) + c.O;
        // Rounding goes inwards, so the window never grows beyond the thresholds asked for.
        counts = upper ? std::floor(x) : std::ceil(x);
        counts = counts < 0 ? 0 : counts;
    } else {
        counts = double(uint16_t(double(v) * 10 / 80.56640625 + 0.5));
    }
    return counts > 0xFFF ? 0xFFF : uint16_t(counts);
}

double CalibrationOffset(uint32_t voltage, const double (&P)[5])
{
    switch (voltage) {
    case 18:
        return P[0];
    case 33:
        return P[2];
    case 50:
        return P[4];
    default:
        break;
    }
    // Other voltages use a line through the middle three points, with mean m and slope s per volt.
    // The default points give m = 53 and s of about 21.15, so 40 (4.0 V) yields about 68.5.
    const double m = (P[1] + P[2] + P[3]) / 3;
    const double s = (-1.26 * (P[1] - m) + 0.033333 * (P[2] - m) + 1.233333 * (P[3] - m)) / 3 / 1.042222;
    return m - 3.266667 * s + (double(voltage) / 10) * s;
}

double CalibrationGain(double A1, double A2) { return A1 != A2 ? 2468 / (A1 - A2) : 1; }

}  // namespace recorder
