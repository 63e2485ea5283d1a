#pragma once

#include "api/core/Types.h"

// File kinds that detection reports (and that the loaders dispatch on).
namespace filekind {
constexpr u32 UNKNOWN = 0;
constexpr u32 SRECORD = 1;
constexpr u32 INTEL_HEX = 2;
constexpr u32 IMAGE = 10;
constexpr u32 IMAGE_SECURE = 12;
// CheckFileType reports both consolidated forms as one kind.
constexpr u32 CONSOLIDATED = 20;
constexpr u32 CONSOLIDATED_SRECORD = 21;
constexpr u32 CONSOLIDATED_HEX = 22;
constexpr u32 DDI = 30;
constexpr u32 ENCRYPTED_HEX = 40;
constexpr u32 ENCRYPTED_IMAGE = 41;
constexpr u32 ENCRYPTED_SECURE = 42;
constexpr u32 KEY = 50;
constexpr u32 SECURE_FACTORY = 60;
}  // namespace filekind
