#pragma once

#include <cstdint>

#include "recorder/PowerCalibration.h"

// The current measurement's calibration: five points stored in the
// emulator, and the gain and offset measured at each run start.
namespace recorder {

const PowerCalibration& PowerCalibrationState();
PowerCalibration& MutablePowerCalibration();

}  // namespace recorder
