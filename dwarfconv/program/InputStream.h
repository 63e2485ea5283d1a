#pragma once
// The whole of what a stream holds, read once from its start: an input
// that is not mapped.
#include <cstdio>

#include "core/ByteBuffer.h"

namespace dwc {

// False, with the reason printed where there is one, when the stream cannot
// be measured, is larger than an image may be, or cannot be held or read.
bool readInputStream(std::FILE* stream, ByteBuffer& bytes);

}  // namespace dwc
