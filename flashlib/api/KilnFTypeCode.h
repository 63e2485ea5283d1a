#pragma once

#include <vector>

#include "api/core/Types.h"

// The 8-byte flash-technology record (type code) of KilnF devices: its kind
// byte and the capability bits that both the session core and the KilnF
// family read from it.
namespace KilnFTypeCode {

constexpr u32 LENGTH = 8;
constexpr u8 KIND_KPX = 0x11;
constexpr u8 KIND_KILNF2 = 0x30;  // the second technology phase

inline bool IsKind(const std::vector<u8>& record, u8 kind)
{
    return record.size() == LENGTH && record[0] == kind;
}

inline bool IsKpx(const std::vector<u8>& record)
{
    return IsKind(record, KIND_KPX);
}

// Reads that tell blank from programmed memory; records of the second phase do not say.
inline bool HasReadEx(const std::vector<u8>& record)
{
    return record.size() == LENGTH && !IsKind(record, KIND_KILNF2) && (record[1] & 0x01) != 0;
}

}  // namespace KilnFTypeCode
