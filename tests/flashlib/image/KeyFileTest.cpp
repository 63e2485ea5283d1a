/*
 * Checks KeyFile::Read on files that hold a key as base64 lines between a begin and an end marker.
 * A Python script writes good and damaged files into a shared temporary folder, and the tests read
 * them by name. A good file must give its type byte and key data. A bad one must give the expected
 * result code, with path and line number as detail when it counts as corrupted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "image/KeyFile.h"
#include "TempFolder.h"
#include "ToolRunner.h"

namespace {

// Builds the fixtures from the byte layouts with python's struct, base64 and
// crcmod, so the reader is judged by code that shares nothing with it.
constexpr const char* kFixtureScript = R"PY(
import base64, struct, sys, os, crcmod
crc = crcmod.predefined.mkCrcFun('crc-32-mpeg')
out = sys.argv[1]

def body(fmt, ktype, data, n=None):
    n = len(data) - (52 if fmt == 1 else 0) if n is None else n
    b = b'JXV4' + struct.pack('>I', fmt) + b'\x11' * 7 + bytes([ktype]) + struct.pack('>I', n) + data
    return b + struct.pack('>I', crc(b))

def keyfile(name, b, width=64, head=None, tail=None, lines=None):
    text = base64.b64encode(b).decode()
    if lines is None:
        lines = [text[i:i + width] for i in range(0, len(text), width)]
    head = ['-----BEGIN TESSARO KEY-----'] if head is None else head
    tail = ['-----END TESSARO KEY-----'] if tail is None else tail
    with open(os.path.join(out, name), 'wb') as f:
        f.write(('\r\n'.join(head + lines + tail) + '\r\n').encode())

f1 = bytes(range(5 + 52))
keyfile('fmt1.key', body(1, 0x07, f1))
keyfile('fmt2.key', body(2, 0x02, bytes(range(32))))
keyfile('blanks.key', body(2, 0x02, bytes(range(32))), head=['  \t-----BEGIN TESSARO KEY----- '],
        tail=['', '\t-----END TESSARO KEY-----', 'after the end marker nothing is read'])
b = bytearray(body(2, 0x02, bytes(range(32)))); b[30] ^= 1
keyfile('data_changed.key', bytes(b))
b = bytearray(body(2, 0x02, bytes(range(32)))); b[-1] ^= 1
keyfile('crc_changed.key', bytes(b))
keyfile('wrapping_length.key', body(1, 0x02, bytes(60), n=0xFFFFFFC8))
keyfile('short_length.key', body(2, 0x02, bytes(32), n=31))
keyfile('first_line_empty.key', body(2, 1, bytes(8)), head=['', '-----BEGIN TESSARO KEY-----'])
keyfile('no_end.key', body(2, 1, bytes(8)), tail=[])
keyfile('begin_twice.key', body(2, 1, bytes(8)), tail=['-----BEGIN TESSARO KEY-----', '-----END TESSARO KEY-----'])
keyfile('bad_base64.key', body(2, 1, bytes(8)), lines=['SlhWNA==', 'not*base64'])
keyfile('line_too_long.key', body(2, 1, bytes(100)), width=200)
keyfile('too_big.key', body(2, 1, bytes(8200)))
keyfile('magic.key', b'JXV5' + body(2, 1, bytes(8))[4:])
keyfile('format3.key', body(3, 1, bytes(8)))
keyfile('short.key', b'JXV4' + bytes(15))
keyfile('type0.key', body(2, 0, bytes(16)))
)PY";

class KeyFileTest : public ::testing::Test {
protected:
    // gtest calls this once before the first test of the suite and the teardown after the last, so
    // the script runs once for all tests. They share the folder and only read from it.
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder();
        folder_->Write("make.py", kFixtureScript);
        RunTool("/usr/bin/python3 " + folder_->Path("make.py") + " " + folder_->Root().string());
    }
    static void TearDownTestSuite() { delete folder_; }

    static std::string Path(const std::string& name) { return folder_->Path(name); }

    static TempFolder* folder_;
};

TempFolder* KeyFileTest::folder_ = nullptr;

TEST_F(KeyFileTest, ReadsBothBodyFormats)
{
    struct Case {
        const char* name;
        u8 type;
        size_t size;
    } cases[] = {
        {"fmt1.key", 0x07, 57},    // format 1 carries n + 52 bytes of key data
        {"fmt2.key", 0x02, 32},
        {"blanks.key", 0x02, 32},  // blanks around markers, an empty body line, text after the end
    };
    for (const Case& c : cases) {
        u8 type = 0;
        std::vector<u8> key;
        EXPECT_EQ(KeyFile::Read(Path(c.name), type, key), 0u) << c.name << " " << GetResultInternalMessage();
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(key.size(), c.size) << c.name;
        // The script fills the key data with 0, 1, 2 and so on, so a read that starts a byte off
        // shows at once.
        for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(key[i], i) << c.name;
        EXPECT_EQ(GetResultInternalMessage(), "");
    }
}

// Both length cases carry a matching CRC, so the length check itself must refuse them. In
// wrapping_length.key n + 52 is 0xFFFFFFFC, and adding the four CRC bytes in 32 bits gives 0.
// magic.key has a CRC that no longer matches, yet gives the type code, so the magic is judged
// first. short.key holds 19 bytes, one less than the 20 in front of the data.
TEST_F(KeyFileTest, RefusesDamagedOrForeignFiles)
{
    struct Case {
        const char* name;
        u32 code;
        int line;  // -1: empty detail
    } cases[] = {
        {"data_changed.key", qvlerr::FILE_CORRUPTED, 1},
        {"crc_changed.key", qvlerr::FILE_CORRUPTED, 1},
        {"wrapping_length.key", qvlerr::FILE_CORRUPTED, 1},
        {"short_length.key", qvlerr::FILE_CORRUPTED, 1},
        {"first_line_empty.key", qvlerr::FILE_TYPE_NOT_SUPPORTED, -1},
        {"no_end.key", qvlerr::FILE_CORRUPTED, 3},  // the number after the last line
        {"begin_twice.key", qvlerr::FILE_CORRUPTED, 3},
        {"bad_base64.key", qvlerr::FILE_CORRUPTED, 3},
        {"line_too_long.key", qvlerr::FILE_CORRUPTED, 2},
        {"too_big.key", qvlerr::FILE_TYPE_NOT_SUPPORTED, -1},
        {"magic.key", qvlerr::FILE_TYPE_NOT_SUPPORTED, -1},
        {"format3.key", qvlerr::FILE_TYPE_NOT_SUPPORTED, -1},
        {"short.key", qvlerr::FILE_TYPE_NOT_SUPPORTED, -1},
    };
    for (const Case& c : cases) {
        u8 type = 0;
        std::vector<u8> key;
        EXPECT_EQ(KeyFile::Read(Path(c.name), type, key), c.code) << c.name;
        EXPECT_EQ(GetResult(), c.code) << c.name;
        const std::string detail = c.line < 0 ? "" : Path(c.name) + ", Line: " + std::to_string(c.line);
        EXPECT_EQ(GetResultInternalMessage(), detail) << c.name;
    }
}

TEST_F(KeyFileTest, MissingFileGivesTheOpenFailure)
{
    u8 type = 0;
    std::vector<u8> key;
    // The script creates no such file, so the code comes from opening it, not from its content.
    EXPECT_EQ(KeyFile::Read(Path("absent.key"), type, key), qvlerr::FILE_NOT_FOUND);
}

}  // namespace
