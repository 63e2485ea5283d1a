// Must not build: events and trace see no run-control header.
#include "control/RunCtl.h"
