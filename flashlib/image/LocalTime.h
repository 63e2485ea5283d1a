#pragma once

#include <cstdint>
#include <string>

// The time value (seconds since 1970) in local time as
// "YYYYMMDDhhmmss".
std::string FormatLocalTime(std::int64_t seconds);

// The current time value.
std::int64_t CurrentTime();
