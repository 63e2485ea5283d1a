/*
 * Gives the current time in seconds and turns such seconds into a sortable local-time string.
 */
#include "image/LocalTime.h"

#include <ctime>

#include "api/core/Utility.h"

std::string FormatLocalTime(std::int64_t seconds)
{
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (::localtime_s(&parts, &value) != 0) return std::string();
    // Years count from 1900 and months from 0: 5 March 2024, 07:08:09 gives 20240305070809.
    return string_Format("%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::int64_t CurrentTime()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}
