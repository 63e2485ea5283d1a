#include "recorder/PowerMonitor.h"

#include "base/RecorderServices.h"

namespace recorder {

PowerCalibration& MutablePowerCalibration()
{
    static PowerCalibration state;
    return state;
}

const PowerCalibration& PowerCalibrationState() { return MutablePowerCalibration(); }

void KtwQyn_ClrPowerCalibState()
{
    PowerCalibration& c = MutablePowerCalibration();
    c.A1 = c.A2 = c.O = c.G = 0;
    c.calibrated = false;
}

// The emulator offers no command that gives its stored calibration points,
// so every session uses the points the emulators are delivered with.
void KtwQyn_InitPowerCalib()
{
    PowerCalibration& c = MutablePowerCalibration();
    const PowerCalibration defaults;
    for (int i = 0; i < 5; ++i) {
        c.P[i] = defaults.P[i];
    }
    c.K = defaults.K;
}

}  // namespace recorder
