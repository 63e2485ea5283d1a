#pragma once

// A serial port behind the Win32 calls of the serial port: one device that
// opens, the line settings it holds, a log of the calls, and calls that can
// be made to fail. Reads take what waits in input; writes take every byte.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "windows/link/ComSystem.h"

class FakeComSystem : public ComSystem {
public:
    // The device name that opens (as CreateFile is given it).
    std::string device = "\\\\.\\COM7";
    // What CreateFile reports for any other name.
    DWORD missingError = ERROR_FILE_NOT_FOUND;
    // What GetCommState reports; SetCommState stores here.
    DCB state{};
    // Every call by name, in order; EscapeCommFunction with its function,
    // CreateFile with its path.
    std::vector<std::string> calls;
    // Names of the calls that fail (with ERROR_NOT_SUPPORTED).
    std::set<std::string> failing;
    // Bytes received and waiting; bytes written.
    std::string input;
    std::string output;
    // Error flags the next ClearCommError reports and clears.
    DWORD pendingErrors = 0;

    HANDLE CreateFile(const char* path, DWORD, DWORD, DWORD, DWORD) override
    {
        calls.push_back(std::string("CreateFile ") + path);
        if (path != device) {
            lastError_ = missingError;
            return INVALID_HANDLE_VALUE;
        }
        if (!Succeeds("CreateFile")) return INVALID_HANDLE_VALUE;
        open_ = true;
        return PORT;
    }
    BOOL CloseHandle(HANDLE handle) override
    {
        if (!Valid("CloseHandle", handle)) return FALSE;
        open_ = false;
        return TRUE;
    }
    DWORD GetLastError() override { return lastError_; }

    BOOL SetupComm(HANDLE port, DWORD, DWORD) override { return Valid("SetupComm", port); }
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS*) override { return Valid("SetCommTimeouts", port); }
    BOOL GetCommState(HANDLE port, DCB* dcb) override
    {
        if (!Valid("GetCommState", port)) return FALSE;
        *dcb = state;
        return TRUE;
    }
    BOOL SetCommState(HANDLE port, DCB* dcb) override
    {
        if (!Valid("SetCommState", port)) return FALSE;
        state = *dcb;
        return TRUE;
    }

    BOOL EscapeCommFunction(HANDLE port, DWORD function) override
    {
        return Valid("EscapeCommFunction " + FunctionName(function), port);
    }
    BOOL SetCommBreak(HANDLE port) override { return Valid("SetCommBreak", port); }
    BOOL ClearCommBreak(HANDLE port) override { return Valid("ClearCommBreak", port); }

    BOOL PurgeComm(HANDLE port, DWORD flags) override
    {
        if (!Valid("PurgeComm", port)) return FALSE;
        if ((flags & PURGE_RXCLEAR) != 0) input.clear();
        return TRUE;
    }
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override
    {
        if (!Valid("ClearCommError", port)) return FALSE;
        if (errors != nullptr) *errors = pendingErrors;
        pendingErrors = 0;
        if (status != nullptr) {
            *status = COMSTAT{};
            status->cbInQue = static_cast<DWORD>(input.size());
        }
        return TRUE;
    }
    // Logged with the number of bytes asked for.
    BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* done) override
    {
        *done = 0;
        const bool ok = Valid("ReadFile", port);
        calls.back() += " " + std::to_string(size);
        if (!ok) return FALSE;
        *done = std::min<DWORD>(size, static_cast<DWORD>(input.size()));
        input.copy(static_cast<char*>(buffer), *done);
        input.erase(0, *done);
        return TRUE;
    }
    BOOL WriteFile(HANDLE port, const void* data, DWORD size, DWORD* done) override
    {
        *done = 0;
        const bool ok = Valid("WriteFile", port);
        calls.back() += " " + std::to_string(size);
        if (!ok) return FALSE;
        output.append(static_cast<const char*>(data), size);
        *done = size;
        return TRUE;
    }

private:
    static inline const HANDLE PORT = reinterpret_cast<HANDLE>(0x7C0);

    static std::string FunctionName(DWORD function)
    {
        switch (function) {
        case SETRTS: return "SETRTS";
        case CLRRTS: return "CLRRTS";
        case SETDTR: return "SETDTR";
        case CLRDTR: return "CLRDTR";
        default: return std::to_string(function);
        }
    }
    bool Succeeds(const std::string& call)
    {
        if (failing.count(call) == 0) return true;
        lastError_ = ERROR_NOT_SUPPORTED;
        return false;
    }
    // Logs the call; true when it is made on the open port and is not set to fail.
    bool Valid(const std::string& call, HANDLE port)
    {
        calls.push_back(call);
        if (port != PORT || !open_) {
            lastError_ = ERROR_INVALID_HANDLE;
            return false;
        }
        return Succeeds(call);
    }

    bool open_ = false;
    DWORD lastError_ = 0;
};
