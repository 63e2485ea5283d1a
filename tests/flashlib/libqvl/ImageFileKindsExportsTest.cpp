/*
 * Takes files of many kinds through detection and loading, and checks which load, which are
 * refused and what state the image is left in. A Python script builds the key files and the
 * secure-factory file from their byte layouts, and the library writes the image and encrypted
 * files itself. Keys are then followed into the options and user keys of an image, through a saved
 * file and into a second image. The last test shows which calls ROM mode blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashlib/libqvl/QvlLibrary.h"
#include "flashlib/image/EncryptedFileOracle.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"

namespace {

// Key files and a secure-factory file built from their byte layouts.
constexpr const char* kFixtures = R"PY(
import base64, struct, sys, os, crcmod
crc = crcmod.predefined.mkCrcFun('crc-32-mpeg')
out = sys.argv[1]
def key(name, fmt, ktype, data):
    n = len(data) - (52 if fmt == 1 else 0)
    b = b'JXV4' + struct.pack('>I', fmt) + bytes(7) + bytes([ktype]) + struct.pack('>I', n) + data
    b += struct.pack('>I', crc(b))
    t = base64.b64encode(b).decode()
    body = '\r\n'.join(t[i:i + 64] for i in range(0, len(t), 64))
    open(os.path.join(out, name), 'w', newline='').write(
        '-----BEGIN TESSARO KEY-----\r\n' + body + '\r\n-----END TESSARO KEY-----\r\n')
key('root1.key', 1, 0x05, bytes(range(60)))           # n = 8
key('sec.key', 2, 0x03, bytes(range(32)))
key('user.key', 2, 0x02, bytes([1, 2, 3, 4]))
key('type0.key', 2, 0x00, bytes(16))
open(os.path.join(out, 'f.sfp'), 'wb').write(b'sfpr' + struct.pack('>I', 0x20000) + bytes(144) + struct.pack('>I', 2)
    + b'xy' + bytes(28) + struct.pack('>I', 8) + bytes([7, 0, 0, 1]) + b'abcd')
)PY";

class ImageFileKindsExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        dir.Write("fixtures.py", kFixtures);
        // The script writes into the folder given as its argument. A key file is a 20-byte header
        // ending in the length n, the data and a CRC over both, as base64 in lines of 64
        // characters. For sec.key that is 20 + 32 + 4 = 56 bytes, or 76 characters on two lines.
        RunTool("/usr/bin/python3 " + dir.Path("fixtures.py") + " " + dir.Root().string());
        image = create();
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override { destroy(image); }

    std::string Message()
    {
        char text[256];
        getLastErrorString(1033, text, sizeof text);
        return text;
    }

    // Must precede the pointers, whose initialisers look their functions up in it.
    QvlLibrary lib;
    decltype(&QVLHex_Create) create = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) destroy = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_LoadFile) loadFile = QVL_FN(lib, QVLHex_LoadFile);
    decltype(&QVLHex_LoadFileFromMemory) loadFromMemory = QVL_FN(lib, QVLHex_LoadFileFromMemory);
    decltype(&QVLHex_LoadKey) loadKey = QVL_FN(lib, QVLHex_LoadKey);
    decltype(&QVLHex_LoadUserKey) loadUserKey = QVL_FN(lib, QVLHex_LoadUserKey);
    decltype(&QVLHex_SaveFile) saveFile = QVL_FN(lib, QVLHex_SaveFile);
    decltype(&QVLHex_SetPassword) setPassword = QVL_FN(lib, QVLHex_SetPassword);
    decltype(&QVLHex_SetData) setData = QVL_FN(lib, QVLHex_SetData);
    decltype(&QVLHex_GetData) getData = QVL_FN(lib, QVLHex_GetData);
    decltype(&QVLHex_GetOption) getOption = QVL_FN(lib, QVLHex_GetOption);
    decltype(&QVLHex_GetOptionSize) getOptionSize = QVL_FN(lib, QVLHex_GetOptionSize);
    decltype(&QVLHex_IsROMMode) isROMMode = QVL_FN(lib, QVLHex_IsROMMode);
    decltype(&QVLHex_CheckFileType) checkFileType = QVL_FN(lib, QVLHex_CheckFileType);
    decltype(&QVLHex_Encrypt) encrypt = QVL_FN(lib, QVLHex_Encrypt);
    decltype(&QVL_GetLastErrorString) getLastErrorString = QVL_FN(lib, QVL_GetLastErrorString);
    TempFolder dir;
    QVL_HEXHANDLE* image = nullptr;
};

TEST_F(ImageFileKindsExportsTest, EveryDetectedKindLoadsOrIsRefused)
{
    // An image file written by the library itself, with data at 0x40.
    const u8 bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(setData(image, 0x40, 4, bytes, 0), 0u);
    // Has to be saved before f.sfp is loaded into the same image. Both saves pass format 10, yet
    // i.qvi is detected as kind 10 and s.qvi as kind 12, so the kind follows from what the image
    // held.
    ASSERT_EQ(saveFile(image, dir.Path("i.qvi").c_str(), 10, 0), 0u);
    ASSERT_EQ(loadFile(image, dir.Path("f.sfp").c_str(), 0), 0u) << Message();
    ASSERT_EQ(saveFile(image, dir.Path("s.qvi").c_str(), 10, 0), 0u);
    // One record with four bytes at 0x0040. Its checksum makes the byte sum zero: the bytes before
    // it add up to 0x4E, and 0x100 - 0x4E = 0xB2.
    const std::string hex = dir.Write("a.hex", ":0400400001020304B2\r\n:00000001FF\r\n");
    // The three archives differ in what was encrypted, and detection must tell them apart as kinds
    // 40, 41 and 42 although it is given no password.
    ASSERT_EQ(encrypt(hex.c_str(), dir.Path("a.qve").c_str(), "pw", 0), 0u);
    ASSERT_EQ(encrypt(dir.Path("i.qvi").c_str(), dir.Path("i.qve").c_str(), "pw", 0), 0u);
    ASSERT_EQ(encrypt(dir.Path("s.qvi").c_str(), dir.Path("s.qve").c_str(), "pw", 0), 0u);

    // Pairs each file with the kind expected from detection, the code expected from loading and
    // the ROM mode expected afterwards. The raw.bin text is given an explicit length because its
    // first byte is zero and would otherwise end the string.
    struct Case {
        std::string path;
        u32 kind;
        u32 code;
        bool romMode;
    } cases[] = {
        {dir.Write("raw.bin", std::string("\x00\x01\x02", 3)), 0, 0xE3000007, false},
        {dir.Write("a.srec", "S00600004844521B\r\nS107004001020304AE\r\nS9030000FC\r\n"), 1, 0, false},
        {hex, 2, 0, false},
        {dir.Path("i.qvi"), 10, 0, false},
        {dir.Path("s.qvi"), 12, 0, false},
        {dir.Write("c.hex", "/Consolidated HEX;\r\n:0400400001020304B2\r\n:00000001FF\r\n"), 20, 0, true},
        {dir.Write("d.ddi", "[Header]\r\n"), 30, 0xE3000007, false},
        {dir.Path("a.qve"), 40, 0, false},
        {dir.Path("i.qve"), 41, 0, false},
        {dir.Path("s.qve"), 42, 0, false},
        {dir.Path("sec.key"), 50, 0xE3000007, false},
        {dir.Path("f.sfp"), 60, 0, false},
    };
    for (const Case& c : cases) {
        u32 kind = 99;
        // Detection succeeds for refused files as well: kinds 0, 30 and 50 are recognised here and
        // turned down by the load below.
        EXPECT_EQ(checkFileType(c.path.c_str(), &kind), 0u) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
        // A new image per file keeps the data, password and ROM mode of one case out of the next.
        QVL_HEXHANDLE* fresh = create();
        // Matches the password the archives were encrypted with, and is set for the plain files
        // too.
        ASSERT_EQ(setPassword(fresh, "pw", 0), 0u);
        EXPECT_EQ(loadFile(fresh, c.path.c_str(), 0), c.code) << c.path << " " << Message();
        EXPECT_EQ(isROMMode(fresh), c.romMode ? 1u : 0u) << c.path;
        u8 read[4] = {};
        // Kinds 60, 12 and 42 all stem from f.sfp, which was not built with data at 0x40, so they
        // are left out of the read along with the refused files.
        if (c.code == 0 && c.kind != 60 && c.kind != 12 && c.kind != 42) {
            EXPECT_EQ(getData(fresh, 0x40, 4, read, 0x400), 0u) << c.path;
        }
        destroy(fresh);
    }
}

TEST_F(ImageFileKindsExportsTest, KeysLoadIntoOptionsAndUserKeys)
{
    ASSERT_EQ(loadKey(image, 771, dir.Path("root1.key").c_str(), 0), 0u) << Message();
    // The script writes n = 60 - 52 = 8 for this key, so the size shows that the option holds the
    // whole data and not just n bytes.
    EXPECT_EQ(getOptionSize(image, 771), 60u);  // n + 52 in the first body format
    u8 type = 0;
    // Loading the key into option 771 also set option 849, which holds the type byte from the
    // key's header.
    EXPECT_EQ(getOption(image, 849, 1, &type), 0u);
    EXPECT_EQ(type, 0x05);

    ASSERT_EQ(loadKey(image, 130, dir.Path("sec.key").c_str(), 0), 0u);
    EXPECT_EQ(getOptionSize(image, 130), 32u);
    // Loading into option 130 leaves these three options unset.
    for (u32 t : {848u, 850u, 851u}) EXPECT_EQ(getOptionSize(image, t), 0u) << t;

    ASSERT_EQ(loadUserKey(image, 5, dir.Path("user.key").c_str(), 0), 0u);
    // Index 5 is already taken, so a second key is refused and does not replace the first. The
    // next call fails for another reason: the key's type is 0.
    EXPECT_EQ(loadUserKey(image, 5, dir.Path("sec.key").c_str(), 0), 0xE3000101u);
    EXPECT_EQ(loadUserKey(image, 6, dir.Path("type0.key").c_str(), 0), 0xE3000007u);
    EXPECT_EQ(loadKey(image, 130, nullptr, 0), 0xE2000001u);

    // The user key travels in the image file as index, type, count and data.
    ASSERT_EQ(saveFile(image, dir.Path("k.qvi").c_str(), 10, 0), 0u);
    // A count of 1 also shows that the two refused keys left nothing behind. The last field is the
    // base64 form of the bytes 1, 2, 3, 4.
    EXPECT_NE(dir.Read("k.qvi").find("\r\n[UserKeys]\r\nCount=1\r\nKey0=0x00000005,02,4,AQIDBA==\r\n"), std::string::npos);
    QVL_HEXHANDLE* back = create();
    ASSERT_EQ(loadFile(back, dir.Path("k.qvi").c_str(), 0), 0u) << Message();
    // Being refused as taken is the proof that index 5 came back from the file; the size of option
    // 771 shows the same for the other key.
    EXPECT_EQ(loadUserKey(back, 5, dir.Path("user.key").c_str(), 0), 0xE3000101u);
    EXPECT_EQ(getOptionSize(back, 771), 60u);
    destroy(back);
}

TEST_F(ImageFileKindsExportsTest, LoadingFromMemoryAndROMMode)
{
    const std::string srec = "S00600004844521B\r\nS107010001020304ED\r\nS9030000FC\r\n";
    const auto* content = reinterpret_cast<const u8*>(srec.data());
    // Neither an empty buffer nor a null one is accepted, whatever the other argument says.
    EXPECT_EQ(loadFromMemory(image, content, 0, 0), 0xE2000001u);
    EXPECT_EQ(loadFromMemory(image, nullptr, 4, 0), 0xE2000001u);
    ASSERT_EQ(loadFromMemory(image, content, static_cast<u32>(srec.size()), 0), 0u) << Message();
    u8 read[4] = {};
    EXPECT_EQ(getData(image, 0x100, 4, read, 0x400), 0u);

    // Differs from the first text in its longer S0 header and in its data address, 0x200 instead
    // of 0x100. Loading it puts the image into ROM mode.
    const std::string consolidated = "S0130000436F6E736F6C696461746564204845580E\r\nS107020001020304EC\r\nS9030000FC\r\n";
    ASSERT_EQ(loadFromMemory(image, reinterpret_cast<const u8*>(consolidated.data()),
                             static_cast<u32>(consolidated.size()), 0),
              0u)
        << Message();
    EXPECT_EQ(isROMMode(image), 1u);
    // In ROM mode a load with 0x200 and both kinds of key load are refused with the same code,
    // while plain data can still be set.
    EXPECT_EQ(loadFromMemory(image, content, static_cast<u32>(srec.size()), 0x200), 0xE2000108u);
    EXPECT_EQ(loadKey(image, 130, dir.Path("sec.key").c_str(), 0), 0xE2000108u);
    EXPECT_EQ(loadUserKey(image, 1, dir.Path("user.key").c_str(), 0), 0xE2000108u);
    EXPECT_EQ(setData(image, 0x300, 4, read, 0), 0u);
}

}  // namespace
