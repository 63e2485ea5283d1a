#pragma once

// The Win32 calls of the serial port. They go through this interface so that
// tests can stand in for a port whose modem lines and break a test machine
// (or Wine on a pseudo-terminal) cannot drive.
#include "windows/link/Win32.h"

class ComSystem {
public:
    virtual ~ComSystem() = default;

    // Opening and closing (synchronous handles, no security attributes).
    virtual HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetLastError() = 0;

    // Queues, time-outs and the line settings.
    virtual BOOL SetupComm(HANDLE port, DWORD inputQueue, DWORD outputQueue) = 0;
    virtual BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL GetCommState(HANDLE port, DCB* dcb) = 0;
    virtual BOOL SetCommState(HANDLE port, DCB* dcb) = 0;

    // Modem lines and break.
    virtual BOOL EscapeCommFunction(HANDLE port, DWORD function) = 0;
    virtual BOOL SetCommBreak(HANDLE port) = 0;
    virtual BOOL ClearCommBreak(HANDLE port) = 0;

    // Data and the error flags.
    virtual BOOL PurgeComm(HANDLE port, DWORD flags) = 0;
    virtual BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
    virtual BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* done) = 0;
    virtual BOOL WriteFile(HANDLE port, const void* data, DWORD size, DWORD* done) = 0;
};

// The calls in use: the system's own unless a test installed others.
ComSystem& CurrentComSystem();

// Installs the calls a test stands in with for its lifetime; the system's
// own return when it ends.
class ScopedComSystem {
public:
    explicit ScopedComSystem(ComSystem& calls);
    ~ScopedComSystem();
    ScopedComSystem(const ScopedComSystem&) = delete;
    ScopedComSystem& operator=(const ScopedComSystem&) = delete;

private:
    ComSystem* previous_;
};
