// Must not build: the link layer sees no MCU record header.
#include "mcu/McuRecords.h"
