#pragma once

// What every writer of whole files meets, for each writer's tests: files
// under the names the writers once gave their temporaries, and another
// program's save to a save's temporary's name while the save is under way;
// then what is particular to each system
// (fakes/wholefile/PosixScenarios.h, fakes/wholefile/WindowsScenarios.h).
// A save is given as save(target), which tells whether the save succeeded.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "wholefile/Seam.h"
#include "wholefile/WholeFile.h"

namespace test {

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void PutText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The names a folder holds.
inline std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A hundred files name.~00 to name.~99 beside the target, as saves killed
// in the middle left them, or as another user may put them in a shared
// folder: none stands in a save's way, and each keeps what it holds.
template <class Save>
void ExpectGuessableNamesInNoWay(const std::filesystem::path& folder, const std::string& name, Save save)
{
    std::filesystem::create_directories(folder);
    PutText(folder / name, "old");
    const auto guessed = [&](int n) { return name + ".~" + char('0' + n / 10) + char('0' + n % 10); };
    for (int n = 0; n < 100; ++n) {
        PutText(folder / guessed(n), "theirs " + std::to_string(n));
    }
    EXPECT_TRUE(save((folder / name).string()));
    EXPECT_NE(FileText(folder / name), "old");
    for (int n = 0; n < 100; ++n) {
        EXPECT_EQ(FileText(folder / guessed(n)), "theirs " + std::to_string(n)) << guessed(n);
    }
    EXPECT_EQ(Names(folder).size(), 101u) << "nothing left beside the target";
}

// Another program saves a file of its own under the name of a save's
// temporary once that is complete, as anyone may save to a name they see.
// No save takes that file for its own: it is neither moved over the target
// nor removed. Where the system lets the temporary's name be taken, the
// save fails and the target stays as it was; where it keeps the name the
// temporary's while it is open, the other save is refused there and this
// one succeeds.
template <class Save>
void ExpectATemporarysNameLeftToWhoeverTakesIt(const std::filesystem::path& folder, const std::string& name,
                                               Save save)
{
    std::filesystem::create_directories(folder);
    PutText(folder / name, "old");
    struct Taking {
        std::filesystem::path folder;
        std::string name;
        std::filesystem::path temporary;
        bool landed = false;
    } taking{folder, name, {}, false};
    static const wholefile::StepCall take = [](wholefile::Step step, void* context) {
        auto* t = static_cast<Taking*>(context);
        if (step != wholefile::Step::Replacing || !t->temporary.empty()) {
            return;
        }
        for (const std::string& entry : Names(t->folder)) {
            if (entry != t->name) {
                t->temporary = t->folder / entry;
            }
        }
        // The other program's save, made as this one is made, from here.
        wholefile::SetStepCall(nullptr, nullptr);
        wholefile::File theirs;
        t->landed = theirs.Open(t->temporary.string(), {}) == 0 && theirs.Write("theirs", 6) == 0 &&
                    theirs.Replace() == 0;
        wholefile::SetStepCall(take, t);
    };
    wholefile::SetStepCall(take, &taking);
    const bool saved = save((folder / name).string());
    wholefile::SetStepCall(nullptr, nullptr);
    ASSERT_FALSE(taking.temporary.empty()) << "no temporary was seen";
    if (taking.landed) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(FileText(folder / name), "old");
        EXPECT_EQ(FileText(taking.temporary), "theirs");
        EXPECT_EQ(Names(folder), (std::set<std::string>{name, taking.temporary.filename().string()}));
    } else {
        EXPECT_TRUE(saved);
        EXPECT_NE(FileText(folder / name), "old");
        EXPECT_EQ(Names(folder), std::set<std::string>{name});
    }
}

}  // namespace test

#ifdef _WIN32
#include "fakes/wholefile/WindowsScenarios.h"
#else
#include "fakes/wholefile/PosixScenarios.h"
#endif
