/*
 * Checks the encrypt and decrypt exports against a separate Python implementation of the same file
 * format. SetUp writes that script and a small S-record file into a temporary folder, and the
 * tests pass files between library and script and compare the results byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flashlib/libqvl/QvlLibrary.h"
#include "flashlib/image/EncryptedFileOracle.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"

namespace {

class EncryptedExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        // The pointers are resolved while the fixture is constructed, so a missing export shows up
        // here as null before a test calls it.
        ASSERT_TRUE(encrypt && decrypt && getLastErrorString);
        oracle = dir.Write("oracle.py", kEncryptedFileOracle);
        source = dir.Write("in.srec", "S00600004844521B\r\nS1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n");
    }

    std::string Run(const std::string& mode, const std::string& in, const std::string& password, const std::string& out)
    {
        // The single quotes make the shell pass the password on as one unchanged argument.
        return RunTool("/usr/bin/python3 " + oracle + " " + mode + " " + in + " '" + password + "' " + out);
    }

    std::string Message()
    {
        char text[256];
        getLastErrorString(1033, text, sizeof text);
        return text;
    }

    // Has to stay ahead of the function pointers: members are initialised in declaration order,
    // and the pointers are looked up in this library.
    QvlLibrary lib;
    decltype(&QVLHex_Encrypt) encrypt = QVL_FN(lib, QVLHex_Encrypt);
    decltype(&QVLHex_Decrypt) decrypt = QVL_FN(lib, QVLHex_Decrypt);
    decltype(&QVL_GetLastErrorString) getLastErrorString = QVL_FN(lib, QVL_GetLastErrorString);
    TempFolder dir;
    std::string oracle;
    std::string source;
};

TEST_F(EncryptedExportsTest, RoundTripsAgainstTheIndependentDecryptor)
{
    const std::string archive = dir.Path("o.qve");
    // A round trip inside the library alone would also pass if both directions shared one mistake,
    // so the script decrypts the library's archive here and the library decrypts the script's
    // archive further down.
    ASSERT_EQ(encrypt(source.c_str(), archive.c_str(), "pw", 0), 0u);
    Run("decrypt", archive, "pw", dir.Path("oracle.srec"));
    EXPECT_EQ(dir.Read("oracle.srec"), dir.Read("in.srec"));

    ASSERT_EQ(decrypt(archive.c_str(), dir.Path("lib.srec").c_str(), "pw", 0), 0u);
    EXPECT_EQ(dir.Read("lib.srec"), dir.Read("in.srec"));

    Run("encrypt", source, "other", dir.Path("py.qve"));
    ASSERT_EQ(decrypt(dir.Path("py.qve").c_str(), dir.Path("py.srec").c_str(), "other", 0), 0u);
    EXPECT_EQ(dir.Read("py.srec"), dir.Read("in.srec"));
}

TEST_F(EncryptedExportsTest, WrongPasswordAndMissingArguments)
{
    Run("encrypt", source, "right", dir.Path("py.qve"));
    EXPECT_EQ(decrypt(dir.Path("py.qve").c_str(), dir.Path("out.srec").c_str(), "wrong", 0), 0xE3000009u);
    EXPECT_EQ(Message(), "The password is invalid.");
    // A wrong password must leave no output file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.srec")));

    const char* p = source.c_str();
    // Each call nulls one of the three string arguments in turn, and the existing source path
    // fills the other two.
    EXPECT_EQ(encrypt(nullptr, p, p, 0), 0xE2000001u);
    EXPECT_EQ(encrypt(p, nullptr, p, 0), 0xE2000001u);
    EXPECT_EQ(encrypt(p, p, nullptr, 0), 0xE2000001u);
    EXPECT_EQ(decrypt(nullptr, p, p, 0), 0xE2000001u);
    EXPECT_EQ(decrypt(p, nullptr, p, 0), 0xE2000001u);
    EXPECT_EQ(decrypt(p, p, nullptr, 0), 0xE2000001u);
}

}  // namespace
