// Operating-system bodies of the utilities for Windows.
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/core/SystemErrors.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "windows/api/core/SystemText.h"
#include "windows/api/core/WaitPlan.h"

namespace {

// The default time source. The plan picks the kind of wait, and both spins keep the processor busy
// until the time has passed.
class SystemTimeSource : public TimeSource {
public:
    void SleepUs(u64 microseconds) override
    {
        LARGE_INTEGER frequency;
        const bool haveCounter = QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0;
        const WaitPlan plan = PlanWait(microseconds, haveCounter);
        switch (plan.kind) {
        case WaitKind::NONE:
            return;
        case WaitKind::COUNTER_SPIN: {
            LARGE_INTEGER start;
            LARGE_INTEGER now;
            QueryPerformanceCounter(&start);
            // Compares with the exact microseconds, not the plan's rounded value: at 10 MHz, 15000
            // ticks make 1500 us and end a 1500 us wait, although the plan says 2 ms.
            do {
                QueryPerformanceCounter(&now);
            } while (static_cast<u64>(now.QuadPart - start.QuadPart) * 1000000 /
                         static_cast<u64>(frequency.QuadPart) <
                     microseconds);
            return;
        }
        case WaitKind::TIMER_SPIN: {
            // Requests 1 ms timer resolution for the loop; each such request must be matched by
            // timeEndPeriod with the same value.
            timeBeginPeriod(1);
            const DWORD start = timeGetTime();
            // The unsigned difference stays right when the 32-bit timer wraps: from 0xFFFFFFFE to
            // 3 is 5 ms.
            while (timeGetTime() - start < plan.milliseconds) {
            }
            timeEndPeriod(1);
            return;
        }
        case WaitKind::SLEEP:
            Sleep(static_cast<DWORD>(plan.milliseconds));
            return;
        }
    }

    u64 SteadyMs() override { return GetTickCount64(); }
};

SystemTimeSource s_systemTime;
TimeSource* s_timeSource = &s_systemTime;

}  // namespace

const int kSystemErrorFileExists = ERROR_FILE_EXISTS;

TimeSource& GetTimeSource()
{
    return *s_timeSource;
}

// Null brings back the system clock. Only the pointer is kept, so a source must outlive its use
// here.
void SetTimeSource(TimeSource* source)
{
    s_timeSource = source != nullptr ? source : &s_systemTime;
}

u32 GetCurrentLanguage()
{
    // Only the primary language is compared, so the regional part does not matter.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? 1041 : 1033;
}

bool GetFileNamesInFolder(const std::string& folder, std::vector<std::string>& names)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    // A search that matches nothing succeeds with no names added; other errors, such as a path
    // that does not exist, return false.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        // Names are appended to what the caller's list already holds, and folders are left out,
        // including the . and .. entries.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return true;
}

std::string GetCurrentExecutableDirectory()
{
    // The process's executable, not this library's own file.
    std::vector<char> path(4096);
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path too long for the buffer is cut and reported with the full buffer size, so it is
    // refused rather than used.
    if (length == 0 || length >= path.size()) return std::string();
    return ExecutableDirectoryOf(std::string(path.data(), length));
}

std::string GetErrorNoMessage(const std::string& prefix, int errorNumber)
{
    // Zero means no error and gives an empty text, even when there is a prefix.
    if (errorNumber == 0) return std::string();
    std::string message = SystemMessage(static_cast<DWORD>(errorNumber));
    if (message.empty()) return prefix;
    return GetErrorMessage(prefix, message);
}

// Reads the calling thread's last error, so it must be called before another system call can
// replace that value.
std::string GetErrorNoMessage(const std::string& prefix)
{
    return GetErrorNoMessage(prefix, static_cast<int>(GetLastError()));
}
