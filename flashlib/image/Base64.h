#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

// Base64 with the standard alphabet, "=" padding and no line breaks. Writes
// the zero-terminated text into `text`; false when a character or the
// terminator does not fit in `capacity` (what fitted stays written).
bool BinaryToString_Base64(const u8* bytes, u64 length, char* text, u64 capacity);
void BinaryToString_Base64(const std::vector<u8>& bytes, std::string& text);

// Decodes the zero-terminated text; tab, line feed, carriage return, space
// and "=" are skipped wherever they stand. `length` is the capacity on entry
// and the decoded length on success. An invalid character (including any
// byte of 0x80 and above) sets it to 0; too small a buffer leaves it as it
// was. Bits of an unfinished last byte are dropped, but a text that ends
// inside a group needs one byte of room beyond the decoded bytes.
bool StringToBinary_Base64(const char* text, u8* bytes, u64& length);
bool StringToBinary_Base64(const std::string& text, std::vector<u8>& bytes);
