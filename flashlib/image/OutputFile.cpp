// The parts of a file replaced whole that are the same in every build.
#include "image/OutputFile.h"

#include <atomic>

#include "api/core/Utility.h"

OutputFile::~OutputFile()
{
    Discard();
}

std::string OutputFile::TemporaryName(const std::string& target, const char* separators, const char* lead,
                                      u32 process)
{
    static std::atomic<u32> sequence{0};
    const size_t at = target.find_last_of(separators);
    const std::string folder = at == std::string::npos ? "." : target.substr(0, at);
    const std::string name = at == std::string::npos ? target : target.substr(at + 1);
    return folder + lead + name + string_Format(".%u.%u.tmp", process, sequence.fetch_add(1));
}
