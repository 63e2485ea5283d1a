// The converter's output written whole on Windows, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/WholeFileScenarios.h"
#include "flashlib/windows/WinTempFolder.h"
#include "program/WholeFile.h"

namespace {

class WholeFileOnWindows : public ::testing::Test {
protected:
    static bool Write(const std::string& path, const std::string& text)
    {
        return dwc::writeWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    WinTempFolder folder;
};

// Outputs of 250 to 259 characters, new ones and over an older output: the
// temporary beside each fits where it does.
TEST_F(WholeFileOnWindows, PathsUpToTheLengthLimitAreWritten)
{
    for (size_t length = 250; length <= 259; ++length) {
        SCOPED_TRACE(length);
        const std::string name(length - folder.Path("").size(), 'n');
        const std::string path = folder.Path(name);
        for (const char* text : {"one", "two"}) {
            EXPECT_TRUE(Write(path, text));
            EXPECT_EQ(folder.Read(name), text);
            EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << "no temporary left";
        }
        DeleteFileA(path.c_str());
    }
}

// An older output is replaced in one step on its folder: it keeps the old
// file's security descriptor and attributes, is refused cleanly where
// another program holds the old file open without share-delete, takes a
// name no file holds for its temporary, and goes into the folder the save
// began in when a folder link on its path is re-pointed.
TEST_F(WholeFileOnWindows, AnOlderOutputIsReplacedInOneStepOnItsFolder)
{
    const std::filesystem::path root(folder.Path(""));
    const auto save = [](const std::string& target) { return Write(target, "new"); };
    const auto saved = [&](const std::string& target, const std::string& real) {
        return save(target) && folder.ReadFile(real) == "new";
    };
    test::ExpectSavesReplaceInOneStepOnTheirFolder(root, "out.elf", save, saved);
}

}  // namespace
