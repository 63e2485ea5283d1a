/*
 * Saves and loads the sectioned text image format through HexBuffer and checks it against an
 * independent checksum. The fixture puts a Python script into a temporary folder; it either seals
 * hand-written files with a valid trailer, so that a load gets past the checksum to the fault
 * under test, or recomputes the code of a file the library saved. Round trips cover memory,
 * options, passwords, secure-factory data and the encrypted form, while the refusal tests also pin
 * the reported line. Running them needs python3 with the crcmod module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "image/File.h"
#include "image/FileKind.h"
#include "image/HexBuffer.h"
#include "image/MemBuffer.h"
#include "TempFolder.h"
#include "ToolRunner.h"

namespace {

// Appends the checksum trailer to hand-written image files with crcmod's
// CRC-32/MPEG-2 over the counted lines; "check IN" prints the CRC the
// trailer of IN should hold.
constexpr const char* kSealScript = R"PY(
import re, sys, crcmod
crc = crcmod.predefined.mkCrcFun('crc-32-mpeg')
mode, path = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
lines = [l for l in re.split(rb'\r\n|\r|\n', raw) if not l.startswith(b';')]
if mode == 'check':
    print('0x%08X' % crc(b''.join(lines[:lines.index(b'[Checksum]')])))
else:
    if lines and lines[-1] == b'':
        lines.pop()
    lines += [b'[Checksum]', b'Checksum=0x%08X' % crc(b''.join(lines))]
    open(path, 'wb').write(b''.join(l + b'\r\n' for l in lines))
)PY";

// Ends every line with CR LF, the last one too. The checksum script joins the lines without their
// endings, so the line breaks themselves do not count towards the CRC.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

class ImageFileTest : public ::testing::Test {
protected:
    // The script stays in the folder for the whole test, so any count of the folder's files has to
    // include it.
    void SetUp() override { seal_ = folder_.Write("seal.py", kSealScript); }

    // A hand-written image file with a correct trailer.
    std::string Sealed(const std::string& name, const std::vector<std::string>& lines)
    {
        // The script rewrites this file in place: it drops lines starting with a semicolon, then
        // adds the [Checksum] heading and its value. Callers therefore pass their lines without a
        // trailer.
        const std::string path = folder_.Write(name, Lines(lines));
        RunTool("/usr/bin/python3 " + seal_ + " seal " + path);
        return path;
    }

    std::string OracleChecksum(const std::string& name)
    {
        std::string out = RunTool("/usr/bin/python3 " + seal_ + " check " + folder_.Path(name));
        // Cuts the printed line break off, so that the result can be appended directly to
        // "Checksum=" in an expected line.
        return out.substr(0, out.find('\n'));
    }

    // An image file holding the option lines and an empty memory.
    std::string WithOptions(const std::string& name, const std::vector<std::string>& options)
    {
        std::vector<std::string> lines = {"[Header]", "Type=Quillon Image File", "Version=1", "", "[FlashData0]",
                                          "S9030000FC", "", "[FlashOptions]"};
        lines.insert(lines.end(), options.begin(), options.end());
        return Sealed(name, lines);
    }

    TempFolder folder_;
    std::string seal_;
};

TEST_F(ImageFileTest, EmptyImageWritesTheBareSections)
{
    HexBuffer image;
    ASSERT_EQ(image.SaveFile(folder_.Path("e.qvi"), filekind::IMAGE, 0), 0u) << GetResultInternalMessage();
    const std::string text = folder_.Read("e.qvi");
    // The S0 record carries the text "Created by QVL": 14 characters, 2 address bytes and the
    // checksum make the count 0x11. Protection is written even though no option was set.
    const std::string expected = Lines({"[Header]", "Type=Quillon Image File", "Version=1", "", "[FlashData0]",
                                        "S0110000437265617465642062792051564C28", "S70500000000FA", "", "[FlashOptions]",
                                        "Protection=", "", "[Lockbit]", "Count=0", "", "[OTP]", "Count=0", "",
                                        "[Checksum]", "Checksum=" + OracleChecksum("e.qvi")});
    EXPECT_EQ(text, expected);

    HexBuffer back;
    ASSERT_EQ(back.LoadFile(folder_.Path("e.qvi"), 0), 0u) << GetResultInternalMessage();
    // The empty "Protection=" line counts as an option on the way back, so the reloaded image has
    // option 32 although the saved one never set it.
    EXPECT_EQ(back.GetAvailableOptionType(), std::vector<u32>{32});
    // Starts at 1 so that the 0 expected below must come from GetOption.
    u32 protection = 1;
    EXPECT_EQ(back.GetOption(32, protection), 0u);
    EXPECT_EQ(protection, 0u);
}

TEST_F(ImageFileTest, FullImageRoundTrips)
{
    HexBuffer image;
    const std::vector<u8> data = Pattern(40, 3);
    ASSERT_EQ(image.SetData(0x1000, 40, data.data(), 0), 0u);
    // These 16 bytes end exactly at 2^32, which tests the top of the address space in saving,
    // loading and comparing.
    ASSERT_EQ(image.SetData(0xFFFFFFF0, 16, data.data(), 0), 0u);
    ASSERT_EQ(image.SetOption(32, 0x10000001u), 0u);
    ASSERT_EQ(image.SetOption(17, 3u), 0u);
    // Words two and five are distances from the word before them, while the file holds absolute
    // boundaries: 0x8000 + 0x400 becomes CFS2=33792 and 0x2000 + 0x100 becomes SRS2=8448. Loading
    // has to subtract again.
    ASSERT_EQ(image.SetOption(113, std::vector<u32>{0x8000, 0x400, 0x4000, 0x2000, 0x100}), 0u);
    ASSERT_EQ(image.SetOption(112, 1u), 0u);
    ASSERT_EQ(image.SetOption(848, std::vector<u8>{0x01}), 0u);
    // Written as the byte count followed by Base64, hence "5,AQIDBAU=" in the expected lines. The
    // count is checked against the decoded data on loading.
    ASSERT_EQ(image.SetOption(130, std::vector<u8>{1, 2, 3, 4, 5}), 0u);
    // The words are pairs of first and last address, both inclusive, so four words give the two
    // [Lockbit] ranges expected below.
    ASSERT_EQ(image.SetOption(80, std::vector<u32>{0x1000, 0x1FFF, 0x3000, 0x3FFF}), 0u);
    ASSERT_EQ(image.SetOption(48, std::vector<u8>{0x0A, 0xFF}), 0u);
    const u8 first[4] = {1, 2, 3, 4};
    const u8 second[4] = {5, 6, 7, 8};
    ASSERT_EQ(image.SetSecureLoaderPassword(4, first, second), 0u);
    ASSERT_EQ(image.SaveFile(folder_.Path("f.qvi"), filekind::IMAGE, 0), 0u) << GetResultInternalMessage();

    const std::string text = folder_.Read("f.qvi");
    for (const char* line : {"\r\nProtection=E,SPD\r\n", "\r\nAccessWindowFlags=INV,PR\r\n", "\r\nState=CM\r\n",
                             "\r\nCFS1=32768\r\nCFS2=33792\r\nDFS1=16384\r\nSRS1=8192\r\nSRS2=8448\r\n",
                             "\r\nOemRootPublicKeyType0=01\r\n", "\r\nSECKEY=5,AQIDBAU=\r\n", "\r\nID=0AFF\r\n",
                             "\r\n[Lockbit]\r\nCount=2\r\nRange0=0x00001000,0x00001FFF\r\nRange1=0x00003000,0x00003FFF\r\n",
                             "\r\n[Options]\r\nKeyPassword=01020304\r\nMACPassword=05060708\r\n",
                             "\r\nS3150000100"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Without user keys the section is left out altogether, unlike [Lockbit] and [OTP], which are
    // written with Count=0 when empty.
    EXPECT_EQ(text.find("UserKeys"), std::string::npos);
    EXPECT_NE(text.find("Checksum=" + OracleChecksum("f.qvi")), std::string::npos);

    HexBuffer back;
    ASSERT_EQ(back.LoadFile(folder_.Path("f.qvi"), 0), 0u) << GetResultInternalMessage();
    u32 difference = 0;
    // The window runs from 0xF00 to 0x10FF and so takes in blank space on both sides of the 40
    // bytes at 0x1000. A record loaded at a shifted address would show up here.
    EXPECT_TRUE(back.CompareWithBlank(image, 0xF00, 0x200, difference)) << std::hex << difference;
    EXPECT_TRUE(back.CompareWithBlank(image, 0xFFFFFF00, 0x100, difference)) << std::hex << difference;
    // Two ranges over the whole address space mean that the load put nothing outside the two
    // blocks.
    EXPECT_EQ(back.GetDataRange(0, 0xFFFFFFFF).GetCount(), 2u);
    EXPECT_EQ(back.GetAvailableOptionType(), image.GetAvailableOptionType());
    for (u32 type : image.GetAvailableOptionType()) EXPECT_TRUE(back.CompareOption(image, type)) << type;
    u8 a[4] = {};
    u8 b[4] = {};
    EXPECT_EQ(back.GetSecureLoaderPassword(4, a, b), 0u);
    EXPECT_EQ(std::vector<u8>(a, a + 4), std::vector<u8>(first, first + 4));
    EXPECT_EQ(std::vector<u8>(b, b + 4), std::vector<u8>(second, second + 4));
}

// Loads values a saved file would not normally contain and pins the words they turn into. In the
// boundary case CFS2=50 lies below CFS1=100, so the distance becomes 0 instead of wrapping around,
// while SRS1=2 and SRS2=3 give 1. One bad word in a hex list drops the whole option without
// failing the load.
TEST_F(ImageFileTest, OptionValuesAsFilesHoldThem)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> extra;  // sections after [FlashOptions]
        u32 type;
        std::vector<u32> words;          // expected words, empty: option absent
    } cases[] = {
        {"names in any order", {"Protection=SPD, E"}, {}, 32, {0x10000001}},
        {"state name", {"State=CM"}, {}, 112, {1}},
        {"boundary below the one before", {"CFS1=100", "CFS2=50", "DFS1=1", "SRS1=2", "SRS2=3"}, {}, 113,
         {100, 0, 1, 2, 1}},
        {"adjacent ranges merge", {}, {"[Lockbit]", "Count=2", "Range0=0x1000,0x1FFF", "Range1=0x2000,0x2FFF"}, 80,
         {0x1000, 0x2FFF}},
        {"unreadable hex words stay absent", {"OPBT=0x10,zz"}, {}, 1, {}},
        {"a range given twice: the first counts", {},
         {"[Lockbit]", "Count=2", "Range1=0x3000,0x3FFF", "Range0=0x1000,0x1FFF", "Range1=zz"}, 80,
         {0x1000, 0x1FFF, 0x3000, 0x3FFF}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        // The blank line closes the option section before the extra sections, in the layout that
        // saved files have.
        options.push_back("");
        options.insert(options.end(), c.extra.begin(), c.extra.end());
        HexBuffer image;
        ASSERT_EQ(image.LoadFile(WithOptions("o.qvi", options), 0), 0u) << c.what << " " << GetResultInternalMessage();
        EXPECT_EQ(image.GetOptionDataUIntArray(c.type), c.words) << c.what;
    }

    HexBuffer image;
    ASSERT_EQ(image.LoadFile(WithOptions("b.qvi", {"BTBLS=0102", "OemRootPublicKeyType0=01"}), 0), 0u);
    EXPECT_EQ(image.GetOptionSize(576), 2u);
    u8 one = 0;
    // The stored value has two bytes, and a buffer of another size is refused rather than filled
    // with a part of it.
    EXPECT_EQ(image.GetOption(576, 1, &one), qvlerr::INVALID_SIZE);
    EXPECT_EQ(image.GetOptionData(848), std::vector<u8>{0x01});
}

TEST_F(ImageFileTest, DamagedSectionsAreRefusedWithTheirLine)
{
    const std::vector<std::string> head = {"[Header]", "Type=Quillon Image File", "Version=1", "", "[FlashData0]",
                                           "S9030000FC", "", "[FlashOptions]"};
    // The cases mark the strict side of the parser: names and states must match in case and
    // without trailing blanks, and a stated count must agree with what follows. The huge [OTP]
    // count has no ranges behind it and must end in a refusal. A repeated range is judged by its
    // first entry, so a good second one does not rescue a bad first.
    struct Case {
        const char* what;
        std::vector<std::string> rest;
        u32 line;
    } cases[] = {
        {"unknown protection name", {"Protection=E,X"}, 8},
        {"state in small letters", {"State=cm"}, 8},
        {"state with a blank after it", {"State=CM "}, 8},
        {"only one partition key", {"CFS1=5"}, 8},
        {"bad flag name", {"CpuFlags=CPU9"}, 8},
        {"DLM key count differs", {"SECKEY=4,AQIDBAU="}, 8},
        {"range missing", {"", "[Lockbit]", "Count=2", "Range0=0x1000,0x1FFF"}, 10},
        {"forged range count", {"", "[OTP]", "Count=2000000000"}, 10},
        {"negative range count", {"", "[Lockbit]", "Count=-1"}, 10},
        {"range of three words", {"", "[Lockbit]", "Count=1", "Range0=1,2,3"}, 10},
        {"range given twice, the first bad", {"", "[OTP]", "Count=1", "Range0=zz", "Range0=0x1000,0x1FFF"}, 10},
        {"user key twice", {"", "[UserKeys]", "Count=2", "Key0=0x5,02,4,AQIDBA==", "Key1=5,02,4,AQIDBA=="}, 10},
        {"user key count differs", {"", "[UserKeys]", "Count=1", "Key0=0x5,02,3,AQIDBA=="}, 10},
        {"user key type of one digit", {"", "[UserKeys]", "Count=1", "Key0=0x5,2,4,AQIDBA=="}, 10},
        {"user key without data", {"", "[UserKeys]", "Count=1", "Key0="}, 10},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = head;
        lines.insert(lines.end(), c.rest.begin(), c.rest.end());
        HexBuffer image;
        // The file is sealed after the damage is put in, so its checksum is right and the refusal
        // comes from the section itself.
        EXPECT_EQ(image.LoadFile(Sealed("d.qvi", lines), 0), qvlerr::FILE_CORRUPTED) << c.what;
        EXPECT_EQ(GetResultInternalMessage(), "Line: " + std::to_string(c.line)) << c.what;
    }

    HexBuffer image;
    // Here the sections follow one another without blank lines, and the load still succeeds. A
    // negative count means no keys in [UserKeys], whereas the same in [Lockbit] refuses the file.
    ASSERT_EQ(image.LoadFile(Sealed("k.qvi", {"[Header]", "Type=Quillon Image File", "Version=1", "[FlashData0]",
                                              "S9030000FC", "[UserKeys]", "Count=-3", "[Options]",
                                              "KeyPassword=0102", "MACPassword=010203"}),
                             0),
              0u);
    EXPECT_TRUE(image.GetUserKeys().empty());
    // The passwords are taken as they stand; their pair is then refused.
    EXPECT_EQ(image.GetSecureLoaderPasswordSize(), 2u);
    u8 a[2], b[2];
    EXPECT_EQ(image.GetSecureLoaderPassword(2, a, b), qvlerr::INVALID_SIZE);
}

TEST_F(ImageFileTest, HeaderChecksumAndMemoryFailures)
{
    HexBuffer source;
    const std::vector<u8> data = Pattern(20, 9);
    ASSERT_EQ(source.SetData(0x100, 20, data.data(), 0), 0u);
    ASSERT_EQ(source.SaveFile(folder_.Path("s.qvi"), filekind::IMAGE, 0), 0u);
    std::string good = folder_.Read("s.qvi");
    // Number of the "Checksum=" line, one below its heading. The 20 data bytes take two S3
    // records, since a record holds 16.
    const u32 checksumLine = 21;  // Header 4, FlashData0 5 lines, FlashOptions 3, Lockbit 3, OTP 3, [Checksum]

    // Both texts are altered without sealing them again, so the stored code no longer fits. The
    // version case reports the checksum line too, which shows that the checksum is tested before
    // the version is looked at.
    struct Case {
        const char* what;
        std::string text;
        u32 code;
        std::string detail;
    } cases[] = {
        {"one character changed", [&] {
             std::string t = good;
             t[t.find("Protection=")] = 'p';
             return t;
         }(), qvlerr::FILE_CORRUPTED, "Line: " + std::to_string(checksumLine)},
        {"version 2", [&] {
             std::string t = good;
             t.replace(t.find("Version=1"), 9, "Version=2");
             return t;
         }(), qvlerr::FILE_CORRUPTED, "Line: " + std::to_string(checksumLine)},
    };
    for (const Case& c : cases) {
        HexBuffer image;
        EXPECT_EQ(image.LoadFile(folder_.Write("c.qvi", c.text), 0), c.code) << c.what;
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.what;
        // A refused file must leave no data behind, so the checksum has to be settled before the
        // buffer keeps anything.
        EXPECT_TRUE(image.IsBlank(0, 0xFFFFFFFF)) << c.what;
    }

    // Only a single number is a code to test: a file without one loads.
    const std::string body = good.substr(0, good.find("[Checksum]"));
    // Three ways to have no single number: no trailer, an empty value and a list of two. In each
    // case the load goes ahead and the data must arrive intact.
    const std::string untested[] = {body, body + "[Checksum]\r\nChecksum=\r\n",
                                    body + "[Checksum]\r\nChecksum=0x1,0x2\r\n"};
    for (const std::string& text : untested) {
        HexBuffer image;
        EXPECT_EQ(image.LoadFile(folder_.Write("u.qvi", text), 0), 0u) << text.substr(body.size());
        u32 at = 0;
        EXPECT_TRUE(image.CompareWithBlank(data.data(), 0x100, 20, at)) << text.substr(body.size());
    }

    // A correct trailer over a version other than 1 names the version line.
    std::string v2 = good.substr(0, good.find("[Checksum]"));
    v2.replace(v2.find("Version=1"), 9, "Version=2");
    HexBuffer image;
    // The whole body is passed as one entry. Its last CR LF is cut off because Lines puts one
    // back, which keeps the text as it was saved.
    EXPECT_EQ(image.LoadFile(Sealed("v2.qvi", {v2.substr(0, v2.size() - 2)}), 0), qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 3");

    ASSERT_EQ(image.LoadFile(folder_.Path("s.qvi"), 0), 0u);
    // The first load filled 0x100 to 0x113, so loading the same file again collides at its first
    // byte. The overwrite flag lifts that refusal, but the call with an offset of 0x10 fails even
    // with the flag.
    EXPECT_EQ(image.LoadFile(folder_.Path("s.qvi"), 0), qvlerr::DATA_EXISTS);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000100");
    EXPECT_EQ(image.LoadFile(folder_.Path("s.qvi"), HEX_FLAG_OVERWRITE), 0u);
    EXPECT_EQ(image.LoadFile(folder_.Path("s.qvi"), 0x10, HEX_FLAG_OVERWRITE), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "This file cannot use the offset feature");
}

TEST_F(ImageFileTest, OptionDataTheFileCannotHoldIsRefusedBeforeTheFileExists)
{
    HexBuffer image;
    // An option value is written as names, so a bit without a name cannot be expressed in the
    // file. The check has to run before the file is created, or a failed save would leave a
    // partial file behind.
    ASSERT_EQ(image.SetOption(17, 0x100u), 0u);  // no named bit
    EXPECT_EQ(image.SaveFile(folder_.Path("x.qvi"), filekind::IMAGE, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_FALSE(File::Exists(folder_.Path("x.qvi").c_str()));
}

// Secure-factory content: the v1 layout with one record.
std::string FactoryFile()
{
    std::string f = "sfpr";
    // The lengths are given explicitly because these pieces contain zero bytes, at which a plain
    // string literal would end. The 8 in the second piece equals the size of the record after it:
    // 4 bytes of head and the 4 of "DATA".
    f += std::string("\x00\x01\x00\x00", 4) + std::string(260, '\x5A') + std::string("\x00\x00\x00\x08", 4);
    f += std::string("\x21\x00\x00\x01", 4) + "DATA";
    return f;
}

TEST_F(ImageFileTest, SecureFactoryDataTravelsInTheImageFile)
{
    const std::string factory = FactoryFile();
    HexBuffer image;
    ASSERT_EQ(image.LoadFile(folder_.Write("f.sfp", factory), 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(image.GetSecureFactoryVersion(), 0x00010000u);
    EXPECT_EQ(image.LoadFile(folder_.Path("f.sfp"), 0), qvlerr::DATA_EXISTS);
    EXPECT_EQ(GetResultInternalMessage(), "Secure factory programming data");
    ASSERT_EQ(image.SaveFile(folder_.Path("s.qvi"), filekind::IMAGE, 0), 0u);
    // "c2Zwcg" is Base64 for the leading "sfpr"; the last digit depends on the next byte as well,
    // which is 0 here.
    EXPECT_NE(folder_.Read("s.qvi").find("\r\n[FlashDataSecure]\r\nc2Zwcg"), std::string::npos);
    // Secure content takes the place of the plain memory section, and CheckFileType then reports a
    // kind of its own for the file.
    EXPECT_EQ(folder_.Read("s.qvi").find("FlashData0"), std::string::npos);
    u32 kind = 0;
    EXPECT_EQ(File::CheckFileType(folder_.Path("s.qvi"), kind), 0u);
    EXPECT_EQ(kind, filekind::IMAGE_SECURE);

    HexBuffer back;
    ASSERT_EQ(back.LoadFile(folder_.Path("s.qvi"), 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(std::string(back.GetSecureFactoryData().begin(), back.GetSecureFactoryData().end()), factory);
    EXPECT_EQ(back.LoadFile(folder_.Path("s.qvi"), 0), qvlerr::DATA_EXISTS);

    HexBuffer broken;
    EXPECT_EQ(broken.LoadFile(Sealed("b.qvi", {"[Header]", "Type=Quillon Image File", "Version=1",
                                               "[FlashDataSecure]", "c2Zwcg==", "*"}),
                              0),
              qvlerr::FILE_CORRUPTED);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 6");
}

TEST_F(ImageFileTest, EncryptedImageFileRoundTrips)
{
    HexBuffer image;
    const std::vector<u8> data = Pattern(300, 5);
    ASSERT_EQ(image.SetData(0x2000, 300, data.data(), 0), 0u);
    ASSERT_EQ(image.SetOption(32, 0x1u), 0u);
    // The password belongs to the buffer and must be set before an encrypted save or load. A
    // different one, even if just in letter case, gives INVALID_PASSWORD.
    ASSERT_EQ(image.SetCryptoPassword("pw", 0), 0u);
    ASSERT_EQ(image.SaveFile(folder_.Path("e.qve"), filekind::IMAGE, HEX_FLAG_ENCRYPTED), 0u)
        << GetResultInternalMessage();
    EXPECT_EQ(folder_.Names().size(), 2u);  // seal.py and the archive: no plain file
    u32 kind = 0;
    EXPECT_EQ(File::CheckFileType(folder_.Path("e.qve"), kind), 0u);
    EXPECT_EQ(kind, filekind::ENCRYPTED_IMAGE);

    // Refusals leave the folder as it was.
    EXPECT_EQ(image.SaveFile(folder_.Path("e.qve"), filekind::IMAGE, HEX_FLAG_ENCRYPTED), qvlerr::FILE_SAVE);
    EXPECT_EQ(image.SaveFile(folder_.Path("k5.qve"), 5, HEX_FLAG_ENCRYPTED), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(folder_.Names().size(), 2u);
    EXPECT_EQ(image.SaveFile(folder_.Path("e.qve"), filekind::IMAGE, HEX_FLAG_ENCRYPTED | HEX_FLAG_OVERWRITE), 0u);

    HexBuffer wrong;
    ASSERT_EQ(wrong.SetCryptoPassword("PW", 0), 0u);
    EXPECT_EQ(wrong.LoadFile(folder_.Path("e.qve"), 0), qvlerr::INVALID_PASSWORD);
    // The erase mark on the memory is set even though the load failed.
    EXPECT_TRUE(wrong.GetMemory().GetEraseOnRelease());

    HexBuffer back;
    ASSERT_EQ(back.SetCryptoPassword("pw", 0), 0u);
    ASSERT_EQ(back.LoadFile(folder_.Path("e.qve"), 0), 0u) << GetResultInternalMessage();
    u32 difference = 0;
    // The window from 0x1F00 to 0x22FF surrounds the 300 bytes at 0x2000, so blank cells before
    // and after them are compared as well.
    EXPECT_TRUE(back.CompareWithBlank(image, 0x1F00, 0x400, difference));
    EXPECT_EQ(back.GetDataRange(0, 0xFFFFFFFF).GetCount(), 1u);
    EXPECT_EQ(back.GetOptionDataFlag(32), 1u);
    EXPECT_TRUE(back.GetMemory().GetEraseOnRelease());
}

}  // namespace
