/*
 * Checks the helpers of Utility against tables of inputs and expected results: packet sums, byte
 * orders, path and text helpers, file reading and directory listing. One packet-sum test takes its
 * expected value from a Python process instead, and the file tests build their inputs in a
 * TempDir. The tests share no state. Helpers that fill a vector are handed one that already holds
 * an entry, which shows whether they clear it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/CoreConstants.h"
#include "core/Utility.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

// Runs the command through the shell and joins its standard output from pieces of at most 255
// characters. A pipe that cannot be opened gives an empty string, and the exit status is dropped,
// so a failed command shows only in its output.
std::string runAndRead(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

}  // namespace

TEST(Utility, PacketSum)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint8_t sum;
    };
    // The sum is the two's complement of the byte total modulo 256: 1 + 2 + 3 = 6 gives 0xFA, and
    // 0x80 + 0x80 wraps to 0 and gives 0x00.
    const Case cases[] = {{{0x01, 0x02, 0x03}, 0xFA}, {{0x80, 0x80}, 0x00}, {{}, 0x00}, {{0xFF}, 0x01}};
    for (const Case& c : cases)
        EXPECT_EQ(Utility::calculatePacketSum(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.sum);
}

TEST(Utility, PacketSumAgreesWithPython)
{
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(26);
    std::vector<std::uint8_t> bytes(1030);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::string hex;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    // Python's & treats a negative number as endless two's complement, so -6 & 0xff is 250, or
    // 0xFA. print ends its line, hence the newline added to the actual value below.
    const std::string expected =
        runAndRead("/usr/bin/python3 -c \"print(-sum(bytes.fromhex('" + hex + "')) & 0xff)\"");
    EXPECT_EQ(std::to_string(Utility::calculatePacketSum(bytes.data(), 1030)) + "\n", expected);
}

TEST(Utility, ByteOrders)
{
    const std::uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    // The plain forms take the first byte as the most significant, the Jtag forms as the least.
    EXPECT_EQ(Utility::byteToDword(bytes), 0x12345678u);
    EXPECT_EQ(Utility::byteToDwordJtag(bytes), 0x78563412u);
    EXPECT_EQ(Utility::byteToWord(bytes), 0x1234u);

    std::uint8_t out[4] = {};
    Utility::dwordToByte(0x12345678u, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
    Utility::dwordToByteJtag(0x78563412u, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
    Utility::wordToByte(0xABCD, out);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
}

TEST(Utility, PathAndCaseHelpers)
{
    struct Case {
        std::string text;
        std::string slashed;
        std::string fixed;
    };
    // An empty path gets no slash, which would turn it into the root, and a slash already there is
    // not doubled.
    const Case cases[] = {
        {"", "", ""},
        {"data", "data/", "data"},
        {"data/", "data/", "data/"},
        {"C:\\tools\\bin", "C:\\tools\\bin/", "C:/tools/bin"},
    };
    for (const Case& c : cases) {
        std::string slashed = c.text;
        Utility::addTrailingSlash(slashed);
        EXPECT_EQ(slashed, c.slashed);
        std::string fixed = c.text;
        Utility::fixPath(fixed);
        EXPECT_EQ(fixed, c.fixed);
    }
    EXPECT_EQ(Utility::toLowercase("JLink.JSON"), "jlink.json");
    // C3 84 is a capital letter in UTF-8 and stays as it is. '@' and '[' lie just outside 'A' to
    // 'Z', so a range one too wide would change them.
    EXPECT_EQ(Utility::toLowercase("\xC3\x84-@[_Z"), "\xC3\x84-@[_z");
}

TEST(Utility, PatternMatching)
{
    struct Case {
        std::string name;
        bool matches;
    };
    // The pattern has to cover the whole name. The part between the last two dots may be empty,
    // but both dots must be there.
    const Case cases[] = {
        {"qvl.brsa_runtime_dependencies.1.0.0.json", true},
        {"qvl.brsa_runtime_dependencies..json", true},
        {"qvl.brsa_runtime_dependencies.1.0.0.JSON", false},
        {"qvl_brsa_runtime_dependencies.1.0.0.json", false},
        {"qvl.brsa_runtime_dependencies.json", false},
        {"qvl.brsa_runtime_dependencies.1.0.0.json.bak", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Utility::isPatternMatched(JSON_SUPPORT_FILE_PATTERN, c.name), c.matches) << c.name;
    EXPECT_TRUE(Utility::isPatternMatched("a*", "a"));
    EXPECT_FALSE(Utility::isPatternMatched("a(", "a("));  // not a valid expression: nothing matches
}

TEST(Utility, Splitting)
{
    struct Case {
        std::string text;
        char delimiter;
        std::vector<std::string> pieces;
    };
    // A delimiter at the end adds no empty piece, while one at the start or a doubled one does.
    const Case cases[] = {
        {"a.b", '.', {"a", "b"}},   {"a..b", '.', {"a", "", "b"}}, {".a", '.', {"", "a"}},
        {"a.", '.', {"a"}},         {"", '.', {}},                 {"1-rc-2", '-', {"1", "rc", "2"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces = {"left over"};
        EXPECT_EQ(Utility::splitByDelimiter(pieces, c.text, c.delimiter), c.pieces.size()) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

TEST(Utility, ReadsWholeFilesAsBytes)
{
    TempDir dir;
    // The length is given because the text holds a zero byte, at which the constructor would
    // otherwise stop.
    const std::string content("a\0b\r\n\xFF", 6);
    EXPECT_EQ(Utility::readFileIntoString(dir.write("f.bin", content)), content);
    EXPECT_EQ(Utility::readFileIntoString(dir.file("missing")), "");
    EXPECT_EQ(Utility::readFileIntoString(dir.path().string()), "");
}

TEST(Utility, ListsMatchingRegularFilesOfOneDirectory)
{
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("a.brsa_runtime_dependencies.1.json");
    dir.write("target.txt");
    dir.write("other.txt");
    // A directory is not listed even when its name matches, and neither is the matching file
    // inside it.
    fs::create_directory(dir.file("sub.brsa_runtime_dependencies.1.json"));
    dir.write("sub.brsa_runtime_dependencies.1.json/b.brsa_runtime_dependencies.1.json");
    // The link's own name is matched, not its target's. Links that are broken or lead to a
    // directory are left out.
    fs::create_symlink(dir.file("target.txt"), dir.file("link.brsa_runtime_dependencies.1.json"));
    fs::create_symlink(dir.file("missing"), dir.file("broken.brsa_runtime_dependencies.1.json"));
    fs::create_directory_symlink(dir.file("sub.brsa_runtime_dependencies.1.json"),
                                 dir.file("dirlink.brsa_runtime_dependencies.1.json"));

    std::vector<std::string> names = {"left over"};
    Utility::getAllFilesWithPatternFromPath(names, dir.path().string(), JSON_SUPPORT_FILE_PATTERN);
    // Directory entries come in no set order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.brsa_runtime_dependencies.1.json",
                                               "link.brsa_runtime_dependencies.1.json"}));

    // names still holds two entries here, so a missing directory has to clear it too.
    Utility::getAllFilesWithPatternFromPath(names, dir.file("missing"), "*");
    EXPECT_TRUE(names.empty());
    names = {"left over"};
    Utility::getAllFilesWithPatternFromPath(names, dir.file("target.txt"), "*");
    EXPECT_TRUE(names.empty());
}

TEST(Utility, NullLibraryHasNoFunctions)
{
    // With glibc a null handle means RTLD_DEFAULT, so handing it on to dlsym would search the
    // whole process.
    EXPECT_EQ(Utility::getDllFuncAddress(nullptr, "tinyAnswer"), nullptr);
}
