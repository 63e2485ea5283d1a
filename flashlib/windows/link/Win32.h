#pragma once

// The Win32 headers for the link layer. Their macros PARITY_NONE, PARITY_ODD,
// PARITY_EVEN (communications properties) and FILE_OPEN (a create
// disposition) would replace the library's own names, so they go.
#include <windows.h>

#undef PARITY_NONE
#undef PARITY_ODD
#undef PARITY_EVEN
#undef FILE_OPEN
