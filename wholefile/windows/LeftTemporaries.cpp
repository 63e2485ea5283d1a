// A folder is listed for left temporaries only the first time this process
// saves in it, as a listing costs what the folder holds: Wine reads the
// whole folder for any name with a wildcard, as it does for any name it
// does not find. The names of a temporary's form that the listing finds,
// of every target, are kept, and each later save in the folder takes those
// of its own target's form. A temporary that a process ended after this
// process listed its folder stays until a process that has not listed the
// folder yet (one started later, say) saves its target.
//
// A name is removed only where the file open at it is a regular file and
// that entry of the folder itself. Wine follows a Unix symbolic link
// whatever the open asks, names the handle by the path the link resolves
// to and deletes a marked file by that path, and its listing shows the
// file the link leads to (its id, its attributes) for the link: so the
// handle's own path must be the entry's. Windows opens the link itself,
// marked as a reparse point.
#include "LeftTemporaries.h"

#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "NtFiles.h"
#include "Owned.h"
#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"

namespace wholefile {

namespace {

constexpr NTSTATUS kSharingViolation = NTSTATUS(0xC0000043);  // STATUS_SHARING_VIOLATION
constexpr size_t kDigits = kTemporarySuffixLength - 2;
// The folders whose listings are kept; past that many, all are let go and
// each folder is listed again at its next save.
constexpr size_t kFoldersKept = 1024;

// Names in the order of the system's case-blind comparison.
struct CaseBlind {
    bool operator()(const std::wstring& one, const std::wstring& other) const
    {
        return CompareStringOrdinal(one.c_str(), int(one.size()), other.c_str(), int(other.size()), TRUE) ==
               CSTR_LESS_THAN;
    }
};

// The names of a temporary's form in a folder, by their stem and mark.
using Found = std::multimap<std::wstring, std::wstring, CaseBlind>;

// The listings of this process, by the folder's path, while held is held.
// Never destroyed: another thread's save may run on as the process ends.
struct Listings {
    std::mutex held;
    std::map<std::wstring, Found> by;
};
Listings& Kept()
{
    static Listings* const kept = new Listings;
    return *kept;
}

// The stem and ".~" of a name of a temporary's form; empty for any other.
std::wstring StemAndMark(const std::wstring& name)
{
    if (name.size() < kTemporarySuffixLength || name.compare(name.size() - kTemporarySuffixLength, 2, L".~") != 0 ||
        name.find_first_not_of(L"0123456789abcdef", name.size() - kDigits) != std::wstring::npos) {
        return {};
    }
    return name.substr(0, name.size() - kDigits);
}

Found Listed(HANDLE folder)
{
    Found found;
    for (std::wstring& name : NamesLike(folder, L"*.~*")) {
        std::wstring stem = StemAndMark(name);
        if (!stem.empty()) {
            found.emplace(std::move(stem), std::move(name));
        }
    }
    return found;
}

// Takes out of folder's listing the names of own's form, but own; the
// folder is listed first where this process has not listed it yet.
std::vector<std::wstring> TakeOfTheForm(HANDLE folder, const std::wstring& named, const std::wstring& own)
{
    Listings& kept = Kept();
    std::unique_lock<std::mutex> held(kept.held);
    auto listing = kept.by.find(named);
    if (listing == kept.by.end()) {
        held.unlock();
        Found found = Listed(folder);
        held.lock();
        if (kept.by.size() >= kFoldersKept) {
            kept.by.clear();
        }
        // Another thread's save may have listed it meanwhile: either does.
        listing = kept.by.try_emplace(named, std::move(found)).first;
    }
    const auto [from, to] = listing->second.equal_range(StemAndMark(own));
    // Taken whole or not at all: nothing below needs memory.
    std::vector<std::wstring> taken;
    taken.reserve(size_t(std::distance(from, to)));
    for (auto at = from; at != to; ++at) {
        if (at->second != own) {
            taken.push_back(std::move(at->second));
        }
    }
    listing->second.erase(from, to);
    return taken;
}

// Puts back a name that a process held, to be looked at again by the next
// save of its target.
void PutBack(const std::wstring& named, std::wstring name)
{
    Listings& kept = Kept();
    const std::lock_guard<std::mutex> held(kept.held);
    if (const auto listing = kept.by.find(named); listing != kept.by.end()) {
        listing->second.emplace(StemAndMark(name), std::move(name));
    }
}

// Whether an open file is a regular file on a disk, and the file at name in
// the folder named itself.
bool ItselfInTheFolder(HANDLE file, const std::wstring& named, const std::wstring& name)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    std::wstring final;
    return GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           AtItsName(file, named, name, &final) && !final.empty();
}

// Removes name from folder where no process holds it open (an open that
// shares nothing succeeds) and it is itself a regular file there: false
// where a process holds it.
bool RemovedUnlessHeld(HANDLE folder, const std::wstring& named, const std::wstring& name)
{
    Owned unheld;
    const NTSTATUS status = OpenOnNt(folder, name, DELETE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, unheld.Out());
    if (status < 0) {
        unheld.Release();
        return status != kSharingViolation;
    }
    Reach(Step::LeftOpened);
    if (ItselfInTheFolder(unheld.Get(), named, name) && MarkForDeletion(unheld.Get(), true) == 0) {
        Reach(Step::LeftMarked);
    }
    return true;
}

}  // namespace

void RemoveLeftTemporaries(HANDLE folder, const std::wstring& named, const std::wstring& own)
{
    for (std::wstring& left : TakeOfTheForm(folder, named, own)) {
        if (!RemovedUnlessHeld(folder, named, left)) {
            PutBack(named, std::move(left));
        }
    }
}

}  // namespace wholefile
