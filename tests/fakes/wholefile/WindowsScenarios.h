#pragma once

// What every writer of whole files meets on Windows, for each writer's
// tests (through fakes/WholeFileScenarios.h): a target with an access list
// and attributes of its own, a target that another program holds open
// without letting it be renamed over, and a folder link that another user
// re-points in the middle of a save. Links are made in the Unix file system
// under Wine, which makes none itself, and as symbolic links elsewhere.
#include <windows.h>

#include <sddl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wholefile/Seam.h"

namespace test {

// The owner and access list of a file in the system's text form.
inline std::string SecurityText(const std::filesystem::path& path)
{
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), kWhat, nullptr, 0, &size);
    std::vector<char> descriptor(size);
    wchar_t* text = nullptr;
    if (size == 0 || !GetFileSecurityW(path.c_str(), kWhat, descriptor.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, kWhat, &text,
                                                              nullptr)) {
        return "unreadable";
    }
    const std::wstring wide = text;
    LocalFree(text);
    return {wide.begin(), wide.end()};
}

// Runs a program of the Unix system under Wine and waits for it: false
// where there is no Wine or it did not run.
inline bool RunUnix(std::vector<std::string> arguments)
{
    using Spawn = LONG(CDECL*)(char* const argv[], int wait);
    const auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
    if (spawn == nullptr) {
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

// The Unix path of a Windows one under Wine, empty elsewhere.
inline std::string UnixPath(const std::filesystem::path& path)
{
    using UnixName = char*(CDECL*)(const WCHAR* name);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName != nullptr ? unixName(path.c_str()) : nullptr;
    if (name == nullptr) {
        return "";
    }
    const std::string kept = name;
    HeapFree(GetProcessHeap(), 0, name);
    return kept;
}

// Makes link (anew) lead to target, a name in link's folder: false where no
// link can be made here.
inline bool PointLink(const std::filesystem::path& link, const std::string& target, bool folder = true)
{
    const std::string unixLink = UnixPath(link);
    if (!unixLink.empty()) {
        return RunUnix({"/bin/ln", "-sfn", target, unixLink});
    }
    RemoveDirectoryW(link.c_str());
    DeleteFileW(link.c_str());
    const std::wstring to(target.begin(), target.end());
    return CreateSymbolicLinkW(link.c_str(), to.c_str(),
                               (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged */) != 0;
}

// Removes a folder that holds links, without following them.
inline void RemoveLinkedFolder(const std::filesystem::path& folder)
{
    const std::string unixFolder = UnixPath(folder);
    if (!unixFolder.empty()) {
        RunUnix({"/bin/rm", "-rf", unixFolder});
    }
}

// A target whose access list lets everyone write it, hidden and marked for
// archiving: a save keeps the list, its owner and the attributes, as a
// write in place would.
template <class Save>
void ExpectSecurityAndAttributesKept(const std::filesystem::path& folder, const std::string& name, Save save)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    PutText(target, "old");
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
    ASSERT_TRUE(SetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, everyone));
    LocalFree(everyone);
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const std::string before = SecurityText(target);
    EXPECT_TRUE(save(target.string()));
    EXPECT_NE(FileText(target), "old");
    EXPECT_EQ(SecurityText(target), before);
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Names(folder), std::set<std::string>{name}) << "nothing left beside the target";
}

// Another program holds the target open to read it, sharing it for reading
// and writing but not for deletion or renaming: the save is refused after
// its tries (whose pauses are not waited out here), the old file stays, and
// nothing is left beside it.
template <class Save>
void ExpectAHeldTargetRefusedCleanly(const std::filesystem::path& folder, const std::string& name, Save save)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    PutText(target, "old");
    const HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    static int pauses;
    pauses = 0;
    static const wholefile::SystemCalls kCalls{wholefile::SystemsCalls().replace, [](uint32_t) { ++pauses; }};
    wholefile::SetSystemCalls(&kCalls);
    EXPECT_FALSE(save(target.string()));
    wholefile::SetSystemCalls(nullptr);
    CloseHandle(holder);
    EXPECT_GT(pauses, 0) << "the replacement was tried again";
    EXPECT_EQ(FileText(target), "old");
    EXPECT_EQ(Names(folder), std::set<std::string>{name}) << "nothing left beside the target";
}

// base/link leads to base/real, which holds the save's target; base/other
// holds, under the target's name and under the name the writers once gave
// their first temporary, files that the save must never touch. A save to
// base/link/<name> re-points the link at base/other right after the look
// at the target, or once the temporary is complete: save(target, real)
// must succeed with its bytes in real, which holds nothing else, and the
// other folder stays as it was. Returns how many cases could be made here.
template <class Save>
int ExpectRepointedFoldersUnharmed(const std::filesystem::path& base, const std::string& name, Save save)
{
    struct Case {
        std::filesystem::path folder;
        wholefile::Step step;
        bool repointed = false;
    };
    const auto state = [](const std::filesystem::path& folder) {
        std::map<std::string, std::string> held;
        for (const std::string& entry : Names(folder)) {
            held[entry] = FileText(folder / entry);
        }
        return held;
    };
    int made = 0;
    for (const auto step : {wholefile::Step::Looked, wholefile::Step::Replacing}) {
        SCOPED_TRACE(step == wholefile::Step::Looked ? "after the look" : "before the replacement");
        Case c{base / ("repointed" + std::to_string(made)), step};
        std::filesystem::create_directories(c.folder / "real");
        std::filesystem::create_directories(c.folder / "other");
        PutText(c.folder / "real" / name, "old");
        PutText(c.folder / "other" / name, "theirs");
        PutText(c.folder / "other" / (name + ".~00"), "planted");
        if (!PointLink(c.folder / "link", "real")) {
            std::filesystem::remove_all(c.folder);
            return made;
        }
        ++made;
        const auto otherBefore = state(c.folder / "other");
        wholefile::SetStepCall(
            [](wholefile::Step reached, void* context) {
                auto* c = static_cast<Case*>(context);
                if (reached == c->step && !c->repointed) {
                    c->repointed = PointLink(c->folder / "link", "other");
                }
            },
            &c);
        EXPECT_TRUE(save((c.folder / "link" / name).string(), (c.folder / "real" / name).string()));
        wholefile::SetStepCall(nullptr, nullptr);
        EXPECT_TRUE(c.repointed);
        EXPECT_EQ(Names(c.folder / "real"), std::set<std::string>{name}) << "nothing left beside the target";
        EXPECT_EQ(state(c.folder / "other"), otherBefore);
        RemoveLinkedFolder(c.folder);
    }
    return made;
}

// Every scenario of a writer's saves on Windows, the shared ones included,
// each in a folder of its own below base that goes afterwards: save(target)
// tells whether a save succeeded, saved(target, real) whether it succeeded
// with its bytes in real.
template <class Save, class Saved>
void ExpectSavesReplaceInOneStepOnTheirFolder(const std::filesystem::path& base, const std::string& name, Save save,
                                               Saved saved)
{
    ExpectSecurityAndAttributesKept(base / "kept", name, save);
    ExpectAHeldTargetRefusedCleanly(base / "held", name, save);
    ExpectGuessableNamesInNoWay(base / "guessable", name, save);
    ExpectATemporarysNameLeftToWhoeverTakesIt(base / "taken", name, save);
    EXPECT_GT(ExpectRepointedFoldersUnharmed(base / "repointed", name, saved), 0);
    for (const char* made : {"kept", "held", "guessable", "taken", "repointed"}) {
        RemoveLinkedFolder(base / made);
    }
}

}  // namespace test
