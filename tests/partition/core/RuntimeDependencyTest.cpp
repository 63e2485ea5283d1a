/*
 * Checks the way from a directory of JSON support files to a parsed entry. A file name is split at
 * its dots, judged usable or not and compared with others, the finder keeps the path of the newest
 * file of each dependency, and the parser turns that kind of document into an entry. The name
 * tests call the comparison directly; the finder tests write files into a temporary directory,
 * load it and then ask for a path, in that order, since a lookup answers from what the last loads
 * left in the finder. Failure tests also check that output arguments keep their old values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/JsonSupportFileName.h"
#include "core/JsonSupportFileParser.h"
#include "core/LatestJsonSupportFileFinder.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;
using JsonSupportType::DependencyName;
using JsonSupportType::Platform;
namespace fs = std::filesystem;

namespace {

// The version goes in as it is, so it decides the number of parts: "1.4.0" gives six, "5" gives
// four, and "" leaves two dots in a row before "json".
std::string qvl(const std::string& version)
{
    return "qvl.brsa_runtime_dependencies." + version + ".json";
}

// The file the finder picks for a dependency in a directory of empty files.
std::string chosen(const std::vector<std::string>& files, DependencyName dependency = DependencyName::QVL)
{
    TempDir dir;
    for (const std::string& file : files) dir.write(file);
    LatestJsonSupportFileFinder finder;
    // The result is not looked at: after a load that took nothing, the lookup below fails in this
    // new finder and the caller gets "".
    finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.path().string());
    std::string path;
    if (!finder.getSupportFilePathForDependency(dependency, path)) return "";
    // The directory's name differs from call to call, so the bare file name is what a test can
    // compare.
    return fs::path(path).filename().string();
}

}  // namespace

TEST(RuntimeDependency, NameParts)
{
    // The split is at dots alone, so "0-rc1" stays one part and the name has six. The parts keep
    // their letter case, while the check for the dependency ignores it.
    const JsonSupportFileName name("Qvl.brsa_runtime_dependencies.1.4.0-rc1.json");
    EXPECT_EQ(name.getNumberOfParts(), 6u);
    EXPECT_EQ(name.getFullFileName(), "Qvl.brsa_runtime_dependencies.1.4.0-rc1.json");
    EXPECT_TRUE(name.isForQvl());
    EXPECT_EQ(name.getFixedSecondPrefix(), "brsa_runtime_dependencies");
    EXPECT_EQ(name.getTokensList(),
              (std::vector<std::string>{"Qvl", "brsa_runtime_dependencies", "1", "4", "0-rc1", "json"}));

    // Two parts are too few: the name counts as no dependency although it begins with "jlink", and
    // "json" is not passed off as the second prefix.
    const JsonSupportFileName shortName("jlink.json");
    EXPECT_EQ(shortName.getNumberOfParts(), 2u);
    EXPECT_TRUE(shortName.isForInvalidDependency());
    EXPECT_EQ(shortName.getFixedSecondPrefix(), "");
}

TEST(RuntimeDependency, ValidNames)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // The dependency, the second part and the extension decide; the version
    // parts are never looked at.
    const Case cases[] = {
        {qvl("1.4.0"), true},
        {qvl("5"), true},
        {"JLINK.Brsa_Runtime_Dependencies.1.0.0.JSON", true},
        {"partner.brsa_runtime_dependencies.1.0.0-beta.json", true},
        {qvl("0.0.1a"), true},
        {qvl("1.0.7b"), true},
        {qvl("1.x.0"), true},
        {qvl("1..0"), true},
        {qvl(""), true},
        {"qvl.brsa_runtime_dependencies.json", true},
        {"other.brsa_runtime_dependencies.1.0.0.json", false},
        {"qvl.brsa_runtime_dependency.1.0.0.json", false},
        {"qvl.brsa_runtime_dependencies.1.0.0.txt", false},
        {"qvl.json", false},
    };
    // Letter case does not matter to this check, as the JLINK name shows. A name without any
    // version passes too, yet the finder does not pick it (see ChoosesTheNewestUsableFile).
    for (const Case& c : cases) EXPECT_EQ(JsonSupportFileName(c.name).isValidJsonSupportFileName(), c.valid) << c.name;
}

TEST(RuntimeDependency, VersionOrder)
{
    struct Case {
        std::string first;
        std::string second;
        // Both directions are stated, because one does not follow from the other: two names can
        // each be newer, or neither.
        bool firstNewer;
        bool secondNewer;
    };
    // Parts compare as numbers from the left: 1.2.10 beats 1.2.9 because 10 > 9, although "10"
    // comes before "9" as text. At equal numbers a part without a suffix beats one with it, so
    // 1.2.3 is newer than 1.2.3-rc1.
    const Case cases[] = {
        {qvl("1.2.10"), qvl("1.2.9"), true, false},
        {qvl("1.2.3"), qvl("1.2.3-rc1"), true, false},
        {qvl("1.2.3-rc2"), qvl("1.2.3-rc1"), true, false},
        {qvl("1.2.3-rc10"), qvl("1.2.3-beta"), true, false},
        {qvl("1.2.3.1"), qvl("1.2.3"), true, false},
        {qvl("1.10a.0"), qvl("1.9.0"), true, false},  // the leading number of a part decides
        {qvl("1.0.0"), qvl("2.0"), true, false},      // a version of fewer than three parts is older than any other
        {qvl("1.0.0"), qvl("9"), true, false},
        {qvl("1.0.0"), "Qvl.brsa_runtime_dependencies.9.9.9.json", true, false},  // the dependency part as written
        {qvl("1.0.99999999999999999999"), qvl("1.0.4294967296"), true, false},   // numbers of any length
        // Neither is newer: equal numbers written differently, versions of
        // fewer than three parts, a letter that follows equal numbers, and
        // the same name in another letter case.
        {qvl("1.2.0"), qvl("1.02.0"), false, false},
        {qvl("3.0"), qvl("2.9"), false, false},
        {qvl("1.0.7b"), qvl("1.0.7"), false, false},
        {qvl("1.0.0"), "QVL.brsa_runtime_dependencies.1.0.0.json", false, false},
        // Text against a number at one place: each is newer than the other.
        {qvl("1.rc.0"), qvl("1.5.0"), true, true},
    };
    for (const Case& c : cases) {
        const JsonSupportFileName first(c.first), second(c.second);
        // The same two objects are asked both ways, so a comparison that mixed up its sides would
        // fail one of the two checks.
        EXPECT_EQ(first > second, c.firstNewer) << c.first << " > " << c.second;
        EXPECT_EQ(second > first, c.secondNewer) << c.second << " > " << c.first;
    }
}

TEST(RuntimeDependency, PartOrder)
{
    struct Case {
        std::string first;
        std::string second;
        bool greater;
    };
    // One part against another, without the names around them. "3" beats "3-beta", "3-beta" beats
    // "3-alpha" by text, and "2" and "02" are equal as numbers, so neither is greater. A number
    // and a text such as "1" and "x" each beat the other, but an empty part loses to a number.
    // 99999999999 against 4294967296 needs more than 32 bits.
    const Case cases[] = {
        {"10", "9", true},      {"9", "10", false},    {"3", "3-beta", true},   {"3-beta", "3", false},
        {"3-beta", "3-alpha", true}, {"3", "3", false}, {"2", "02", false},     {"02", "2", false},
        {"1", "x", true},       {"x", "1", true},      {"b", "a", true},        {"3-rc-2", "3-rc-1", false},
        // The leading number as a string-to-int conversion reads it.
        {"10a", "9", true},     {" 7", "6", true},     {"+7", "6", true},       {"7", "+7", false},
        {"99999999999", "4294967296", true},           {"1", "", true},         {"", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonSupportFileName::firstOptionIsGreater(c.first, c.second), c.greater) << c.first << " " << c.second;
}

TEST(RuntimeDependency, ChoosesTheNewestUsableFile)
{
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    // The finder's choice follows the order above, with its oddities: 1.0.0 is taken over 2.0,
    // because a version of two parts counts as older. Upper case in the second part or the
    // extension loses to a lower-case name, even with 2.0.0 against 1.0.0. A name with no version
    // part is not taken, even when it is alone.
    const Case cases[] = {
        {{qvl("1.2.9"), qvl("1.2.10")}, qvl("1.2.10")},
        {{qvl("1.2.3-rc1"), qvl("1.2.3"), qvl("1.2.3-rc2")}, qvl("1.2.3")},
        {{qvl("1.2.3"), qvl("1.2.3.1")}, qvl("1.2.3.1")},
        {{qvl("2.0"), qvl("1.0.0")}, qvl("1.0.0")},
        {{qvl("5")}, qvl("5")},
        {{qvl("0.0.1a")}, qvl("0.0.1a")},
        {{qvl("1.9.0"), qvl("1.10a.0")}, qvl("1.10a.0")},
        {{"Qvl.brsa_runtime_dependencies.9.9.9.json", qvl("1.0.0")}, qvl("1.0.0")},
        {{qvl("1.x.0"), qvl("1.0.0"), qvl("99999999999999999999.x.0")}, qvl("99999999999999999999.x.0")},
        {{qvl("1.0.0"), "qvl.BRSA_RUNTIME_DEPENDENCIES.2.0.0.json", "qvl.brsa_runtime_dependencies.2.0.0.JSON"},
         qvl("1.0.0")},
        // Of names neither of which is newer, the last by text.
        {{qvl("1.2.0"), qvl("1.02.0")}, qvl("1.2.0")},
        {{qvl("2.9"), qvl("3.0")}, qvl("3.0")},
        {{"qvl.brsa_runtime_dependencies.json"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(chosen(c.files), c.expected) << c.files.front();
}

// Names that the order cannot rank (each newer than the other, or neither)
// still give one of them.
TEST(RuntimeDependency, NamesWithoutAnOrderStillGiveOneFile)
{
    // 1.rc.0 and 1.5.0 each beat the other, so these names have no strict weak ordering, which
    // algorithms such as std::sort require of a comparison.
    const std::vector<std::string> names = {qvl("1.rc.0"), qvl("1.5.0"), qvl("1.x.0"), qvl("1.05.0"), qvl("1.+5.0"),
                                            qvl(" 1.0.0"),  qvl("1..0"),  qvl(""),      qvl("a.b"),    qvl("1.0.0-")};
    const std::string taken = chosen(names);
    // Which name is taken is left open. An empty result, for no file chosen, is not in the list
    // and fails here.
    EXPECT_NE(std::find(names.begin(), names.end(), taken), names.end()) << taken;
}

TEST(RuntimeDependency, EachDependencyGetsItsOwnNewestFile)
{
    TempDir dir;
    // 7.80.0 must beat 7.9.0, as 80 > 9, and the file of the unknown dependency must not end up
    // under another one, though its version is the highest.
    for (const char* name : {"qvl.brsa_runtime_dependencies.1.0.0.json", "qvl.brsa_runtime_dependencies.1.1.0.json",
                             "jlink.brsa_runtime_dependencies.7.80.0.json", "jlink.brsa_runtime_dependencies.7.9.0.json",
                             "other.brsa_runtime_dependencies.9.0.0.json"})
        dir.write(name);
    // A directory whose name would fit is no support file, so the lookup for PARTNER fails below.
    fs::create_directory(dir.file("partner.brsa_runtime_dependencies.1.0.0.json"));

    LatestJsonSupportFileFinder finder;
    // The slash at the end must not be doubled: the paths below are compared with ones that have a
    // single separator.
    ASSERT_TRUE(finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.path().string() + "/"));
    std::string path = "untouched";
    EXPECT_TRUE(finder.getSupportFilePathForDependency(DependencyName::QVL, path));
    EXPECT_EQ(path, dir.file("qvl.brsa_runtime_dependencies.1.1.0.json"));
    EXPECT_TRUE(finder.getSupportFilePathForDependency(DependencyName::JLINK, path));
    EXPECT_EQ(path, dir.file("jlink.brsa_runtime_dependencies.7.80.0.json"));
    // Set back to a marker, so that the last check can tell whether a failed lookup wrote to it.
    path = "untouched";
    EXPECT_FALSE(finder.getSupportFilePathForDependency(DependencyName::PARTNER, path));
    EXPECT_FALSE(finder.getSupportFilePathForDependency(DependencyName::NONE, path));
    EXPECT_EQ(path, "untouched");
}

TEST(RuntimeDependency, LoadsFailWithoutUsableFiles)
{
    TempDir dir;
    // One finder takes all the loads of this test, because what a failed load leaves of an earlier
    // choice is part of what is checked.
    LatestJsonSupportFileFinder finder;
    EXPECT_FALSE(finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.file("missing")));
    EXPECT_FALSE(finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.path().string()));

    dir.write(qvl("1.0.0"));
    ASSERT_TRUE(finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.path().string()));
    // No matching file: the earlier choice stays.
    TempDir empty;
    EXPECT_FALSE(finder.loadLatestJsonSupportFilesIntoDependencyMap(empty.path().string()));
    std::string path;
    EXPECT_TRUE(finder.getSupportFilePathForDependency(DependencyName::QVL, path));
    // Matching files, none usable: the map is cleared.
    empty.write("other.brsa_runtime_dependencies.1.0.0.json");
    EXPECT_FALSE(finder.loadLatestJsonSupportFilesIntoDependencyMap(empty.path().string()));
    EXPECT_FALSE(finder.getSupportFilePathForDependency(DependencyName::QVL, path));
}

// For versions of three or more parts of plain numbers the choice is the
// last name of the version sort of coreutils.
TEST(RuntimeDependency, AgreesWithSortVForNumericVersions)
{
    // With a fixed seed a test program repeats the same 40 rounds on each run, so a failure can be
    // reproduced.
    std::mt19937 random(26);
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        std::set<std::string> files;
        const int count = 2 + static_cast<int>(random() % 8);
        // The set drops duplicates, so the loop runs until there are 2 to 9 different names, not
        // for a fixed number of draws.
        while (static_cast<int>(files.size()) < count) {
            std::string version;
            // Three to five parts: shorter versions follow a rule of their own, which the version
            // sort does not share.
            const int parts = 3 + static_cast<int>(random() % 3);
            for (int part = 0; part < parts; ++part) {
                if (part) version += ".";
                // About half of the parts are below 12, which brings equal parts and pairs such as
                // 9 and 10; the others have up to five digits. std::to_string writes no leading
                // zeros, so two different names cannot have equal numbers throughout.
                version += std::to_string(random() % (random() % 2 ? 12 : 100000));
            }
            files.insert(qvl(version));
        }
        for (const std::string& file : files) dir.write(file);

        std::string sorted;
        // LC_ALL=C keeps the user's locale out of the sort, and the last line is the highest
        // version.
        const std::string command = "cd '" + dir.path().string() + "' && ls | LC_ALL=C sort -V | tail -1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            // The longest name has 64 characters, so one read takes the whole line with its
            // newline.
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) sorted = buffer;
            pclose(pipe);
        }
        // Without this the newline would make each comparison fail. If the command could not be
        // run, the text stays empty and the comparison fails as well.
        if (!sorted.empty() && sorted.back() == '\n') sorted.pop_back();
        LatestJsonSupportFileFinder finder;
        ASSERT_TRUE(finder.loadLatestJsonSupportFilesIntoDependencyMap(dir.path().string()));
        std::string path;
        ASSERT_TRUE(finder.getSupportFilePathForDependency(DependencyName::QVL, path));
        EXPECT_EQ(fs::path(path).filename().string(), sorted) << *files.begin();
    }
}

TEST(RuntimeDependency, ReadsDocuments)
{
    struct Case {
        std::string document;
        DependencyName name;
        std::string version;
        std::string linuxPath;
        std::string linuxFile;
        bool linuxExists;
    };
    // Backslashes become slashes and a missing slash is added at the end, so "bin\linux" reads as
    // "bin/linux/". Platform names ignore letter case, but keys do not: "Name" leaves the
    // dependency at NONE. With "Linux" and "linux" in one document the first counts whole: its
    // missing path is not filled from the second. A value of the wrong type, such as version 1,
    // reads as absent.
    const Case cases[] = {
        {R"({"name":"QVL","version":"3.24.0","platforms":{"linux":{"path":"bin\\linux","file":"libQVL.so"},
            "windows":{"path":"bin/win/","file":"QVL.dll"}}})",
         DependencyName::QVL, "3.24.0", "bin/linux/", "libQVL.so", true},
        {R"({"name":"jlink","version":"7.80","platforms":{"LINUX":{"path":"bin/","file":"libjlinkarm.so"}}})",
         DependencyName::JLINK, "7.80", "bin/", "libjlinkarm.so", true},
        {R"({"name":"partner","platforms":{"Linux":{"file":"x.so"},"linux":{"path":"second","file":"y.so"}}})",
         DependencyName::PARTNER, "", "", "x.so", true},
        {R"({"name":"probe","version":1,"platforms":[]})", DependencyName::NONE, "", "", "", false},
        {R"({"Name":"qvl","platforms":{"linux":"bin/","macos":{"path":"mac"}}})", DependencyName::NONE, "", "", "",
         false},
        {R"({"name":"qvl","extra":[1,2,{"a":null}]})", DependencyName::QVL, "", "", "", false},
    };
    for (const Case& c : cases) {
        JsonSupportFileInfoEntry entry;
        // An unknown dependency is no parse failure: "probe" is accepted and gives NONE.
        ASSERT_TRUE(JsonSupportFileParser::parseJsonSupportText(c.document, entry)) << c.document;
        EXPECT_EQ(entry.getName(), c.name) << c.document;
        EXPECT_EQ(entry.getVersion(), c.version) << c.document;
        EXPECT_EQ(entry.getRelativeFilePathForPlatform(Platform::LINUX), c.linuxPath) << c.document;
        EXPECT_EQ(entry.getFileNameForPlatform(Platform::LINUX), c.linuxFile) << c.document;
        EXPECT_EQ(entry.isPlatformExist(Platform::LINUX), c.linuxExists) << c.document;
    }
}

TEST(RuntimeDependency, RefusesWhatIsNotAStrictJsonObject)
{
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "[";
    // The 33 arrays inside the object make 34 levels, closed correctly, so the depth alone is the
    // reason to refuse.
    deep = R"({"name":"qvl","x":)" + deep + std::string(33, ']') + "}";
    // The document with the byte FF, which is not valid UTF-8, is an ordinary literal because a
    // raw one would keep the backslash. The escape ends before "v", which is no hex digit.
    const std::string documents[] = {
        "",
        "[1, 2]",
        "\"qvl\"",
        R"({"name":"qvl",})",
        R"({"name":"qvl"} // comment)",
        R"({"name":"qvl" /* c */})",
        "{\"name\":\"q\xFFvl\"}",
        R"({"name":"qvl")",
        deep,
    };
    for (const std::string& document : documents) {
        // Filled beforehand, so that a parser that wrote part of a refused document into the entry
        // would be noticed.
        JsonSupportFileInfoEntry entry(DependencyName::JLINK, "kept");
        EXPECT_FALSE(JsonSupportFileParser::parseJsonSupportText(document, entry)) << document;
        EXPECT_EQ(entry.getName(), DependencyName::JLINK);
        EXPECT_EQ(entry.getVersion(), "kept");
    }
}

