/*
 * Forwards the serial-port calls to Win32 and keeps a process-wide pointer to the implementation
 * in use. Callers reach it through CurrentComSystem, and a ScopedComSystem redirects that pointer
 * for its own lifetime. The pointer has no lock, so a swap must not coincide with port calls on
 * another thread.
 */
#include "windows/link/ComSystem.h"

namespace {

class Win32ComSystem final : public ComSystem {
public:
    HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    DWORD GetLastError() override { return ::GetLastError(); }

    BOOL SetupComm(HANDLE port, DWORD inputQueue, DWORD outputQueue) override
    {
        // The leading :: selects the Win32 function; without it the name would resolve to this
        // method and recurse without end.
        return ::SetupComm(port, inputQueue, outputQueue);
    }
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override { return ::SetCommTimeouts(port, timeouts); }
    BOOL GetCommState(HANDLE port, DCB* dcb) override { return ::GetCommState(port, dcb); }
    BOOL SetCommState(HANDLE port, DCB* dcb) override { return ::SetCommState(port, dcb); }

    BOOL EscapeCommFunction(HANDLE port, DWORD function) override { return ::EscapeCommFunction(port, function); }
    BOOL SetCommBreak(HANDLE port) override { return ::SetCommBreak(port); }
    BOOL ClearCommBreak(HANDLE port) override { return ::ClearCommBreak(port); }

    BOOL PurgeComm(HANDLE port, DWORD flags) override { return ::PurgeComm(port, flags); }
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override
    {
        return ::ClearCommError(port, errors, status);
    }
    BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* done) override
    {
        // With no OVERLAPPED record the call blocks until it completes or the port's time-outs end
        // it, so the handle must be a synchronous one.
        return ::ReadFile(port, buffer, size, done, nullptr);
    }
    BOOL WriteFile(HANDLE port, const void* data, DWORD size, DWORD* done) override
    {
        return ::WriteFile(port, data, size, done, nullptr);
    }
};

Win32ComSystem systemCalls;
ComSystem* current = &systemCalls;

}  // namespace

ComSystem& CurrentComSystem()
{
    return *current;
}

ScopedComSystem::ScopedComSystem(ComSystem& calls) : previous_(current)
{
    // Just the address is kept: the object passed in must outlive this scope.
    current = &calls;
}

ScopedComSystem::~ScopedComSystem()
{
    // Restores what was in use before, which may be another scope's calls, so nested scopes must
    // end in reverse order.
    current = previous_;
}
