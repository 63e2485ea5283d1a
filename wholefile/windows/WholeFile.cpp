// Windows: one handle of the target's folder, checked to be the folder its
// path led to, serves every step. The target is looked at through it, the
// temporary is created in it under a name that no file holds, takes the
// target's security descriptor and attributes before any data, and is
// marked for deletion until the one rename that puts it in the target's
// place: the name holds the whole old file or the whole new one at every
// moment, and a process that ends before the rename, however it ends,
// leaves nothing beside it, but for two moments. The system has no mark
// that a file can be made with and have taken off again (a file made to be
// deleted on close goes under whatever name it is renamed to, and Wine
// keeps the mark whatever it is told), no step that takes the mark off and
// renames, and a further name (a hard link) that replaces the target
// leaves the name empty for a moment under Wine. So a process that ends
// between the creation and the mark, or between taking the mark off and
// the rename, leaves its temporary, and a later save of the target removes
// each temporary of its name form that no process holds open and that is a
// file of the folder itself (LeftTemporaries.h). A name that is no file in
// a folder on a disk (a device such as NUL, a pipe) is written where it is
// or refused.
#include "wholefile/WholeFile.h"

#include <windows.h>

#include <winternl.h>

#include <utility>
#include <vector>

#include "LeftTemporaries.h"
#include "NtFiles.h"
#include "Owned.h"
#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"

