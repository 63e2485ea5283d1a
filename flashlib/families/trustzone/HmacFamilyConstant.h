#pragma once

#include <vector>

#include "api/core/Types.h"

constexpr u32 HMAC_FAMILY_CONSTANT_SIZE = 32;
// Where the setting is read: 64 hexadecimal digits.
constexpr const char* HMAC_FAMILY_CONSTANT_SETTING = "QVL_LYX_HMAC_FAMILY_CONSTANT";

// The 32 bytes that HMAC-path devices expect behind the challenge. They are
// a setting read at each use, never a value built into the library; empty
// when the setting is missing or malformed.
std::vector<u8> HmacFamilyConstant();
