#pragma once

#include "api/core/Types.h"

// Device protocol codes of the trust-zone and protect-zone devices.
constexpr u32 TZ_CODE_40 = 40;
constexpr u32 TZ_CODE_42 = 42;
constexpr u32 TZ_CODE_43 = 43;
constexpr u32 TZ_CODE_44 = 44;
constexpr u32 TZ_CODE_45 = 45;
constexpr u32 TZ_CODE_46 = 46;
constexpr u32 TZ_CODE_ORVPZ = 50;
constexpr u32 TZ_CODE_LYXTZ_B = 80;

constexpr u32 TZ_MAX_AREAS = 64;
constexpr u32 TZ_SLOW_RATE_LIMIT = 115200;