TEST(RuntimeDependency, ReadsFilesByPath)
{
    TempDir dir;
    JsonSupportFileInfoEntry entry;
    EXPECT_FALSE(JsonSupportFileParser::parseJsonSupportFile(dir.file("missing.json"), entry));
    EXPECT_FALSE(JsonSupportFileParser::parseJsonSupportFile(dir.write("empty.json"), entry));
    // A directory exists as a path but has no document to read, and must fail like a missing file.
    EXPECT_FALSE(JsonSupportFileParser::parseJsonSupportFile(dir.path().string(), entry));
    ASSERT_TRUE(JsonSupportFileParser::parseJsonSupportFile(
        dir.write(qvl("1.0.0"), R"({"name":"qvl","version":"1.0.0","platforms":{"linux":{"path":"lib","file":"libQVL.so"}}})"),
        entry));
    EXPECT_EQ(entry.getVersion(), "1.0.0");
    // The path "lib" has gained its slash, so joining the two strings gives a usable relative
    // path.
    EXPECT_EQ(entry.getRelativeFilePathForPlatform(Platform::LINUX) + entry.getFileNameForPlatform(Platform::LINUX),
              "lib/libQVL.so");
}

TEST(RuntimeDependency, EntryKeepsTheFirstLocationOfAPlatform)
{
    JsonSupportFileInfoEntry entry("Partner", "2");
    EXPECT_EQ(entry.getName(), DependencyName::PARTNER);
    // The text and the enum name the same slot, so the second call finds it filled and changes
    // nothing.
    entry.addRelativeFilePathForPlatform("MacOS", "first/");
    entry.addRelativeFilePathForPlatform(Platform::MACOS, "second/");
    // A platform name that is not known is kept under NONE instead of being dropped.
    entry.addFileNameForPlatform("unknown", "nobody.so");
    EXPECT_EQ(entry.getRelativeFilePathForPlatform(Platform::MACOS), "first/");
    EXPECT_EQ(entry.getFileNameForPlatform(Platform::NONE), "nobody.so");
    EXPECT_FALSE(entry.isPlatformExist(Platform::WINDOWS));
}
