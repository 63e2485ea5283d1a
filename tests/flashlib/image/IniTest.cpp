/*
 * Checks ini text parsing and ini text output, each alone and against the other. The reader tests
 * wrap a text in an Ini, ask for keys, sections or typed values, and compare the outcome and the
 * line the reader last reported. Several repeat the same questions in different orders, because
 * one reader serves many lookups and no answer may depend on earlier ones. The writer tests run a
 * callback on an IniWriter, read the closed file back, and compare it with fixed text, with codes
 * worked out by Python, or with what a reader makes of it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/Crypto.h"
#include "image/FileWriter.h"
#include "image/IniReader.h"
#include "image/IniWriter.h"
#include "image/TextWriter.h"

namespace {

// A reader over its own copy of the text.
class Ini {
public:
    // The reader is built from a pointer into text_, so text_ must stay declared above reader_:
    // members are initialised in declaration order, and the other way round the string would not
    // exist yet. The size is passed separately, so a zero byte inside the text does not cut it
    // short.
    explicit Ini(std::string text) : text_(std::move(text)), reader_(TextReader(text_.data(), static_cast<u32>(text_.size()))) {}
    IniReader* operator->() { return &reader_; }
    IniReader& operator*() { return reader_; }

private:
    std::string text_;
    IniReader reader_;
};

// The sum runs over the counted lines without their line ends, here "[A]K=1", and stops before the
// [Checksum] header. A writer test compares its output with this constant byte for byte, so the
// CRLF ends matter there.
const char kSigned[] = "[A]\r\nK=1\r\n[Checksum]\r\nChecksum=0x1FC74066\r\n";

TEST(IniReaderTest, ChecksumCoversEveryCountedLine)
{
    struct Case {
        std::string text;
        bool passes;
        u32 line;
    };
    for (const Case& c : {
             Case{kSigned, true, 4},
             Case{";c\n[A]\n;c\nK=1\n;c\n[Checksum]\nChecksum=0x1FC74066\n", true, 7},  // comments do not count
             Case{"[A]\nK=1 \n[Checksum]\nChecksum=0x1FC74066\n", false, 4},
             Case{"[A]\rK=1\r\r[Checksum]\rChecksum=0x1fc74066", true, 5},  // empty lines add nothing
             Case{"[A]\nK=1\n[Checksum]\nChecksum=0x1FC74067\n", false, 4},
             Case{"[A]\nK=1\n[Checksum]\nChecksum=0x1,0x2\n", true, 4},  // no single code: passes
             Case{"[A]\nK=1\n[Checksum]\nChecksum=\n", true, 4},
             Case{"[A]\nK=1\n[Checksum]\nChecksum=zz\n", true, 4},
             Case{"[A]\nK=1\n", true, 0},  // no checksum section
             Case{"[A]\nK=1\n[Checksum]\nOther=1\n", true, 3},
             Case{"[A]\nK=1\n[checksum]\nChecksum=0x1FC74066\n", true, 0},  // lower case: an ordinary section
             Case{"X=0\n[A]\nK=1\n[Checksum]\nChecksum=0x1FC74066\n", false, 5},  // lines before any header count
             Case{"[A]\nK=1\n[Checksum] \nChecksum=0x1FC74066\n", true, 0},  // blank after "]": no header
         }) {
        SCOPED_TRACE(c.text);
        Ini ini(c.text);
        // No case expects 99, so an expected 0 proves that the call wrote the value.
        u32 line = 99;
        EXPECT_EQ(ini->CompareChecksum(&line), c.passes);
        EXPECT_EQ(line, c.line);
    }
    Ini ini(kSigned);
    EXPECT_TRUE(ini->CompareChecksum(nullptr));
}

// GetLastLine tells three outcomes apart: a found key gives its own line, a key missing from an
// existing section gives the header's line, and a missing section gives 0. Names are compared
// exactly, with case and blanks, so "S1" and "S1 " are two sections.
TEST(IniReaderTest, KeysAreFoundOnlyInTheirSectionByExactName)
{
    Ini ini("top=0\n[S1]\nK =1\nK=a=b\nK=second\n;K=comment\nnoequals\n[S2]\nJ=2\n[S1 ]\nJ=3\n[S3]\n");
    std::string value;
    EXPECT_TRUE(ini->ReadKey("S1", "K", "d", value));
    EXPECT_EQ(value, "a=b");  // first match; "K " is another key
    EXPECT_EQ(ini->GetLastLine(), 4u);
    EXPECT_FALSE(ini->ReadKey("S1", "J", "d", value));
    EXPECT_EQ(value, "d");
    EXPECT_EQ(ini->GetLastLine(), 2u);
    EXPECT_TRUE(ini->ReadKey("S1 ", "J", "", value));
    EXPECT_EQ(value, "3");
    EXPECT_FALSE(ini->ReadKey("S1", ";K", "", value));
    EXPECT_FALSE(ini->ReadKey("s2", "J", "", value));
    EXPECT_EQ(ini->GetLastLine(), 0u);
    EXPECT_TRUE(ini->ReadKey("S2", "J", "", value));
    EXPECT_FALSE(ini->ReadKey("S3", "J", "", value));
    EXPECT_EQ(ini->GetLastLine(), 12u);
    EXPECT_TRUE(ini->HasSection("S3"));
    EXPECT_EQ(ini->GetSectionLineNumber("S2"), 8u);
    EXPECT_EQ(ini->GetSectionLineNumber("none"), 0u);
    EXPECT_EQ(ini->GetSectionText("none").GetSize(), 0u);
}

TEST(IniReaderTest, SectionsMayBeQueriedInAnyOrder)
{
    // Later sections first, then a missing one (a full pass), then earlier
    // ones again: each lookup must find its own section's lines.
    Ini ini("[A]\nk=a\n[B]\nk=b\n[C]\nk=c\n[Checksum]\nChecksum=0x0\n");
    std::string v;
    for (const char* s : {"C", "A", "missing", "B", "C", "A"}) {
        bool found = ini->ReadKey(s, "k", "", v);
        EXPECT_EQ(found, std::string(s) != "missing") << s;
        if (found) {
            EXPECT_EQ(v, std::string(1, static_cast<char>(s[0] - 'A' + 'a')));
        }
    }
    u32 line = 0;
    EXPECT_TRUE(ini->GetKeyLine("B", "k", line));
    EXPECT_EQ(line, 4u);
    EXPECT_FALSE(ini->GetKeyLine("C", "x", line));
    EXPECT_EQ(line, 5u);
}

TEST(IniReaderTest, ARepeatedSectionAnswersWithItsLastOccurrenceWhateverWasAskedBefore)
{
    // The same question must get the same answer on a fresh reader, after a
    // full index and after a lookup of another section.
    const std::string text = "[A]\nk=1\nk=2\n[B]\nj=b\n[A]\nk=3\n[C]\nk=c\n";
    const std::vector<std::function<void(IniReader&)>> before = {
        [](IniReader&) {},
        [](IniReader& r) { r.CreateIndex(); },
        [](IniReader& r) { r.HasSection("B"); },
        [](IniReader& r) { r.HasSection("A"); },
        [](IniReader& r) { r.HasSection("missing"); },
    };
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        Ini ini(text);
        before[i](*ini);
        std::string v;
        EXPECT_TRUE(ini->ReadKey("A", "k", "", v));
        EXPECT_EQ(v, "3");
        EXPECT_EQ(ini->GetLastLine(), 7u);
        EXPECT_EQ(ini->GetSectionLineNumber("A"), 6u);
        // The section text starts after the header and ends before [C]: the four bytes of "k=3\n",
        // line end included.
        EXPECT_EQ(ini->GetSectionText("A").GetSize(), 4u);
    }
}

TEST(IniReaderTest, EveryKeyGivesItsFirstLineWhateverWasAskedBefore)
{
    // Duplicates, a comment, a line without "=" and a second section; every
    // question must get the same answer in any order, also after a lookup of
    // a missing key has read the whole section.
    const std::string text = "[A]\nk1=a\nk2=b\nk1=c\n;k3=x\nk3=d\nk2=e\nnoequals\nk4=f=g\n[B]\nk1=z\n";
    struct Query {
        const char* section;
        const char* key;
        bool found;
        const char* value;
        u32 line;
    };
    const std::vector<Query> queries = {
        {"A", "k1", true, "a", 2},   {"A", "k2", true, "b", 3},       {"A", "k3", true, "d", 6},
        {"A", "k4", true, "f=g", 9}, {"A", "k5", false, "-", 1},      {"A", ";k3", false, "-", 1},
        {"B", "k1", true, "z", 11},  {"B", "k2", false, "-", 10},     {"C", "k1", false, "-", 0},
    };
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 0, 4, 1, 3, 7, 6, 5, 8}, {4, 3, 3, 0, 0, 1}};
    for (const auto& order : orders) {
        Ini ini(text);
        for (size_t i : order) {
            const Query& q = queries[i];
            SCOPED_TRACE(testing::Message() << q.section << "/" << q.key << " as query " << i);
            std::string value;
            EXPECT_EQ(ini->ReadKey(q.section, q.key, "-", value), q.found);
            EXPECT_EQ(value, q.value);
            EXPECT_EQ(ini->GetLastLine(), q.line);
        }
    }
}

TEST(IniReaderTest, ManyKeysAskedInAnyOrderAnswerAsAScanFromTheTop)
{
    // Enough key lines for the index to grow several times, with every kind
    // of line end, repeated keys, comments, lines without "=", an empty key,
    // a key that begins with a zero byte and keys that extend others: each
    // answer is the first line a scan from the top finds, whatever was asked
    // before.
    struct Expected {
        std::string value;
        u32 line;
    };
    std::string text = "[Header]\r\nVersion=1\r\n[S]\r\n";
    std::map<std::string, Expected> first;
    std::vector<std::string> keys;  // in the order of their first lines
    const char* const ends[] = {"\r\n", "\r", "\n"};
    // Three lines come before the loop, so turn i writes line i + 4. The content is never empty
    // and never starts with a line feed, so a lone "\r" cannot join the next turn's first byte
    // into one "\r\n" and shift the count.
    for (u32 i = 0, line = 4; i < 300; ++i, ++line) {
        const std::string n = std::to_string(i);
        std::string content;
        if (i % 13 == 5) {
            content = ";k" + n + "=comment";
        } else if (i % 17 == 3) {
            content = "no equals " + n;
        } else {
            std::string key = "k" + std::to_string(i % 200) + (i % 50 == 7 ? "x" : "");
            if (i == 100) key = "";
            // The explicit length keeps the leading zero byte; from the bare literal the key would
            // be empty, like that of turn 100.
            if (i == 150) key = std::string("\0z", 2);
            const std::string value = "v" + n + (i % 20 == 0 ? "=more" : "");
            content = key + "=" + value;
            if (first.emplace(key, Expected{value, line}).second) keys.push_back(key);
        }
        text += content + ends[i % 3];
    }
    text += "[T]\nk1=t\n";
    // Near misses: k250 lies beyond the largest number, 199; "k1 " and "k" are longer and shorter
    // than a real key; ";k5" starts a comment line; "z" is what follows the zero byte in a real
    // key.
    const std::vector<std::string> missing = {"k250", "k1 ", "k", ";k5", "z"};

    std::vector<std::vector<std::string>> orders(4);
    orders[0] = keys;
    orders[1].assign(keys.rbegin(), keys.rend());
    for (size_t i = 0; i < keys.size(); ++i) orders[2].push_back(keys[i * 7 % keys.size()]);
    orders[3] = missing;
    orders[3].insert(orders[3].end(), keys.begin(), keys.end());
    for (const std::string& m : missing) orders[2].insert(orders[2].begin() + 40, m);
    for (size_t o = 0; o < orders.size(); ++o) {
        Ini ini(text);
        for (const std::string& key : orders[o]) {
            SCOPED_TRACE(testing::Message() << "order " << o << ", key " << key);
            const auto it = first.find(key);
            std::string value;
            ASSERT_EQ(ini->ReadKey("S", key, "-", value), it != first.end());
            EXPECT_EQ(value, it != first.end() ? it->second.value : "-");
            EXPECT_EQ(ini->GetLastLine(), it != first.end() ? it->second.line : 3u);
        }
    }
}

// A scalar read of a list takes the first item, yet h3 fails because its second item is bad. A
// failed scalar gets the default, and the failed lists checked here end up empty. An empty value
// fails for bool, int and hex lists but succeeds, with an empty result, for bytes and strings.
TEST(IniReaderTest, TypedValues)
{
    Ini ini(
        "[T]\nb1=true\nb2= TRUE , FALSE \nb3=\ni1=12abc\ni2=abc\ni3= 1, -2 ,3\ni4=\ni5=1,x\n"
        "h1=1FC74066\nh2=0x10,0x20\nh3=0x10,zz\nh4=\n"
        "y1=0A ff\ny2= 0AFF \ny3=\ny4=ABC\ny5=0G\n"
        "s1=\ns2=,a,\n");
    bool b = true;
    std::vector<bool> bools;
    EXPECT_FALSE(ini->ReadKeyBool("T", "b1", true, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ini->ReadKeyBool("T", "b2", bools));
    EXPECT_EQ(bools, (std::vector<bool>{true, false}));
    EXPECT_TRUE(ini->ReadKeyBool("T", "b2", false, b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(ini->ReadKeyBool("T", "b3", bools));
    EXPECT_TRUE(bools.empty());
    EXPECT_FALSE(ini->ReadKeyBool("T", "missing", false, b));
    EXPECT_FALSE(b);

    int i = 0;
    std::vector<int> ints;
    EXPECT_TRUE(ini->ReadKeyInt("T", "i1", 7, i));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(ini->ReadKeyInt("T", "i2", 7, i));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(ini->ReadKeyInt("T", "i3", ints));
    EXPECT_EQ(ints, (std::vector<int>{1, -2, 3}));
    EXPECT_FALSE(ini->ReadKeyInt("T", "i4", ints));
    EXPECT_FALSE(ini->ReadKeyInt("T", "i5", ints));
    EXPECT_TRUE(ints.empty());

    u32 h = 0;
    std::vector<u32> hexes;
    EXPECT_TRUE(ini->ReadKeyHex("T", "h1", 0, h));
    EXPECT_EQ(h, 0x1FC74066u);
    EXPECT_TRUE(ini->ReadKeyHex("T", "h2", 0, h));
    EXPECT_EQ(h, 0x10u);
    EXPECT_FALSE(ini->ReadKeyHex("T", "h3", 5, h));
    EXPECT_EQ(h, 5u);
    EXPECT_FALSE(ini->ReadKeyHex("T", "h4", hexes));

    std::vector<u8> bytes{1};
    EXPECT_FALSE(ini->ReadKeyByte("T", "y1", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(ini->ReadKeyByte("T", "y2", bytes));
    EXPECT_EQ(bytes, (std::vector<u8>{0x0A, 0xFF}));
    EXPECT_TRUE(ini->ReadKeyByte("T", "y3", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ini->ReadKeyByte("T", "y4", bytes));
    EXPECT_FALSE(ini->ReadKeyByte("T", "y5", bytes));

    std::vector<std::string> strings{"x"};
    EXPECT_TRUE(ini->ReadKey("T", "s1", strings));
    EXPECT_TRUE(strings.empty());
    EXPECT_TRUE(ini->ReadKey("T", "s2", strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"", "a", ""}));
}

class IniWriterTest : public ::testing::Test {
protected:
    // Runs body on a writer over a new out.ini and returns the file's bytes. Exceptions are on, so
    // a failed write throws instead of passing a short text to the comparison, and the file is
    // closed before it is read, so the text is complete.
    std::string Written(const std::function<void(IniWriter&)>& body)
    {
        FileWriter file;
        file.EnableException(true);
        file.Create(dir.Path("out.ini"), true);
        TextWriter text(file);
        IniWriter ini(text);
        body(ini);
        file.Close();
        return dir.Read("out.ini");
    }

    TempFolder dir;
};

TEST_F(IniWriterTest, ValuesAndTheClosingChecksum)
{
    std::string text = Written([](IniWriter& w) {
        w.WriteSection("A");
        w.WriteKey("K", "1", false);
        w.OutputChecksum();
    });
    EXPECT_EQ(text, kSigned);

    text = Written([](IniWriter& w) {
        w.WriteKeyByte("y", {0x0A, 0xFF});
        w.WriteKeyByte("e", {});
        w.WriteKey("skip", "", true);
        w.WriteKey("keep", "", false);
        // A comma goes in only once some text stands before it: the leading empty item leaves no
        // trace, the middle one does, and the result is "a,,b".
        w.WriteKey("list", std::vector<std::string>{"", "a", "", "b"});
        w.WriteKeyInt("i", std::vector<int>{-1, 2});
        w.WriteKeyBool("b", std::vector<bool>{true, false});
        w.WriteKeyHex("h", std::vector<u32>{0xABC, 0});
        w.WriteKeyInt("n", -5);
        w.WriteKeyBool("t", false);
        w.WriteKeyHex("x", 0x1F);
        w.EnableBlankOutput(false);
        w.WriteKeyByte("gone", {});
        w.WriteKeyHex("gone", std::vector<u32>{});
        w.WriteKey("kept", std::vector<std::string>{""});
    });
    EXPECT_EQ(text,
              "y=0AFF\r\ne=\r\nkeep=\r\nlist=a,,b\r\ni=-1,2\r\nb=TRUE,FALSE\r\nh=0x00000ABC,0x00000000\r\n"
              "n=-5\r\nt=FALSE\r\nx=0x0000001F\r\nkept=\r\n");
}

TEST_F(IniWriterTest, Base64BlocksRoundTrip)
{
    // A full line holds 57 bytes as 76 characters, so 58 is the smallest size that needs a second
    // line: one byte is left over, written as two characters and "==".
    std::vector<u8> data(58);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 37 + 5);
    std::string text = Written([&](IniWriter& w) {
        w.WriteSection("Block");
        w.WriteBase64Lines(std::vector<u8>(data.begin(), data.begin() + 57));
        w.WriteBase64Lines({});
        w.WriteBase64Lines(data);
        w.WriteSection("Keys");
        w.WriteKeyBase64("k", {0xFF});
        w.WriteKeyBase64("empty", {});
    });
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].size(), 76u);
    EXPECT_EQ(lines[2], lines[1]);
    EXPECT_EQ(lines[3].size(), 4u);
    EXPECT_EQ(lines[3].substr(2), "==");
    EXPECT_EQ(lines[5], "k=/w==");
    EXPECT_EQ(lines[6], "empty=");

    Ini ini(text);
    std::vector<u8> back;
    EXPECT_TRUE(ini->GetSectionBase64Lines("Block", back));
    std::vector<u8> expected(data.begin(), data.begin() + 57);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(ini->GetLastLine(), 5u);
    EXPECT_TRUE(ini->ReadKeyBase64("Keys", "k", back));
    EXPECT_EQ(back, std::vector<u8>{0xFF});
    EXPECT_TRUE(ini->ReadKeyBase64("Keys", "empty", back));
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(ini->GetSectionBase64Lines("Missing", back));
    EXPECT_TRUE(back.empty());

    Ini bad("[B]\nYWJj\n;comment\n\nYW*j\nYWJj\n[K]\nk= YW*j \n");
    back = {1, 2};
    EXPECT_FALSE(bad->GetSectionBase64Lines("B", back));
    EXPECT_EQ(bad->GetLastLine(), 5u);
    EXPECT_EQ(back, (std::vector<u8>{'a', 'b', 'c'}));
    EXPECT_FALSE(bad->ReadKeyBase64("K", "k", back));
}

TEST_F(IniWriterTest, WhatTheWriterSignsTheReaderAccepts)
{
    std::string text = Written([](IniWriter& w) {
        w.WriteLine("before any section");
        w.WriteSection("Header");
        w.WriteKey("Type", "Quillon Image File", false);
        w.StartChecksum();  // restarts: only what follows is covered
        w.WriteSection("Data");
        for (int i = 0; i < 50; ++i) w.WriteKeyHex("V" + std::to_string(i), static_cast<u32>(i * 0x01010101));
        w.OutputChecksum();
    });
    std::string covered = text.substr(text.find("[Data]"));
    covered = covered.substr(0, covered.find("[Checksum]"));
    std::string joined;
    for (char c : covered)
        if (c != '\r' && c != '\n') joined += c;
    // The text goes to the shell in single quotes, which works because the covered lines contain
    // none. The tool prints "0x", eight digits and a newline, which substr(0, 10) cuts off.
    std::string crc = RunTool("printf '%s' '" + joined +
                              "' | /usr/bin/python3 -c 'import sys; from crccheck.crc import Crc32Mpeg2; "
                              "print(\"0x%08X\" % Crc32Mpeg2.calc(sys.stdin.buffer.read()))'");
    EXPECT_NE(text.find("Checksum=" + crc.substr(0, 10) + "\r\n"), std::string::npos) << crc;

    // The reader's pass covers the whole text, so the restarted writer's
    // code does not match; a writer that does not restart does.
    Ini whole(text);
    EXPECT_FALSE(whole->CompareChecksum(nullptr));
    std::string plain = Written([](IniWriter& w) {
        w.WriteLine("before any section");
        w.WriteSection("Data");
        w.WriteKeyHex("V", 1);
        w.OutputChecksum();
    });
    Ini ok(plain);
    EXPECT_TRUE(ok->CompareChecksum(nullptr));
}

TEST_F(IniWriterTest, TheMacCoversTheSameLinesOnBothSides)
{
    const std::string key = "mac key";
    auto mac = CreateMAC_HMACSHA256();
    mac->Begin(reinterpret_cast<const u8*>(key.data()), key.size());
    std::string text = Written([&](IniWriter& w) {
        w.StartHMAC(mac.get());
        w.WriteSection("File");
        w.WriteKey("Name", "a=b", false);
        w.WriteKey("Empty", "", false);
        w.OutputChecksum();
        // Written after OutputChecksum, so neither the sum nor the MAC includes this line. A MAC
        // could not cover the line that is to hold it.
        w.WriteKey("MAC", "after", false);
    });
    mac->End();
    std::vector<u8> written(mac->GetSize());
    mac->GetHash(written.data());

    std::string expected = RunTool(
        "/usr/bin/python3 -c 'import hmac, hashlib; "
        "print(hmac.new(b\"mac key\", b\"[File]Name=a=bEmpty=\", hashlib.sha256).hexdigest())'");
    EXPECT_EQ(ToHex(written), expected.substr(0, 64));

    auto check = CreateMAC_HMACSHA256();
    check->Begin(reinterpret_cast<const u8*>(key.data()), key.size());
    Ini ini(";comment\n" + text);
    // The MAC has to be begun and assigned before the pass that feeds it, which CreateIndex runs
    // over the whole text, and ended after it. The comment put in front is not counted, so the
    // result still equals the writer's.
    ini->AssignHMAC(check.get());
    ini->CreateIndex();
    check->End();
    std::vector<u8> read(check->GetSize());
    check->GetHash(read.data());
    EXPECT_EQ(read, written);
    EXPECT_TRUE(ini->CompareChecksum(nullptr));
}

TEST_F(IniWriterTest, WriteFailuresStopTheChecksum)
{
    FileWriter file(16);
    ASSERT_TRUE(file.Create(dir.Path("full.ini"), true));
    TextWriter text(file);
    IniWriter ini(text);
    {
        FileSizeLimit limit(8);
        // "[A]\r\n" is five bytes and stays under the limit of 8; the key line has 46 and does
        // not. Exceptions are still off, so the failure shows as false, and OutputChecksum then
        // fails too.
        EXPECT_TRUE(ini.WriteSection("A"));
        EXPECT_FALSE(ini.WriteKey("Key", std::string(40, 'v'), false));
        EXPECT_FALSE(ini.OutputChecksum());
        file.Close();
    }
    EXPECT_FALSE(file.GetLastError().empty());
    EXPECT_TRUE(dir.Names().empty());

    file.EnableException(true);
    ASSERT_TRUE(file.Create(dir.Path("full.ini"), true));
    // Set up only after Create, and destroyed before file, since locals go in reverse order.
    FileSizeLimit limit(8);
    EXPECT_THROW(ini.WriteKey("Key", std::string(40, 'v'), false), fileio_error);
}

}  // namespace
