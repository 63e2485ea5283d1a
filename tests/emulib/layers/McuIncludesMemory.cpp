// Must not build: the MCU records see no memory header.
#include "memory/MemRead.h"
