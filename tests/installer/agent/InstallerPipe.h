/*
 * Plays the installer towards an agent that opens the pipe by its name; a test connects first,
 * then sends text and reads replies. Each operation takes the same course: the event is reset, the
 * call completes at once or goes pending, and a bounded wait collects the result. All operations
 * share that one event, so only one may be in flight at a time.
 */
#pragma once

// The installer's end of the agent's pipe: a message-mode pipe server with a
// name of its own per instance, whose reads, writes and connection give up
// after a few seconds instead of hanging a test.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

class InstallerPipe {
public:
    InstallerPipe()
    {
        static std::atomic<int> instances{0};
        // The process id separates test processes running side by side, the counter the instances
        // within one: the first in process 1234 gets test_1234_1.
        suffix = L"test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++instances);
        name = L"\\\\.\\pipe\\marlininstalleragent_" + suffix;
        server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~InstallerPipe()
    {
        close();
        CloseHandle(event);
    }
    InstallerPipe(const InstallerPipe&) = delete;
    InstallerPipe& operator=(const InstallerPipe&) = delete;

    // Waits for the agent to connect; false when it does not, or when the
    // process given ends first.
    bool connect(HANDLE process = nullptr)
    {
        OVERLAPPED pending = start();
        if (ConnectNamedPipe(server, &pending) || GetLastError() == ERROR_PIPE_CONNECTED)
            return true;
        // An agent that opened the pipe before this call has already been accepted above, through
        // ERROR_PIPE_CONNECTED.
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        const HANDLE waits[] = {event, process};
        // Without a process only the event is waited for. When both are signaled the lower index
        // wins, so a connection made just before the process ended still counts.
        const DWORD woken = WaitForMultipleObjects(process ? 2 : 1, waits, FALSE, kWaitMs);
        if (woken != WAIT_OBJECT_0) {
            CancelIo(server);
            return false;
        }
        DWORD ignored = 0;
        return GetOverlappedResult(server, &pending, &ignored, FALSE);
    }

    bool sendBytes(const std::string& bytes)
    {
        OVERLAPPED pending = start();
        DWORD done = 0;
        const BOOL ok = WriteFile(server, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &pending);
        return finish(ok, pending, done) && done == bytes.size();
    }

    bool send(std::wstring_view text) { return sendBytes(utf16(text)); }

    // The next reply, or no value when none comes.
    std::optional<std::wstring> reply()
    {
        char buffer[1024];
        OVERLAPPED pending = start();
        DWORD done = 0;
        const BOOL ok = ReadFile(server, buffer, sizeof buffer, &done, &pending);
        // A reply longer than the buffer fails with ERROR_MORE_DATA and so counts as none.
        if (!finish(ok, pending, done))
            return std::nullopt;
        std::wstring text;
        // Units come low byte first. Without the unsigned casts a low byte such as 0xE9 would
        // sign-extend and overwrite the high half.
        for (DWORD i = 0; i + 1 < done; i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]) |
                                                (static_cast<unsigned char>(buffer[i + 1]) << 8)));
        return text;
    }

    // Sends one message and gives the reply to it.
    std::wstring ask(std::wstring_view text)
    {
        if (!send(text))
            return L"(not sent)";
        return reply().value_or(L"(no reply)");
    }

    void close()
    {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
        // Lets a test close the pipe early: the destructor's second call then finds nothing to
        // close.
        server = INVALID_HANDLE_VALUE;
    }

    static std::string utf16(std::wstring_view text)
    {
        std::string bytes;
        for (const wchar_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    }

    std::wstring suffix;
    std::wstring name;
    HANDLE server = INVALID_HANDLE_VALUE;

private:
    static constexpr DWORD kWaitMs = 10000;

    OVERLAPPED start()
    {
        // The event is manual-reset, so a signal left by the previous operation would end the next
        // wait too soon.
        ResetEvent(event);
        OVERLAPPED pending{};
        pending.hEvent = event;
        return pending;
    }

    bool finish(BOOL ok, OVERLAPPED& pending, DWORD& done)
    {
        if (ok)
            return true;
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event, kWaitMs) != WAIT_OBJECT_0) {
            CancelIo(server);
            return false;
        }
        // For a pending call the byte count is known only here; the event has already fired, so
        // there is no need to wait again.
        return GetOverlappedResult(server, &pending, &done, FALSE);
    }

    HANDLE event = nullptr;
};
