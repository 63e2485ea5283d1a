/*
 * Checks encrypted archives in both directions against an independent Python reader and writer, so
 * that a mistake shared by the library's own writing and reading cannot hide itself. The fixture
 * puts the script and a HEX source into a temporary folder; tests then archive, extract or
 * decrypt, and compare bytes, result codes and the recorded message. Helpers turn an archive into
 * lines and back, which lets a test look at fields by position or edit them. After an edit, the
 * script can recompute the trailer, so that the checks behind the checksum and the MAC are reached
 * too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "image/FileKind.h"
#include "image/QVE.h"
#include "EncryptedFileOracle.h"
#include "TempFolder.h"
#include "ToolRunner.h"

namespace {

// An Intel HEX text of 1024 data bytes, so the ciphertext spans many
// counter blocks and Base64 lines.
std::string HexSource()
{
    // 64 records of 45 characters, line end included, and a 13-character end record give 2893
    // bytes: 181 counter blocks, and 3860 Base64 characters on 51 lines of up to 76.
    std::string text;
    const std::vector<u8> data = Pattern(1024, 7);
    for (u32 at = 0; at < data.size(); at += 16) {
        // The record sum starts with the length byte 16 and both address bytes; the record type is
        // 00 and adds nothing.
        u32 sum = 16 + (at >> 8) + (at & 0xFF);
        std::string line = string_Format(":10%04X00", at);
        for (u32 i = 0; i < 16; ++i) {
            line += string_Format("%02X", data[at + i]);
            sum += data[at + i];
        }
        // The record checksum is the two's complement of the sum's low byte: 0x37 gives 0xC9. The
        // outer mask matters when that byte is 0, where 0x100 would otherwise print as three
        // digits.
        text += line + string_Format("%02X", (0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Drops LF and one CR before it. Text that ends with a line end yields no extra empty line, so
// JoinLines restores a CRLF file byte for byte and an edited archive differs just where a test
// changed it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// 1-based number of the first line starting with the prefix, 0 when none.
u32 LineOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    // The result also serves as an index: minus 1 it is the line found, minus 2 the line before
    // it, and unchanged the line after it, since the vector counts from 0.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<u32>(i + 1);
    return 0;
}

// Gives every test its own folder holding the script and in.hex. folder_ has to be ready before
// SetUp writes into it, and the two paths stay valid only as long as it lives.
class EncryptedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oracle_ = folder_.Write("oracle.py", kEncryptedFileOracle);
        source_ = folder_.Write("in.hex", HexSource());
    }

    std::string Oracle(const std::string& mode, const std::string& in, const std::string& password,
                       const std::string& out)
    {
        // Single quotes keep a password with a space as one argument. The password itself must
        // hold no single quote, and the paths, which stand unquoted, no space.
        return "/usr/bin/python3 " + oracle_ + " " + mode + " " + in + " '" + password + "' " + out;
    }

    TempFolder folder_;
    std::string oracle_;
    std::string source_;
};

TEST_F(EncryptedFileTest, OracleDecryptsWhatArchiveWrites)
{
    const std::string archive = folder_.Path("o.qve");
    ASSERT_EQ(QVE::Archive(source_, archive, "pass word", 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(GetResultInternalMessage(), "");
    RunTool(Oracle("decrypt", archive, "pass word", folder_.Path("p.hex")));
    EXPECT_EQ(folder_.Read("p.hex"), folder_.Read("in.hex"));

    // The fixed positions below rely on the order of the lines: four for the header with its blank
    // line, then [File], Cipher, Salt, Name, Size and Date.
    const std::vector<std::string> lines = SplitLines(folder_.Read("o.qve"));
    EXPECT_EQ(lines[0], "[Header]");
    EXPECT_EQ(lines[7], "Name=in.hex");
    EXPECT_EQ(lines[8], "Size=" + std::to_string(HexSource().size()));
    EXPECT_EQ(lines[9].size(), 5u + 14u);  // Date=YYYYMMDDhhmmss
    EXPECT_EQ(LineOf(lines, "ImageFile="), 0u);
    // The line number of [Data], used as an index, is the first line of ciphertext. It must be
    // full, at 76 characters.
    EXPECT_EQ(lines[LineOf(lines, "[Data]")].size(), 76u);
}

TEST_F(EncryptedFileTest, LibraryExtractsWhatTheOracleBuilds)
{
    RunTool(Oracle("encrypt", source_, "secret", folder_.Path("o.qve")));
    const std::string plain = folder_.Path("plain.hex");
    ASSERT_EQ(QVE::Extract(folder_.Path("o.qve"), plain, "secret", 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(folder_.Read("plain.hex"), folder_.Read("in.hex"));

    // Differs from the right password in the case of one letter. The refusal must come before
    // anything is left at the destination.
    EXPECT_EQ(QVE::Extract(folder_.Path("o.qve"), folder_.Path("wrong.hex"), "Secret", 0), qvlerr::INVALID_PASSWORD);
    EXPECT_FALSE(File::Exists(folder_.Path("wrong.hex").c_str()));
    // An existing destination is replaced only with the overwrite flag.
    EXPECT_EQ(QVE::Extract(folder_.Path("o.qve"), plain, "secret", 0), qvlerr::FILE_SAVE);
    EXPECT_EQ(QVE::Extract(folder_.Path("o.qve"), plain, "secret", QVE::FLAG_OVERWRITE), 0u);
}

TEST_F(EncryptedFileTest, KindOfTheArchiveFollowsTheSource)
{
    struct Case {
        const char* name;
        std::string content;
        u32 kind;
        const char* mark;
    } cases[] = {
        {"in.hex", HexSource(), filekind::ENCRYPTED_HEX, nullptr},
        {"in.srec", "S00600004844521B\r\nS9030000FC\r\n", filekind::ENCRYPTED_HEX, nullptr},
        {"in.qvi", "[Header]\r\nType=Quillon Image File\r\nVersion=1\r\n", filekind::ENCRYPTED_IMAGE, "ImageFile=TRUE"},
        {"sf.qvi", "[Header]\r\nType=Quillon Image File\r\n[FlashDataSecure]\r\n", filekind::ENCRYPTED_SECURE,
         "SecureFile=TRUE"},
        {"in.con", "/Consolidated HEX;\r\n:00000001FF\r\n", filekind::ENCRYPTED_IMAGE, "ImageFile=TRUE"},
    };
    for (const Case& c : cases) {
        const std::string out = folder_.Path(std::string(c.name) + ".qve");
        ASSERT_EQ(QVE::Archive(folder_.Write(c.name, c.content), out, "pw", 0), 0u) << c.name;
        u32 kind = 0;
        EXPECT_EQ(File::CheckFileType(out, kind), 0u);
        EXPECT_EQ(kind, c.kind) << c.name;
        const std::vector<std::string> lines = SplitLines(folder_.Read(std::string(c.name) + ".qve"));
        // Where a mark is expected, it stands directly before CRC32=, hence the index two below
        // that line's 1-based number.
        if (c.mark != nullptr) {
            EXPECT_EQ(lines[LineOf(lines, "CRC32=") - 2], c.mark) << c.name;
        }
        // The plain bytes must come back unchanged whatever the kind, as the mark belongs to the
        // archive and not to its content.
        std::vector<u8> plain;
        EXPECT_EQ(QVE::Decrypt(out, "pw", plain), 0u) << c.name;
        EXPECT_EQ(std::string(plain.begin(), plain.end()), c.content) << c.name;
    }
}

TEST_F(EncryptedFileTest, DamagedFilesAreRefusedWithTheirLine)
{
    const std::string archive = folder_.Path("o.qve");
    ASSERT_EQ(QVE::Archive(source_, archive, "pw", 0), 0u);
    const std::vector<std::string> good = SplitLines(folder_.Read("o.qve"));
    // These are 1-based numbers, as the messages report them. In the edits, l[data] is therefore
    // the first ciphertext line, and begin() + checksumKey is the MAC line after Checksum=.
    const u32 data = LineOf(good, "[Data]");
    const u32 checksumHeader = LineOf(good, "[Checksum]");
    const u32 checksumKey = LineOf(good, "Checksum=");
    const u32 sizeKey = LineOf(good, "Size=");

    // The cases pin down the order of the checks. An unknown version or type is reported although
    // the checksum no longer fits either. A stale checksum names its own line, while a wrong MAC
    // or plain CRC32 counts as a wrong password and names none. Errors in Size or the data are
    // reached only with a resealed trailer. Removing the last data line uses checksumHeader - 3,
    // because a blank line stands between the data and [Checksum].
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> edit;
        const char* reseal;  // oracle mode that recomputes the trailer, or nullptr
        u32 code;
        u32 line;      // 0: empty detail
    } cases[] = {
        {"data changed", [&](auto& l) { l[data][5] = l[data][5] == 'A' ? 'B' : 'A'; }, nullptr, qvlerr::FILE_CORRUPTED,
         checksumKey},
        {"data changed, checksum fixed",
         [&](auto& l) { l[data][5] = l[data][5] == 'A' ? 'B' : 'A'; }, "rechecksum", qvlerr::INVALID_PASSWORD, 0},
        {"version 2", [&](auto& l) { l[2] = "Version=2"; }, nullptr, qvlerr::FILE_TYPE_NOT_SUPPORTED, 0},
        {"foreign type", [&](auto& l) { l[1] = "Type=Quillon Image File"; }, nullptr, qvlerr::FILE_TYPE_NOT_SUPPORTED, 0},
        {"cipher 2", [&](auto& l) { l[5] = "Cipher=2"; }, "reseal", qvlerr::FILE_TYPE_NOT_SUPPORTED, 0},
        {"MAC deleted", [&](auto& l) { l.erase(l.begin() + checksumKey); }, nullptr, qvlerr::FILE_CORRUPTED,
         checksumHeader},
        {"last data line removed", [&](auto& l) { l.erase(l.begin() + checksumHeader - 3); }, "reseal",
         qvlerr::FILE_CORRUPTED, sizeKey},
        {"size forged huge", [&](auto& l) { l[sizeKey - 1] = "Size=2000000000"; }, "reseal", qvlerr::FILE_CORRUPTED, sizeKey},
        {"size negative", [&](auto& l) { l[sizeKey - 1] = "Size=-5"; }, "reseal", qvlerr::FILE_CORRUPTED, sizeKey},
        {"size unreadable", [&](auto& l) { l[sizeKey - 1] = "Size=x"; }, "reseal", qvlerr::FILE_CORRUPTED, sizeKey},
        {"bad data line", [&](auto& l) { l[data] = "*" + l[data].substr(1); }, "reseal", qvlerr::FILE_CORRUPTED, data + 1},
        {"CRC32 of the plain bytes changed",
         [&](auto& l) { l[LineOf(l, "CRC32=") - 1] = "CRC32=0x12345678"; }, "reseal", qvlerr::INVALID_PASSWORD, 0},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so damage does not add up and the line numbers taken from
        // the good archive stay right.
        std::vector<std::string> lines = good;
        c.edit(lines);
        folder_.Write("edited.qve", JoinLines(lines));
        std::string path = folder_.Path("edited.qve");
        // The script writes to a second file and decryption then reads that one; without a reseal
        // mode the edited file is read with its old trailer.
        if (c.reseal != nullptr) {
            RunTool(Oracle(c.reseal, path, "pw", folder_.Path("sealed.qve")));
            path = folder_.Path("sealed.qve");
        }
        std::vector<u8> plain;
        EXPECT_EQ(QVE::Decrypt(path, "pw", plain), c.code) << c.what;
        EXPECT_EQ(GetResultInternalMessage(), c.line == 0 ? "" : "Line: " + std::to_string(c.line)) << c.what;
    }
}

TEST_F(EncryptedFileTest, ArchiveRefusals)
{
    // Its text is checked after the refusals, to show that a refused archive leaves an existing
    // destination alone.
    const std::string existing = folder_.Write("exists.qve", "keep me");
    struct Case {
        const char* what;
        std::string source;
        std::string destination;
        u32 flags;
        u32 code;
    } cases[] = {
        {"raw binary", folder_.Write("raw.bin", std::string("\x01\x02\x03\x04", 4)), folder_.Path("raw.qve"), 0,
         qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {"missing source", folder_.Path("absent.hex"), folder_.Path("absent.qve"), 0, qvlerr::FILE_NOT_FOUND},
        {"existing destination", source_, existing, 0, qvlerr::FILE_SAVE},
        {"onto its own source", source_, source_, QVE::FLAG_OVERWRITE, qvlerr::FILE_SAVE},
        {"into a missing folder", source_, folder_.Path("none/o.qve"), 0, qvlerr::FILE_SAVE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVE::Archive(c.source, c.destination, "pw", c.flags), c.code) << c.what;
    }
    // A refusal must have no side effects: no output for the raw source, and both the existing
    // file and the source unchanged, even where overwriting was allowed.
    EXPECT_FALSE(File::Exists(folder_.Path("raw.qve").c_str()));
    EXPECT_EQ(folder_.Read("exists.qve"), "keep me");
    EXPECT_EQ(folder_.Read("in.hex"), HexSource());
    EXPECT_EQ(QVE::Archive(source_, existing, "pw", QVE::FLAG_OVERWRITE), 0u);
    std::vector<u8> plain;
    EXPECT_EQ(QVE::Decrypt(existing, "pw", plain), 0u);
}

TEST_F(EncryptedFileTest, EveryArchiveHasItsOwnSalt)
{
    ASSERT_EQ(QVE::Archive(source_, folder_.Path("a.qve"), "pw", 0), 0u);
    ASSERT_EQ(QVE::Archive(source_, folder_.Path("b.qve"), "pw", 0), 0u);
    const std::vector<std::string> a = SplitLines(folder_.Read("a.qve"));
    const std::vector<std::string> b = SplitLines(folder_.Read("b.qve"));
    // Key and nonce are derived from password and salt, so a repeated salt would encrypt both
    // files with the same keystream. A new salt also changes the trailer, which covers the salt
    // and the data.
    for (const char* prefix : {"Salt=", "Checksum=", "MAC="}) EXPECT_NE(a[LineOf(a, prefix) - 1], b[LineOf(b, prefix) - 1]);
    EXPECT_NE(a[LineOf(a, "[Data]")], b[LineOf(b, "[Data]")]);
    for (const char* name : {"a.qve", "b.qve"}) {
        std::vector<u8> plain;
        EXPECT_EQ(QVE::Decrypt(folder_.Path(name), "pw", plain), 0u);
        EXPECT_EQ(std::string(plain.begin(), plain.end()), HexSource());
    }
}

TEST_F(EncryptedFileTest, ArchiveOfContentInMemory)
{
    const std::string text = HexSource();
    // The content comes from memory and the name is just a label: no such file exists, and only
    // its last part, image.hex, may reach the Name line.
    ASSERT_EQ(QVE::Archive(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), "dir/image.hex",
                           0, folder_.Path("m.qve"), "pw", 0),
              0u);
    RunTool(Oracle("decrypt", folder_.Path("m.qve"), "pw", folder_.Path("m.hex")));
    EXPECT_EQ(folder_.Read("m.hex"), text);
    EXPECT_EQ(SplitLines(folder_.Read("m.qve"))[7], "Name=image.hex");
    const std::string raw = "\x01\x02\x03";
    // The kind check applies to content in memory as well, and it must refuse before a file is
    // created.
    EXPECT_EQ(QVE::Archive(reinterpret_cast<const u8*>(raw.data()), 3, "raw.bin", 0, folder_.Path("r.qve"), "pw", 0),
              qvlerr::FILE_TYPE_NOT_SUPPORTED);
    EXPECT_FALSE(File::Exists(folder_.Path("r.qve").c_str()));
}

}  // namespace
