// The converter's output written whole on Windows, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/CountedReplacement.h"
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

// An older output is replaced through the system's replacement, which keeps
// its security descriptor and attributes.
TEST_F(WholeFileOnWindows, AnOlderOutputGoesThroughTheSystemsReplacement)
{
    const std::string path = folder.Path("out.elf");
    ASSERT_TRUE(Write(path, "old"));
    const test::CountedReplacement replacements;
    ASSERT_TRUE(Write(path, "new"));
    EXPECT_EQ(folder.Read("out.elf"), "new");
    EXPECT_EQ(replacements.Replaced().size(), 1u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.elf"});
}

}  // namespace
