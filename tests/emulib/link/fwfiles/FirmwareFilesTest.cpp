/*
 * Checks the readers for the files used in updates: the monitor-program loader, the stricter
 * firmware record parser, the folder check on file names and the bitstream header parser. Texts
 * are written out or built in the tests, changed in one place and parsed again, so that a row
 * shows the effect of a single change. The monitor loader hands its runs to a callback, while
 * ParseMotVeska leaves its result in the global list m_CSrecord_Veska, which has to be freed
 * between parses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/FirmwareUpdate.h"
#include "link/FpgaDownload.h"
#include "link/LineReader.h"
#include "link/MonpDownload.h"
#include "emulib/link/SRecordText.h"

namespace {

// The runs the monitor-program loader writes for a text, and its result:
// true for 0.
bool ParseMonitorProgram(std::string_view text, std::vector<MonitorRun>* runs)
{
    // Callers reuse one vector for several texts, so runs of an earlier parse must not remain in
    // it.
    runs->clear();
    LineReader in(text);
    return ReadMonitorProgram(in, [&](const MonitorRun& run) {
               runs->push_back(run);
               return 0u;
           }) == 0;
}

// A firmware file read for the Veska's monitor area.
MotParse ParseMotVeska(std::string_view text, const RunningFirmware& running)
{
    LineReader in(text);
    // The area is a start and a size: 0xFFF68000 plus 0x98000 is 0x100000000, so it reaches to the
    // last 32-bit address and its end no longer fits in 32 bits.
    return ParseMotVeska(in, running, EmuArea{0xFFF68000, 0x98000});
}

// srec_cat output for 0x1000..0x101F (0x5A) and 0x20000..0x2000F (0xA5).
const std::string kMonitor =
    "S00600004844521B\n"
    "S11310005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A3C\n"
    "S11310105A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A2C\n"
    "S214020000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A599\n"
    "S5030003F9\n";

TEST(MonitorProgramTest, RecordsGatherIntoRunsWhileTheyAdjoin)
{
    std::vector<MonitorRun> runs;
    ASSERT_TRUE(ParseMonitorProgram(kMonitor, &runs));
    // The record at 0x1000 ends where the one at 0x1010 begins, so both form one run of 32 bytes.
    // 0x20000 does not adjoin and opens a second run, although its record uses the longer S2
    // address form.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].address, 0x1000u);
    EXPECT_EQ(runs[0].data, std::vector<uint8_t>(32, 0x5A));
    EXPECT_EQ(runs[1].address, 0x20000u);
    EXPECT_EQ(runs[1].data, std::vector<uint8_t>(16, 0xA5));

    std::string crlf;
    for (char c : kMonitor) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    ASSERT_TRUE(ParseMonitorProgram(crlf, &runs)) << "CRLF lines";
    EXPECT_EQ(runs.size(), 2u);
}

TEST(MonitorProgramTest, RunsStopBelowTheirLimit)
{
    std::string text;
    // The loop writes 129 records of 16 bytes, 2064 bytes without a gap, so only the size limit
    // can split them.
    for (uint32_t a = 0; a < 2048 + 16; a += 16) {
        char line[64];
        // 0x13 is the byte count: two address bytes, 16 data bytes and the checksum. The data are
        // zero and add nothing to the sum. For address 0x0010 the sum is 0x23 and the checksum
        // 0xFF - 0x23 = 0xDC.
        uint32_t sum = 0x13 + (a >> 8) + (a & 0xFF);
        std::snprintf(line, sizeof line, "S113%04X%s%02X\n", a, std::string(32, '0').c_str(), 0xFF - (sum & 0xFF));
        text += line;
    }
    std::vector<MonitorRun> runs;
    ASSERT_TRUE(ParseMonitorProgram(text, &runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LT(runs[0].data.size(), 2048u);
    // The text starts at address 0, so the size of the first run is also the address where the
    // second must go on; any other value would mean lost or repeated bytes.
    EXPECT_EQ(runs[1].address, runs[0].data.size());
}

// A record is read by its byte count: its checksum is not checked and what
// follows it on the line is not read. A line that cannot hold what its count
// says, or digits that are none, refuse the file.
TEST(MonitorProgramTest, RecordsAreReadByTheirByteCount)
{
    // The count covers address, data and checksum. In the S107 row 7 - 2 - 1 leaves 4 data bytes,
    // and the digits beyond them are ignored. A count of 2 has no room left for the checksum after
    // the address.
    struct Case {
        const char* line;
        bool accepted;
        size_t bytes;
    } cases[] = {
        {"S11310005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A3D\n", true, 16},      // wrong checksum
        {"S11310005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A3C  \r\n", true, 16},  // trailing blanks
        {"S10710005A5A5A5A5A5A5A5A\n", true, 4},                         // more on the line than counted
        {"S11310005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5\n", false, 0},         // cut short
        {"S1131000Za5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A3C\n", false, 0},      // not a digit
        {"S1021000\n", false, 0},                                        // count below the address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<MonitorRun> runs;
        ASSERT_EQ(ParseMonitorProgram(c.line, &runs), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].address, 0x1000u);
            EXPECT_EQ(runs[0].data, std::vector<uint8_t>(c.bytes, 0x5A));
        }
    }
    std::vector<MonitorRun> runs;
    EXPECT_TRUE(ParseMonitorProgram("junk line\nS9030000FC\n", &runs)) << "other lines are skipped";
    EXPECT_TRUE(runs.empty());
}

// Parsed blocks live in a global list, not in the fixture. TearDown frees them so that no test
// starts with the blocks of another, and a test that parses more than once frees them itself in
// between.
class MotTest : public ::testing::Test {
protected:
    void TearDown() override { free_CSRecord_Veska(); }
    static size_t Blocks()
    {
        size_t n = 0;
        for (CSRecordBlock_Veska* b = m_CSrecord_Veska.head; b != nullptr; b = b->next) {
            ++n;
        }
        return n;
    }
    // The version record in the text matches 0x01020304. The next word, 0x00050002, holds target 5
    // and sub-code 2, while the running firmware has sub-code 1; this one difference makes the
    // file count as needed.
    RunningFirmware running{0xFFF88000, 0x01020304, 5, 1};
    // srec_cat: version and target-MCU words, then data at a gap.
    std::string text = "S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\n"
                       "S309FFF880000102030475\n"
                       "S309FFF880040005000274\n"
                       "S309FFF880107374616EB9\n"
                       "S9030000FC\n";
};

TEST_F(MotTest, VersionRecordsDecideWhetherTheFileIsNeeded)
{
    EXPECT_EQ(ParseMotVeska(text, running), MotParse::Ok) << "the sub-code differs";
    ASSERT_EQ(Blocks(), 2u) << "the data at 0xFFF88010 start a block of their own";
    EXPECT_EQ(m_CSrecord_Veska.head->address, 0xFFF88000u);
    EXPECT_EQ(m_CSrecord_Veska.head->length, 8u);
    free_CSRecord_Veska();
    // With the sub-code equal as well, nothing differs any more and the file is reported as up to
    // date.
    running.targetMcuSub = 2;
    EXPECT_EQ(ParseMotVeska(text, running), MotParse::UpToDate);
}

TEST_F(MotTest, FileMustBeWellFormedToTheEnd)
{
    // Each row replaces the first occurrence of one piece of the good text. The record count S5
    // fails the file here, whereas the monitor loader accepts a text that has one.
    struct Case {
        std::string from, to;
    } cases[] = {
        {"S9030000FC\n", "S9030000FC\nS9030000FC\n"},  // data after the termination
        {"S9030000FC\n", "S9030000FC"},                // no line end
        {"S9030000FC\n", ""},                          // no termination
        {"S9030000FC\n", "S5030003F9\nS9030000FC\n"},  // a record count
        {"S9030000FC\n", "S70500000000FA\n"},          // an S7 termination
        {"B9\n", "BA\n"},                              // checksum
    };
    // Results are matched to the cases by position, so a case that is added or moved needs the
    // same change here.
    const MotParse expected[] = {MotParse::Failed, MotParse::Failed, MotParse::Failed,
                                 MotParse::Failed, MotParse::Ok,     MotParse::Failed};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string changed = text;
        changed.replace(changed.find(cases[i].from), cases[i].from.size(), cases[i].to);
        EXPECT_EQ(ParseMotVeska(changed, running), expected[i]) << i;
        free_CSRecord_Veska();
    }
    std::string crlf = text;
    // After the insertion the line feed sits one place further on. Stepping by 2 passes it; a
    // smaller step would find the same line feed again and never end.
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) {
        crlf.insert(at, "\r");
    }
    EXPECT_EQ(ParseMotVeska(crlf, running), MotParse::Ok);
    EXPECT_EQ(ParseMotVeska("", running), MotParse::Failed);
}

// A version or target-MCU record gives its value in the first four bytes of
// each 16-byte piece: the last piece that holds four bytes counts.
TEST_F(MotTest, VersionRecordsTakeTheFirstFourBytesOfEachPiece)
{
    // The target now equals that of the file, so the version alone decides between Ok and
    // UpToDate.
    running.targetMcuSub = 2;
    const std::string v = "\x01\x02\x03\x04", other = "\x09\x09\x09\x09", pad(12, '\x5A');
    struct Case {
        const char* what;
        std::string data;
        MotParse parsed;
    };
    // In the 18-byte row the second piece holds only two bytes and does not count, so the first
    // piece decides: it is the running version and the file is up to date.
    const Case cases[] = {
        {"32 bytes, the second piece another version", v + pad + other + pad, MotParse::Ok},
        {"32 bytes, the second piece the running version", other + pad + v + pad, MotParse::UpToDate},
        {"20 bytes, the second piece the running version", other + pad + v, MotParse::UpToDate},
        {"18 bytes, the second piece too short", v + pad + "\x09\x09", MotParse::UpToDate},
    };
    for (const Case& c : cases) {
        std::string changed = text;
        // 23 characters are the whole version record with its line end, so the new record takes
        // its place without leaving part of the old one behind.
        changed.replace(changed.find("S309FFF880000102030475\n"), 23, SRecordText('3', 0xFFF88000, c.data));
        EXPECT_EQ(ParseMotVeska(changed, running), c.parsed) << c.what;
        free_CSRecord_Veska();
    }
}

TEST_F(MotTest, TheFirstLineIsSkippedUpTo127Characters)
{
    // The rest of the text begins with the line feed of the first line, so each replacement line
    // below is ended by it.
    const std::string records = text.substr(text.find('\n'));
    struct Case {
        std::string first;
        // "S0" and 125 digits are exactly 127 characters. A carriage return on top of them is not
        // counted, but one more digit fails the file.
        MotParse parsed;
    } cases[] = {
        {"S0" + std::string(125, '0'), MotParse::Ok},
        {"S0" + std::string(125, '0') + "\r", MotParse::Ok},
        {"S0" + std::string(126, '0'), MotParse::Failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseMotVeska(c.first + records, running), c.parsed) << c.first.size();
        free_CSRecord_Veska();
    }
}

// However often the file gives an address, the list holds it once, with the
// last bytes given; data outside the monitor area fail the file.
TEST_F(MotTest, EachAddressIsListedOnceAndOnlyInsideTheArea)
{
    std::string again = text;
    // The added records come after the originals and so win. The two bytes at 0xFFF88010 replace
    // the first two of the four stored there, and 0x7F replaces the first byte of the version;
    // neither adds a block.
    again.insert(again.find("S9"), SRecordText('3', 0xFFF88010, "\x11\x22") + SRecordText('3', 0xFFF88000, "\x7F"));
    ASSERT_EQ(ParseMotVeska(again, running), MotParse::Ok);
    ASSERT_EQ(Blocks(), 2u);
    EXPECT_EQ(m_CSrecord_Veska.head->length, 8u);
    EXPECT_EQ(m_CSrecord_Veska.head->data[0], 0x7F);
    const CSRecordBlock_Veska* data = m_CSrecord_Veska.head->next;
    EXPECT_EQ(data->address, 0xFFF88010u);
    // The literal is split because the letter a is a hexadecimal digit and would otherwise be read
    // as part of the escape before it.
    EXPECT_EQ(std::string(data->data, data->data + data->length), "\x11\x22" "an");
    free_CSRecord_Veska();

    std::string outside = text;
    // 0xFFF67FFF is the last address below the area, so a single byte there is enough to fail the
    // file.
    outside.insert(outside.find("S9"), SRecordText('3', 0xFFF67FFF, "\x01"));
    EXPECT_EQ(ParseMotVeska(outside, running), MotParse::Failed);
}

TEST(FolderTest, NamesStayInsideTheBaseFolder)
{
    // Two dots are refused only as a whole path component, with either kind of slash around them;
    // inside a name, as in a..b.mot, they are ordinary characters. Names that start at a root or a
    // drive are refused too.
    struct Row {
        const char* name;
        const char* resolved;
    } rows[] = {
        {"fw/a.mot", "/b/fw/a.mot"},
        {"a..b.mot", "/b/a..b.mot"},
        {"", ""},
        {"../a.mot", ""},
        {"fw/../../a.mot", ""},
        {"fw\\..\\a.mot", ""},
        {"/etc/a.mot", ""},
        {"C:\\a.mot", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ResolveInFolder("/b", row.name), row.resolved) << row.name;
    }
}

// Builds a bitstream block: 13 leading bytes, the text fields a to d with two-byte lengths, then
// the field e with a four-byte length, high byte first, and the data. Texts must stay below 256
// bytes because the high length byte is fixed at 0. A nonzero lengthDelta makes the stored length
// disagree with the data.
std::vector<uint8_t> Bitstream(bool veska, uint32_t bytes, int lengthDelta = 0)
{
    std::vector<uint8_t> d = {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01};
    const std::string design = veska ? std::string("x;UserID=0x1234ABCD") + '\0' : std::string("x") + '\0';
    for (auto [tag, text] : {std::pair<char, std::string>{'a', design}, {'b', "p"}, {'c', "d"}, {'d', "t"}}) {
        d.push_back(uint8_t(tag));
        d.push_back(0);
        d.push_back(uint8_t(text.size()));
        d.insert(d.end(), text.begin(), text.end());
    }
    d.push_back('e');
    // The stored length means different things. For a plain block it counts the data alone, 64.
    // With veska set it counts the header too: d holds 49 bytes here, the length field adds 4, and
    // 64 + 53 gives 117, the size of the whole block.
    const uint32_t counted = uint32_t(int(bytes + (veska ? d.size() + 4 : 0)) + lengthDelta);
    for (int s = 24; s >= 0; s -= 8) {
        d.push_back(uint8_t(counted >> s));
    }
    d.resize(d.size() + bytes, 0x5C);
    return d;
}

TEST(BitstreamHeaderTest, PartAfterTheHeaderMustFitTheBlock)
{
    for (bool veska : {false, true}) {
        const std::vector<uint8_t> d = Bitstream(veska, 64);
        const auto part = ParseBitstreamHeader(d.data(), uint32_t(d.size()), veska);
        ASSERT_TRUE(part) << veska;
        EXPECT_EQ(part->offset, d.size() - 64) << veska;
        EXPECT_EQ(part->length, 64u) << veska;
        // The length claims one byte more than the block holds, the smallest overrun there can be.
        const std::vector<uint8_t> over = Bitstream(veska, 64, 1);
        EXPECT_FALSE(ParseBitstreamHeader(over.data(), uint32_t(over.size()), veska)) << veska;
        // In the plain block the fields a to d end exactly at byte 30, so the field e with the
        // data length is missing.
        EXPECT_FALSE(ParseBitstreamHeader(d.data(), 30, veska)) << "a header cut short, " << veska;
    }
    const std::vector<uint8_t> plain = Bitstream(false, 8);
    EXPECT_FALSE(ParseBitstreamHeader(plain.data(), uint32_t(plain.size()), true)) << "no ID field";
}

}  // namespace
