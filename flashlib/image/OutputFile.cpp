// The parts of a file replaced whole that are the same in every build.
#include "image/OutputFile.h"

#include <atomic>
#include <cstring>

#include "api/core/Utility.h"

namespace {

// The most a name in a folder may have: bytes on Linux, characters (of
// which a name has no more than bytes) on Windows.
constexpr size_t kLongestName = 255;

}  // namespace

OutputFile::~OutputFile()
{
    Discard();
}

std::string OutputFile::TemporaryName(const std::string& target, const char* separators, const char* lead,
                                      u32 process)
{
    static std::atomic<u32> sequence{0};
    const size_t at = target.find_last_of(separators);
    const size_t start = at == std::string::npos ? 0 : at + 1;
    const std::string suffix = string_Format(".%u.%u.tmp", process, sequence.fetch_add(1));
    // The target's name is cut so that the temporary's fits where the
    // target's does.
    const size_t room = kLongestName - std::strlen(lead) - suffix.size();
    return target.substr(0, start) + lead + target.substr(start, room) + suffix;
}
