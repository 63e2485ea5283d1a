#pragma once

#include <ostream>

#include "api/core/AddressRange.h"

// Comparison and printing of spans for test expectations.
inline bool operator==(const Address& a, const Address& b)
{
    return a.start == b.start && a.end == b.end;
}

inline std::ostream& operator<<(std::ostream& os, const Address& a)
{
    return os << std::hex << "0x" << a.start << "..0x" << a.end << std::dec;
}
