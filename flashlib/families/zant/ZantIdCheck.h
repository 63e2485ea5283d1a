#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// Authenticates one ID code: the stored connection data of `kind` first,
// then the caller's answers, one warning 0x83000001 per refused code. The
// code the device accepts becomes the connection data of `kind`.
u32 ZantCheckId(const FlashSession& session, u32 kind, u8 idKind);
