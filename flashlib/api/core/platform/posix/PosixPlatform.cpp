// Operating-system bodies of the utilities for Linux.
#include <dirent.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "api/core/SystemErrors.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"

namespace {

class SystemTimeSource : public TimeSource {
public:
    void SleepUs(u64 microseconds) override
    {
        timespec ts;
        // Split into whole seconds and the rest because nanosleep rejects a tv_nsec of a full
        // second or more: 2500000 gives tv_sec 2 and tv_nsec 500000000.
        ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
        ts.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
        nanosleep(&ts, nullptr);
    }

    u64 SteadyMs() override
    {
        timespec ts;
        // The monotonic clock does not jump when the wall clock is set, so differences between two
        // readings stay usable as timeouts.
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<u64>(ts.tv_sec) * 1000 + static_cast<u64>(ts.tv_nsec) / 1000000;
    }
};

SystemTimeSource s_systemTime;
TimeSource* s_timeSource = &s_systemTime;

}  // namespace

const int kSystemErrorFileExists = EEXIST;

TimeSource& GetTimeSource()
{
    return *s_timeSource;
}

void SetTimeSource(TimeSource* source)
{
    // Null puts the system clock back. The pointer is kept without ownership, so a given source
    // must outlive its use here.
    s_timeSource = source != nullptr ? source : &s_systemTime;
}

u32 GetCurrentLanguage()
{
    return 1033;
}

bool GetFileNamesInFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is listed, while folders and
        // entries that cannot be examined are skipped.
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    return true;
}

std::string GetCurrentExecutableDirectory()
{
    char path[4096] = {};
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string();
    return std::string(dirname(path)) + "/";
}

std::string GetErrorNoMessage(const std::string& prefix, int errorNumber)
{
    if (errorNumber == 0) return std::string();
    char buffer[1024];
    // This form of strerror_r may return a fixed text and leave the buffer untouched, so the
    // returned pointer is used.
    const char* text = strerror_r(errorNumber, buffer, sizeof(buffer));
    return GetErrorMessage(prefix, text);
}

std::string GetErrorNoMessage(const std::string& prefix)
{
    return GetErrorNoMessage(prefix, errno);
}
