#include "base/RecorderServices.h"

// The session start and the clear command reset the external trigger
// outputs' idle levels. They cannot be set up in this build yet, so there is
// nothing to reset.
namespace recorder {

void KtwQyn_ClrExTriggerOutLevels() {}

}  // namespace recorder
