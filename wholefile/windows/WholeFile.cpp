// Windows: the temporary replaces its target through the system's
// replacement, which keeps the target's security descriptor and attributes
// as a write in place would; a target that is no file on a disk (a device
// such as NUL, a pipe) is written where it is or refused.
#include "wholefile/WholeFile.h"

#include <windows.h>

#include <utility>

#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"

namespace wholefile {

namespace {

bool SystemReplace(const wchar_t* replaced, const wchar_t* replacement)
{
    return ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr) != 0;
}

void SystemWait(uint32_t milliseconds) { Sleep(milliseconds); }

constexpr SystemCalls kSystemCalls{SystemReplace, SystemWait};
const SystemCalls* calls = &kSystemCalls;

// Another save's replacement of the same target holds it for a moment:
// the replacement is tried again that often, with that pause between.
constexpr int kTries = 20;
constexpr uint32_t kPauseMs = 25;

bool InTheWay(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// What a path too long for the system gives: the name, or the whole path.
bool TooLong(DWORD error)
{
    return error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND;
}

// Whether a path, made whole, is no longer than the system's calls take
// without the long-path prefix.
bool FitsTheLimit(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    return size != 0 && size <= MAX_PATH;
}

// A narrow path as the system's narrow calls read it; false with the
// system's error when it does not convert.
bool Widen(const std::string& text, std::wstring* wide)
{
    const UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(page, 0, text.data(), int(text.size()), nullptr, 0);
    if (length == 0 && !text.empty()) {
        return false;
    }
    wide->assign(size_t(length), L'\0');
    MultiByteToWideChar(page, 0, text.data(), int(text.size()), wide->data(), length);
    return true;
}

HANDLE Handle(void* handle) { return handle != nullptr ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE; }

}  // namespace

void SetSystemCalls(const SystemCalls* replacement) { calls = replacement != nullptr ? replacement : &kSystemCalls; }

bool File::IsOpen() const { return handle_ != nullptr; }

int File::Open(const std::string& path, const Policy& policy)
{
    Discard();
    std::wstring target;
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (!Widen(path, &target)) {
        return int(GetLastError());
    }
    bool exists = false;
    HANDLE inPlace = INVALID_HANDLE_VALUE;
    if (policy.other == Other::Refused) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return int(GetLastError());
        }
        exists = attributes != INVALID_FILE_ATTRIBUTES;
        if (exists && policy.overwrite && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return ERROR_ACCESS_DENIED;
        }
    } else {
        // Opened as "wb" opens it, though not cut short: what is no file on
        // a disk is written through this handle. A folder does not open.
        // Another save's replacement of the file holds it for a moment.
        HANDLE handle = INVALID_HANDLE_VALUE;
        for (int tries = 1;; ++tries) {
            handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || tries >= kTries) {
                break;
            }
            calls->wait(kPauseMs);
        }
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return int(GetLastError());
        }
        exists = handle != INVALID_HANDLE_VALUE;
        if (exists && GetFileType(handle) != FILE_TYPE_DISK) {
            inPlace = handle;
        } else if (exists) {
            CloseHandle(handle);
        }
    }
    Reach(Step::Looked);
    if (exists && !policy.overwrite) {
        if (inPlace != INVALID_HANDLE_VALUE) {
            CloseHandle(inPlace);
        }
        return ERROR_FILE_EXISTS;
    }
    if (inPlace != INVALID_HANDLE_VALUE) {
        handle_ = inPlace;
        inPlace_ = true;
        return 0;
    }
    // Every name is made before the file is: nothing after it needs memory,
    // so the file cannot be left behind for want of it.
    std::wstring temporary;
    size_t stem = kWholeComponent;
    HANDLE file = INVALID_HANDLE_VALUE;
    // A temporary fits wherever its target does: where the target's path is
    // within the limit, so is the temporary's.
    const bool fits = FitsTheLimit(target);
    for (uint32_t n = 0; n < kTemporaryNames;) {
        const std::string name = TemporaryName(path, n, stem);
        // A stem cut from a name that ends like a temporary can give the
        // name itself back.
        if (name == path) {
            ++n;
            continue;
        }
        if (!Widen(name, &temporary)) {
            return int(GetLastError());
        }
        if (fits && !FitsTheLimit(temporary) && ShortenStem(path, &stem)) {
            continue;
        }
        // Shared as the C runtime's own opens share.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            break;
        }
        const DWORD error = GetLastError();
        // A folder of that name may be refused without saying it exists.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED && GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES)) {
            ++n;
        } else if (!TooLong(error) || !ShortenStem(path, &stem)) {
            return int(error);
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return ERROR_FILE_EXISTS;
    }
    handle_ = file;
    target_ = std::move(target);
    temporary_ = std::move(temporary);
    overwrite_ = policy.overwrite;
    return 0;
}

int File::Write(const void* bytes, uint64_t length)
{
    if (handle_ == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const DWORD part = length > 0x40000000 ? 0x40000000 : DWORD(length);
        DWORD written = 0;
        if (!WriteFile(Handle(handle_), at, part, &written, nullptr)) {
            return int(GetLastError());
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        at += written;
        length -= written;
    }
    return 0;
}

int File::Seek(uint64_t offset)
{
    if (handle_ == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (offset > uint64_t(INT64_MAX)) {
        return ERROR_NEGATIVE_SEEK;
    }
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    return SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN) ? 0 : int(GetLastError());
}

// The system takes the blocks as the bytes arrive.
void File::Reserve(uint64_t) {}

int File::CloseOpen() { return CloseHandle(Handle(std::exchange(handle_, nullptr))) ? 0 : int(GetLastError()); }

int File::MoveIn()
{
    const wchar_t* from = temporary_.c_str();
    const wchar_t* to = target_.c_str();
    for (int tries = 1;; ++tries) {
        if (overwrite_ && calls->replace(to, from)) {
            return 0;
        }
        DWORD error = overwrite_ ? GetLastError() : ERROR_FILE_NOT_FOUND;
        bool again = InTheWay(error);
        // No file to replace, or the replaced one gone and the new one left
        // under its own name: it is the only copy and moves in. A file that
        // takes the name meanwhile, as another save's does, is replaced on
        // the next try.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            if (MoveFileExW(from, to, 0)) {
                return 0;
            }
            error = GetLastError();
            again = InTheWay(error) || (overwrite_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS));
        }
        if (!again || tries >= kTries) {
            return int(error);
        }
        calls->wait(kPauseMs);
    }
}

void File::RemoveTemporary() { DeleteFileW(temporary_.c_str()); }

void File::Forget()
{
    target_.clear();
    temporary_.clear();
    inPlace_ = false;
    overwrite_ = true;
}

}  // namespace wholefile
