/*
 * Checks exported functions that need no device: identification, the last result with its text,
 * and the refusal of bad handles and tools. SetUp looks the functions up anew for each test. The
 * state they share is the library's last result, so several tests first close a null handle to
 * leave a known failure and then watch what later calls do to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "flashlib/libqvl/QvlLibrary.h"

namespace {

class LibraryExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        getVersion = QVL_FN(lib, QVL_GetVersion);
        getBuildType = QVL_FN(lib, QVL_GetBuildType);
        getLastError = QVL_FN(lib, QVL_GetLastError);
        getLastErrorString = QVL_FN(lib, QVL_GetLastErrorString);
        open = QVL_FN(lib, QVL_Open);
        close = QVL_FN(lib, QVL_Close);
        setFlashConfig = QVL_FN(lib, QVL_SetFlashConfig);
        ASSERT_TRUE(getVersion && getBuildType && getLastError && getLastErrorString && open && close &&
                    setFlashConfig);
    }

    std::string Message(u32 language, u32 size = 512)
    {
        // The filler shows whether the library ends its text: without a terminating zero from the
        // call, the returned string would run on into 0x7F bytes and fail the comparison.
        std::string buffer(size, '\x7F');
        getLastErrorString(language, buffer.data(), size);
        return buffer.c_str();
    }

    QvlLibrary lib;
    decltype(&QVL_GetVersion) getVersion = nullptr;
    decltype(&QVL_GetBuildType) getBuildType = nullptr;
    decltype(&QVL_GetLastError) getLastError = nullptr;
    decltype(&QVL_GetLastErrorString) getLastErrorString = nullptr;
    decltype(&QVL_Open) open = nullptr;
    decltype(&QVL_Close) close = nullptr;
    decltype(&QVL_SetFlashConfig) setFlashConfig = nullptr;
};

TEST_F(LibraryExportsTest, IdentificationLeavesTheLastResult)
{
    EXPECT_EQ(close(nullptr, 0), 0xE2000002u);
    EXPECT_EQ(getVersion(), 0x32400000u);
    EXPECT_EQ(getBuildType(), 1u);
    EXPECT_EQ(getLastError(), 0xE2000002u);
    EXPECT_EQ(Message(1033), "The handle is invalid.");
    EXPECT_EQ(Message(1041), "不正なハンドルが指定されました。");
    // Language 0 gives the same English text as 1033.
    EXPECT_EQ(Message(0), "The handle is invalid.");
    EXPECT_EQ(getLastError(), 0xE2000002u);
}

TEST_F(LibraryExportsTest, ForgedHandlesAreRefused)
{
    struct {
        u32 tag;
        void* object;
    } forged{0x9E8A9C52, nullptr};  // an image handle's tag
    // The tag of another kind of handle gets the same code as the unknown tag tried next.
    EXPECT_EQ(setFlashConfig(reinterpret_cast<QVL_FLASHHANDLE*>(&forged), 5, 1), 0xE2000002u);
    forged.tag = 0x11111111;
    EXPECT_EQ(close(reinterpret_cast<QVL_FLASHHANDLE*>(&forged), 0), 0xE2000002u);
    EXPECT_EQ(getLastError(), 0xE2000002u);
}

TEST_F(LibraryExportsTest, UnknownToolGivesNoHandle)
{
    EXPECT_EQ(open(1, 7, "/dev/null", 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(getLastError(), 0xE2000101u);
    EXPECT_EQ(Message(1033), "The tool configuration is not supported.");
}

TEST_F(LibraryExportsTest, LastResultIsPerThread)
{
    close(nullptr, 0);
    // Starts at 1 so that the 0 expected below can only come from the new thread, whose last
    // result begins as success. The join ends the thread before either captured variable is read.
    u32 other = 1;
    std::string text;
    std::thread([&] {
        other = getLastError();
        text = Message(1033);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(text, "Operation completed successfully.");
    EXPECT_EQ(getLastError(), 0xE2000002u);
}

TEST_F(LibraryExportsTest, MessageIsCutAfterSizeLessOneBytesEvenInsideACharacter)
{
    close(nullptr, 0);
    const std::string full = "不正なハンドルが指定されました。";  // three bytes per character
    char untouched[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(getLastErrorString(1041, untouched, 0), 0xE2000002u);
    // A size of 0 leaves no room even for the terminator, so the buffer must stay as it was.
    EXPECT_EQ(untouched[0], 'a');
    EXPECT_EQ(getLastErrorString(1041, nullptr, 10), 0xE2000002u);
    // The text has 16 characters, 48 bytes. Size 1 gives an empty string, size 3 two bytes of the
    // first character, size 4 that whole character, and size 49 the full text with its terminator.
    for (u32 size = 1; size <= full.size() + 1; ++size) {
        std::string cut = Message(1041, size);
        EXPECT_EQ(cut, full.substr(0, size - 1)) << size;
    }
}

}  // namespace