namespace wholefile {

namespace {

constexpr NTSTATUS kNameNotFound = NTSTATUS(0xC0000034);     // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kPathNotFound = NTSTATUS(0xC000003A);     // STATUS_OBJECT_PATH_NOT_FOUND
constexpr NTSTATUS kNameCollision = NTSTATUS(0xC0000035);    // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameInvalid = NTSTATUS(0xC0000033);      // STATUS_OBJECT_NAME_INVALID
constexpr NTSTATUS kNameTooLong = NTSTATUS(0xC0000106);      // STATUS_NAME_TOO_LONG
constexpr NTSTATUS kDeletePending = NTSTATUS(0xC0000056);    // STATUS_DELETE_PENDING
constexpr NTSTATUS kIsAFolder = NTSTATUS(0xC00000BA);        // STATUS_FILE_IS_A_DIRECTORY
constexpr NTSTATUS kSharingViolation = NTSTATUS(0xC0000043); // STATUS_SHARING_VIOLATION
constexpr NTSTATUS kAccessDenied = NTSTATUS(0xC0000022);     // STATUS_ACCESS_DENIED

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Shared as the C runtime's own opens share.
constexpr ULONG kShareAsWb = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The attributes a replaced file keeps; a read-only one is never replaced.
constexpr ULONG kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr SECURITY_INFORMATION kOwnerAndList =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Another save's replacement of the same target holds it for a moment: the
// replacement, and the look, are tried again that often, with that pause
// between.
constexpr int kTries = 20;
constexpr uint32_t kPauseMs = 25;
// Names drawn for one temporary before a save gives up: each is taken by
// another file only where someone knew bits drawn for this save alone.
constexpr int kNameDraws = 64;

uint32_t SystemReplace(void* file, void* folder, const wchar_t* name, bool replace)
{
    if (const DWORD error = MarkForDeletion(file, false); error != 0) {
        return error;
    }
    Reach(Step::Unmarked);
    const DWORD error = RenameOnNt(file, folder, name, replace);
    if (error != 0) {
        MarkForDeletion(file, true);
    }
    return error;
}

void SystemWait(uint32_t milliseconds) { Sleep(milliseconds); }

constexpr SystemCalls kSystemCalls{SystemReplace, SystemWait};
const SystemCalls* calls = &kSystemCalls;

bool InTheWay(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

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

// Whether an open folder is the one the system names it by. Wine names a
// handle by the path it resolves just after the open, so a folder opened
// while a link on its path is re-pointed can carry the other folder's name,
// and Wine then makes and renames files by that name: the folder the name
// leads to must be the one open. A folder the system names no path for is
// reached by its handle alone.
bool NamedByItsPath(HANDLE folder, std::wstring* named)
{
    *named = FinalPath(folder);
    if (named->empty()) {
        return true;
    }
    const Owned again(CreateFileW(named->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return again.Get() != INVALID_HANDLE_VALUE && SameObject(folder, again.Get());
}

// Opens the folder of an NT name, checked to be the folder its name leads
// to, and the path the system names it by: 0, ERROR_BAD_DEV_TYPE where it
// is no folder on a disk, or the system's error. listed tells whether the
// handle lists the folder.
DWORD OpenFolder(const std::wstring& folder, Owned* opened, std::wstring* named, bool* listed)
{
    for (int tries = 1;; ++tries) {
        // Listed too where the process may, for the temporaries ended saves
        // left.
        *listed = true;
        NTSTATUS status = OpenOnNt(nullptr, folder, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN,
                                   FILE_DIRECTORY_FILE, opened->Out());
        if (status == kAccessDenied) {
            *listed = false;
            status = OpenOnNt(nullptr, folder, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE,
                              opened->Out());
        }
        if (status < 0) {
            opened->Release();
            return ErrorOf(status);
        }
        Reach(Step::FolderOpened);
        if (GetFileType(opened->Get()) != FILE_TYPE_DISK) {
            return ERROR_BAD_DEV_TYPE;
        }
        if (NamedByItsPath(opened->Get(), named)) {
            return 0;
        }
        if (tries >= kTries) {
            return ERROR_CANT_RESOLVE_FILENAME;
        }
    }
}

// What the look at a target in its folder found.
struct Target {
    Owned handle;
    bool exists = false;
    bool folder = false;
    DWORD type = FILE_TYPE_DISK;
    FILE_BASIC_INFORMATION basic{};
};

// Opens name in folder to look at it: for writing, as "wb" would open it,
// where a device or a pipe there is to be written through the same handle.
// Another save's replacement of the file holds it for a moment.
DWORD LookAt(HANDLE folder, const std::wstring& name, const Policy& policy, Target* target)
{
    const ACCESS_MASK access =
        FILE_READ_ATTRIBUTES | READ_CONTROL | (policy.other == Other::Refused ? 0 : GENERIC_WRITE);
    const ULONG share = policy.other == Other::Refused ? kShareAll : kShareAsWb;
    NTSTATUS status = 0;
    for (int tries = 1;; ++tries) {
        status = OpenOnNt(folder, name, access, share, FILE_OPEN, 0, target->handle.Out());
        if (status != kSharingViolation || tries >= kTries) {
            break;
        }
        calls->wait(kPauseMs);
    }
    if (status == kNameNotFound) {
        target->handle.Release();
        return 0;
    }
    target->exists = true;
    if (status == kIsAFolder) {
        target->handle.Release();
        target->folder = true;
        return 0;
    }
    if (status < 0) {
        target->handle.Release();
        return ErrorOf(status);
    }
    IO_STATUS_BLOCK io{};
    status = NtQueryInformationFile(target->handle.Get(), &io, &target->basic, sizeof target->basic,
                                    FileBasicInformation);
    target->type = GetFileType(target->handle.Get());
    target->folder = (target->basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return target->type == FILE_TYPE_DISK ? ErrorOf(status) : 0;
}

// The security descriptor of the file looked at.
DWORD ReadSecurity(HANDLE target, std::vector<unsigned char>* security)
{
    // Most descriptors fit the first try.
    security->resize(1024);
    DWORD size = 0;
    if (GetKernelObjectSecurity(target, kOwnerAndList, security->data(), DWORD(security->size()), &size)) {
        return 0;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return GetLastError();
    }
    security->resize(size);
    return GetKernelObjectSecurity(target, kOwnerAndList, security->data(), size, &size) ? 0 : GetLastError();
}

// Gives the temporary what a write in place of the target would have kept:
// its access list, its owner and group where the process may give them,
// its attributes and the time it was made.
DWORD TakeTargetsSecurity(HANDLE temporary, std::vector<unsigned char>& security, const FILE_BASIC_INFORMATION& basic)
{
    if (!SetKernelObjectSecurity(temporary, kOwnerAndList, security.data()) &&
        !SetKernelObjectSecurity(temporary, DACL_SECURITY_INFORMATION, security.data())) {
        return GetLastError();
    }
    FILE_BASIC_INFORMATION kept{};
    kept.CreationTime = basic.CreationTime;
    kept.FileAttributes = basic.FileAttributes & kKeptAttributes;
    if (kept.FileAttributes == 0) {
        kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    IO_STATUS_BLOCK io{};
    return ErrorOf(NtSetInformationFile(temporary, &io, &kept, sizeof kept, FileBasicInformation));
}

// Creates the temporary, made, in folder under a name drawn for it, and
// marks it for deletion at once: 0 or the system's error.
DWORD CreateTemporary(HANDLE folder, const std::wstring& name, Owned* temporary, std::wstring* made)
{
    size_t stem = kWholeComponent;
    for (int draws = 0; draws < kNameDraws;) {
        uint64_t bits = 0;
        if (const int error = DrawNameBits(&bits); error != 0) {
            return DWORD(error);
        }
        *made = TemporaryName(name, bits, stem);
        const NTSTATUS status = OpenOnNt(folder, *made, GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER, kShareAsWb,
                                         FILE_CREATE, FILE_NON_DIRECTORY_FILE, temporary->Out());
        if (status >= 0) {
            Reach(Step::Created);
            // Should this fail, the system could not remove the file either.
            return MarkForDeletion(temporary->Get(), true);
        }
        temporary->Release();
        // Wine says that a name too long for the Unix file system beneath
        // is not found.
        const bool tooLong =
            status == kNameInvalid || status == kNameTooLong || status == kNameNotFound || status == kPathNotFound;
        if (status == kNameCollision || status == kDeletePending) {
            ++draws;
        } else if (!tooLong || !ShortenStem(name, &stem)) {
            return ErrorOf(status);
        }
    }
    return ERROR_FILE_EXISTS;
}

}  // namespace

void SetSystemCalls(const SystemCalls* replacement) { calls = replacement != nullptr ? replacement : &kSystemCalls; }

const SystemCalls& SystemsCalls() { return kSystemCalls; }

bool File::IsOpen() const { return handle_ != nullptr; }

bool File::HasTemporary() const { return temporary_ != nullptr; }

int File::Open(const std::string& path, const Policy& policy)
{
    Discard();
    std::wstring wide;
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (!Widen(path, &wide)) {
        return int(GetLastError());
    }
    NtName nt;
    Owned folder;
    std::wstring named;
    bool listed = false;
    Target target;
    // A link kept: once the look finds that the name leads elsewhere, the
    // file it leads to is what is looked at and replaced.
    for (int follows = 0;; ++follows) {
        if (!ToNtName(wide, &nt)) {
            return ERROR_INVALID_NAME;
        }
        const DWORD opened = OpenFolder(nt.folder, &folder, &named, &listed);
        if (opened == ERROR_CANT_RESOLVE_FILENAME) {
            return int(opened);
        }
        if (opened != 0) {
            return OpenByPath(wide, policy, opened);
        }
        if (nt.name.empty()) {
            return policy.overwrite ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS;
        }
        if (const DWORD error = LookAt(folder.Get(), nt.name, policy, &target); error != 0) {
            return int(error);
        }
        std::wstring final;
        if (policy.link == Link::Replaced || !target.exists || follows > 0 ||
            AtItsName(target.handle.Get(), named, nt.name, &final)) {
            break;
        }
        wide = final;
        target = Target();
    }
    Reach(Step::Looked);
    if (target.folder) {
        return policy.overwrite ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS;
    }
    if (target.exists && target.type != FILE_TYPE_DISK) {
        if (policy.other == Other::Refused) {
            return ERROR_INVALID_PARAMETER;
        }
        if (!policy.overwrite) {
            return ERROR_FILE_EXISTS;
        }
        handle_ = target.handle.Release();
        inPlace_ = true;
        return 0;
    }
    if (target.exists && !policy.overwrite) {
        return ERROR_FILE_EXISTS;
    }
    if ((target.basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<unsigned char> security;
    if (target.exists) {
        if (const DWORD error = ReadSecurity(target.handle.Get(), &security); error != 0) {
            return int(error);
        }
        // Wine replaces no file that is open.
        target.handle.Reset();
    }
    // Every name is made before the file is: nothing after it needs memory,
    // so the file cannot be left behind for want of it.
    std::wstring name = nt.name;
    Owned temporary;
    std::wstring made;
    if (const DWORD error = CreateTemporary(folder.Get(), name, &temporary, &made); error != 0) {
        return int(error);
    }
    if (listed && !named.empty()) {
        RemoveLeftTemporaries(folder.Get(), named, made);
    }
    if (target.exists) {
        if (const DWORD error = TakeTargetsSecurity(temporary.Get(), security, target.basic); error != 0) {
            return int(error);
        }
    }
    temporary_ = temporary.Release();
    handle_ = temporary_;
    folder_ = folder.Release();
    target_ = std::move(name);
    overwrite_ = policy.overwrite;
    return 0;
}

int File::OpenByPath(const std::wstring& path, const Policy& policy, uint32_t folderError)
{
    if (policy.other == Other::Refused) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return int(GetLastError());
        }
        Reach(Step::Looked);
        return attributes != INVALID_FILE_ATTRIBUTES && !policy.overwrite ? ERROR_FILE_EXISTS : ERROR_BAD_DEV_TYPE;
    }
    // Opened as "wb" opens it, though not cut short.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int tries = 1;; ++tries) {
        handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAsWb, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || tries >= kTries) {
            break;
        }
        calls->wait(kPauseMs);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return int(GetLastError());
    }
    Owned opened(handle);
    Reach(Step::Looked);
    // A file on a disk is written only through its folder, which did not
    // open.
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        return int(folderError);
    }
    if (!policy.overwrite) {
        return ERROR_FILE_EXISTS;
    }
    handle_ = opened.Release();
    inPlace_ = true;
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

int File::CloseOpen()
{
    // The temporary's handle stays: it is what is renamed, or removed.
    HANDLE handle = std::exchange(handle_, nullptr);
    return inPlace_ && !CloseHandle(handle) ? int(GetLastError()) : 0;
}

int File::MoveIn()
{
    for (int tries = 1;; ++tries) {
        const uint32_t error = calls->replace(temporary_, folder_, target_.c_str(), overwrite_);
        if (error == 0 || !InTheWay(error) || tries >= kTries) {
            return int(error);
        }
        calls->wait(kPauseMs);
    }
}

void File::RemoveTemporary()
{
    MarkForDeletion(temporary_, true);
    CloseHandle(std::exchange(temporary_, nullptr));
}

void File::Forget()
{
    if (temporary_ != nullptr) {
        CloseHandle(std::exchange(temporary_, nullptr));
    }
    if (folder_ != nullptr) {
        CloseHandle(std::exchange(folder_, nullptr));
    }
    target_.clear();
    inPlace_ = false;
    overwrite_ = true;
}

}  // namespace wholefile
