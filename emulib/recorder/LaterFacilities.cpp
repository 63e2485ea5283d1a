#include "base/RecorderServices.h"

// The session start and the clear command reset the power monitor's
// calibration. It cannot be set up in this build yet, so there is nothing to
// reset or to read.
namespace recorder {

void KtwQyn_ClrPowerCalibState() {}
void KtwQyn_InitPowerCalib() {}
int32_t KtwQyn_IsPowerMonitorSet() { return 0; }

}  // namespace recorder
