/*
 * Works on files through handles and NT calls: a path is split into folder and name, the name is
 * opened relative to a folder handle, and the open file can then be marked for deletion or renamed
 * by its handle, so no path is resolved again. Calls that report a DWORD turn the NT status into a
 * Win32 error through ErrorOf, while OpenOnNt returns the raw status for callers that tell cases
 * apart. The identity and path helpers let a caller check that a handle is of the file its name
 * suggests.
 */
#include "NtFiles.h"

#include <cstring>
#include <cwchar>

extern "C" NTSYSAPI NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                                       ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING,
                                                       BOOLEAN);

namespace wholefile {

namespace {

// The longest name a rename takes: more than any file system's component.
constexpr size_t kLongestName = 1024;

}  // namespace

bool ToNtName(const std::wstring& path, NtName* out)
{
    UNICODE_STRING nt{};
    if (!RtlDosPathNameToNtPathName_U(path.c_str(), &nt, nullptr, nullptr)) {
        return false;
    }
    // Length counts bytes, not characters, and the text is copied before its buffer is freed.
    const std::wstring whole(nt.Buffer, nt.Length / sizeof(wchar_t));
    RtlFreeUnicodeString(&nt);
    const size_t cut = whole.rfind(L'\\');
    out->folder = whole.substr(0, cut + 1);
    out->name = whole.substr(cut + 1);
    return true;
}

NTSTATUS OpenOnNt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG options, HANDLE* handle)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = USHORT(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    *handle = nullptr;
    // Synchronous handles need SYNCHRONIZE access. Later calls on them finish before they return,
    // which is why their status blocks can live on the stack.
    return NtCreateFile(handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                        disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

DWORD MarkForDeletion(HANDLE file, bool deleted)
{
    FILE_DISPOSITION_INFORMATION disposition;
    disposition.DoDeleteFile = deleted;
    IO_STATUS_BLOCK io{};
    return ErrorOf(NtSetInformationFile(file, &io, &disposition, sizeof disposition, FileDispositionInformation));
}

DWORD RenameOnNt(HANDLE file, HANDLE folder, const wchar_t* name, bool replace)
{
    const size_t length = std::wcslen(name);
    // This bound keeps the copy below inside the fixed buffer.
    if (length > kLongestName) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    // Made here, without the heap: a rename that must not fail for want of
    // memory.
    union {
        // The union gives the raw bytes the alignment of the structure, with room behind it for
        // the longest name.
        FILE_RENAME_INFORMATION rename;
        unsigned char bytes[sizeof(FILE_RENAME_INFORMATION) + kLongestName * sizeof(wchar_t)];
    } buffer;
    buffer.rename.ReplaceIfExists = replace;
    buffer.rename.RootDirectory = folder;
    // In bytes and without the terminating null: a name of 5 characters gives 10.
    buffer.rename.FileNameLength = ULONG(length * sizeof(wchar_t));
    std::memcpy(buffer.rename.FileName, name, length * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    // Wine takes no record shorter than the structure, whose own name
    // holds one character.
    const ULONG size = ULONG(sizeof(FILE_RENAME_INFORMATION) + length * sizeof(wchar_t));
    return ErrorOf(NtSetInformationFile(file, &io, &buffer.rename, size, FileRenameInformation));
}

std::vector<std::wstring> NamesLike(HANDLE folder, const std::wstring& mask)
{
    // FILE_NAMES_INFORMATION, one after another.
    struct Entry {
        ULONG next, index, length;
        wchar_t name[1];
    };
    UNICODE_STRING pattern;
    pattern.Buffer = const_cast<wchar_t*>(mask.c_str());
    pattern.Length = pattern.MaximumLength = USHORT(mask.size() * sizeof(wchar_t));
    std::vector<std::wstring> names;
    alignas(8) unsigned char listed[4096];
    // The mask and the restart go with the first read only; the handle keeps its place, so later
    // reads continue the list.
    for (bool first = true;; first = false) {
        IO_STATUS_BLOCK io{};
        // Anything but a success, the end of the list included, ends it.
        if (NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, listed, sizeof listed, FileNamesInformation,
                                 FALSE, first ? &pattern : nullptr, first) != 0) {
            return names;
        }
        // A list that left room for a longest name is whole: no call more.
        const bool whole = io.Information + sizeof(Entry) + 255 * sizeof(wchar_t) <= sizeof listed;
        // next is the distance in bytes from this entry to the following one, and 0 in the last.
        for (const unsigned char* at = listed;;) {
            const auto* entry = reinterpret_cast<const Entry*>(at);
            names.emplace_back(entry->name, entry->length / sizeof(wchar_t));
            if (entry->next == 0) {
                break;
            }
            at += entry->next;
        }
        if (whole) {
            return names;
        }
    }
}

// Informational statuses are not negative either and count as success.
DWORD ErrorOf(NTSTATUS status) { return status >= 0 ? 0 : RtlNtStatusToDosError(status); }

bool SameObject(HANDLE one, HANDLE other)
{
    // FILE_ID_INFORMATION, which the system gives from Windows 8 on: the
    // whole volume serial and file number, and at less cost under Wine.
    struct Id {
        ULONGLONG volume;
        unsigned char file[16];
    } first{}, second{};
    constexpr auto kIdInformation = FILE_INFORMATION_CLASS(59);
    IO_STATUS_BLOCK io{};
    // Both handles must give this identity; if either cannot, both are compared by the older one
    // below.
    if (NtQueryInformationFile(one, &io, &first, sizeof first, kIdInformation) >= 0 &&
        NtQueryInformationFile(other, &io, &second, sizeof second, kIdInformation) >= 0) {
        return first.volume == second.volume && std::memcmp(first.file, second.file, sizeof first.file) == 0;
    }
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // A handle that cannot be queried counts as a different object.
    return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::wstring FinalPath(HANDLE handle)
{
    // Asked without a buffer, the call returns the size with the terminating null; with one that
    // fits, the length without it. For \\?\C:\a that is 9, then 8.
    const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) {
        return {};
    }
    std::wstring path(size, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // If the path grew between the two calls, the second returns a size that does not fit, and the
    // result is empty.
    path.resize(length < size ? length : 0);
    return path;
}

bool AtItsName(HANDLE file, const std::wstring& named, const std::wstring& name, std::wstring* final)
{
    *final = FinalPath(file);
    const std::wstring atName = named + (named.empty() || named.back() == L'\\' ? L"" : L"\\") + name;
    return final->empty() || CompareStringOrdinal(final->c_str(), int(final->size()), atName.c_str(),
                                                  int(atName.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace wholefile
