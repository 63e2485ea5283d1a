#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

void ArrayXOR(u8* target, const u8* source, u64 length);
void ArrayXOR3(u8* target, const u8* a, const u8* b, u64 length);

// Fills the buffer from the operating system's non-blocking random generator.
void SecureRandom(u8* buffer, u64 length);

// SipHash-2-4 of the bytes under a 16-byte key: without the key, nobody can
// choose texts that share a hash value.
u64 KeyedHash(const u8* key, const void* data, u64 length);

// Wipes that the compiler cannot drop as dead stores.
void EraseData(u8* bytes, u64 length);
void EraseData(std::vector<u8>& bytes);          // zeroes, then empties
void EraseData(std::string& text);               // spaces, then empties

// Compares two buffers in time that depends only on the length, so that a
// MAC check does not tell how many leading bytes of a forgery were right.
bool ConstantTimeEqual(const u8* a, const u8* b, u64 length);
