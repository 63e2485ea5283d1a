#pragma once

// The Win32 headers for the link layer. Their communications-property macros
// PARITY_NONE, PARITY_ODD and PARITY_EVEN would replace the serial port's
// parity names, so they go.
#include <windows.h>

#undef PARITY_NONE
#undef PARITY_ODD
#undef PARITY_EVEN
