// Must not build: the base sees no image header.
#include "image/HexBuffer.h"
