#pragma once

#include "api/Types.h"

class HexBuffer;

// Loads one of the S-record images the library carries into an image.
u32 LoadCarriedImage(const u8* bytes, u32 size, HexBuffer& image);
