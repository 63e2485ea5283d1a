/*
 * Exercises the frame layer at three levels: building command and data frames, checking one whole
 * answer and turning its status into a result code, and running full exchanges over a link. The
 * expected behaviour depends on the KindALayer passed in, so many tests are tables with a layer in
 * each row. The fixture answers sent frames from a script, while the stale-answer tests use
 * TimedLink, which delivers answers after a delay on the fake clock. A test that leaves bytes
 * unread has to clear the link before the next exchange, and the last result is shared state that
 * is reset first.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "fakes/TimedLink.h"
#include "families/common/KindAFrame.h"
#include "sim/KindACodec.h"

namespace {

using Bytes = std::vector<u8>;

// A device that answers each sent frame with the next scripted answer.
struct Script {
    std::deque<Bytes> answers;
    // The returned function keeps a pointer to this Script, so the Script must stay in place and
    // outlive the link. With no answer left it sends nothing, which the host sees as a time-out.
    FakeLink::Device Device()
    {
        return [this](const Bytes&) {
            if (answers.empty()) return Bytes{};
            Bytes next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

// An answer frame with a free length field, for malformed answers.
Bytes RawAnswer(u16 l, u8 code, const Bytes& payload, u8 end = 0x03)
{
    // The length is written as given, while the checksum is computed over the bytes really used,
    // so a refusal is due to the length and not to the sum. In a consistent frame l is the payload
    // size plus 1 for the code.
    Bytes out = {0x81, static_cast<u8>(l >> 8), static_cast<u8>(l), code};
    out.insert(out.end(), payload.begin(), payload.end());
    // Starts at index 1 because the start byte is not part of the checksum.
    out.push_back(sim::TwosComplementSum(out, 1, out.size()));
    out.push_back(end);
    return out;
}

// Status words and addresses travel high byte first, so 0x00003000 becomes 00 00 30 00.
Bytes Word(u32 v)
{
    Bytes out;
    sim::PutBigEndian(out, v);
    return out;
}

// Takes the first part by value and returns it, so calls can be nested to append a status word and
// then an address to a status byte.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KindAFrameTest : public ::testing::Test {
protected:
    // The last result outlives a test, so an error left by an earlier one must not be seen here.
    void SetUp() override { SetResult(0); }
    FakeClock clock;
    // Must be declared before link: members are initialised in this order, and the initialiser of
    // link calls script.Device().
    Script script;
    FakeLink link{script.Device()};
};

TEST_F(KindAFrameTest, BuildsCommandAndDataFrames)
{
    u8 frame[KindAFrame::BUFFER_SIZE];
    const KindAFrame kilnf(KINDA_KILNF);
    ASSERT_EQ(kilnf.CreateCommandFrame(0x00, frame, nullptr, 0), 6u);
    // Start 0x01, length 0x0001 for the code alone, code 0x00, checksum, end 0x03. From the length
    // up to and including the checksum the bytes add up to 0 modulo 256: 0x00 + 0x01 + 0x00 + 0xFF
    // = 0x100.
    EXPECT_EQ(Bytes(frame, frame + 6), (Bytes{0x01, 0x00, 0x01, 0x00, 0xFF, 0x03}));

    const u8 data[2] = {0x12, 0x34};
    // The last argument tells whether this is the last data frame: false gives the end byte 0x17,
    // true gives 0x03. The checksum is 0x100 - (0x03 + 0x13 + 0x12 + 0x34) = 0xA4, so neither the
    // start nor the end byte counts.
    ASSERT_EQ(kilnf.CreateDataFrame(0x13, frame, data, 2, false), 8u);
    EXPECT_EQ(Bytes(frame, frame + 8), (Bytes{0x81, 0x00, 0x03, 0x13, 0x12, 0x34, 0xA4, 0x17}));
    kilnf.CreateDataFrame(0x13, frame, data, 2, true);
    EXPECT_EQ(frame[7], 0x03);
    // Layers without continuation frames always end in 0x03.
    KindAFrame(KINDA_DROV_GEN2).CreateDataFrame(0x13, frame, data, 2, false);
    EXPECT_EQ(frame[7], 0x03);
}

TEST_F(KindAFrameTest, RefusesFramesTheFormCannotCarry)
{
    static Bytes big(1041, 0x5A);
    u8 frame[KindAFrame::BUFFER_SIZE + 8];
    // A frameLength of 0 means refused. An accepted frame is the payload plus 6 bytes for start,
    // two length bytes, code, checksum and end, so 1024 data bytes give 1030. Command 0x1A raises
    // the data limit to 1040 for LYXTZ, while KilnF refuses the same size.
    const struct {
        const char* name;
        const KindALayer& layer;
        bool data;
        u8 command;
        u32 length;
        u32 frameLength;
    } cases[] = {
        {"low-byte command 255", KINDA_KILNF, false, 0x26, 255, 261},
        {"low-byte command 256", KINDA_KILNF, false, 0x26, 256, 0},
        {"low-byte command 256, LYXTZ_B", KINDA_LYXTZ_B, false, 0x26, 256, 0},
        {"16-bit command 256", KINDA_LYXTZ, false, 0x26, 256, 262},
        {"data 1024", KINDA_KILNF, true, 0x13, 1024, 1030},
        {"data 1025", KINDA_KILNF, true, 0x13, 1025, 0},
        {"trust zone 0x1A 1040", KINDA_LYXTZ, true, 0x1A, 1040, 1046},
        {"trust zone 0x1A 1041", KINDA_LYXTZ, true, 0x1A, 1041, 0},
        {"KilnF 0x1A 1040", KINDA_KILNF, true, 0x1A, 1040, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KindAFrame f(c.layer);
        const u32 n = c.data ? f.CreateDataFrame(c.command, frame, big.data(), c.length)
                             : f.CreateCommandFrame(c.command, frame, big.data(), c.length);
        EXPECT_EQ(n, c.frameLength);
        if (n != 0) {
            // The length field counts the code as well as the payload. A payload of 255 therefore
            // already needs the high byte: 256 is sent as 0x01 0x00.
            EXPECT_EQ((frame[1] << 8) | frame[2], static_cast<int>(c.length + 1));
        }
    }
    // Missing data is refused the same way, and nothing reaches the link.
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x26, nullptr, 4), qvlerr::INVALID_ARGUMENT);
    // 300 bytes exceed the 255 that a KilnF command frame takes, so the exchange ends with an
    // argument error before the link is used.
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x26, big.data(), 300), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(KindAFrameTest, LongCommandsWithoutAnswerDataAreRefusedBeforeSending)
{
    const Bytes big(256, 0x5A);
    // For LYXTZ the 255-byte limit holds when no answer data is asked for; the same 256 bytes go
    // out once an output buffer is passed. Halcyra sends them even without one.
    const struct {
        const char* name;
        const KindALayer& layer;
        u32 length;
        bool answerData;
        bool sent;
    } cases[] = {
        {"LYXTZ, 255 bytes", KINDA_LYXTZ, 255, false, true},
        {"LYXTZ, 256 bytes", KINDA_LYXTZ, 256, false, false},
        {"ZANT Gen2, 256 bytes", KINDA_DROV_GEN2, 256, false, false},
        {"LYXTZ with answer data, 256 bytes", KINDA_LYXTZ, 256, true, true},
        {"Halcyra, 256 bytes", KINDA_HALCYRA, 256, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.frames.clear();
        script.answers = {sim::KindAAnswer(0x26, {})};
        u8 out[4];
        u32 count = 0;
        const KindAFrame f(c.layer);
        // The count pointer makes the answer size variable, so the scripted answer without data is
        // accepted although the buffer offers 4 bytes.
        const u32 result = c.answerData ? f.ProcessCommand(&link, 0x26, big.data(), c.length, out, 4, &count)
                                        : f.ProcessCommand(&link, 0x26, big.data(), c.length);
        EXPECT_EQ(result, c.sent ? 0u : qvlerr::INVALID_ARGUMENT);
        ASSERT_EQ(link.frames.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ((link.frames[0][1] << 8) | link.frames[0][2], static_cast<int>(c.length + 1));
        }
        link.ClearBuffer();
    }
}

TEST_F(KindAFrameTest, ChecksAnswersAndConvertsErrorAnswers)
{
    // The column code is both the return value and the stored result, and detail is the internal
    // message. An error answer has the command's code with bit 7 set, so 0x12 is answered as 0x92,
    // and then the status byte. In the trust-zone rows a status word or address of 0xFFFFFFFF is
    // left out of the message, and the command helps to choose the result: status 0xD0 gives
    // 0xE1000008 for 0x13 but 0xE1000009 for 0x34.
    const struct {
        const char* name;
        const KindALayer& layer;
        u8 command;
        Bytes answer;
        u32 code;
        std::string detail;
    } cases[] = {
        {"KilnF error", KINDA_KILNF, 0x12, sim::KindAError(0x12, 0xC0), 0xE1000003, "Command: 12, Response: C0"},
        {"KilnF status 0", KINDA_KILNF, 0x12, sim::KindAError(0x12, 0x00), 0xE1000001, "Command: 12, Response: 00"},
        {"Drov status 0 counts as success", KINDA_DROV_GEN2, 0x12, sim::KindAError(0x12, 0x00), 0,
         "Command: 12, Response: 00"},
        // The check of a whole answer alone; the exchange drops such an answer.
        {"another command's echo passes the check", KINDA_KILNF, 0x12, sim::KindAAnswer(0x55, {1, 2}), 0, ""},
        {"KilnF continuation end", KINDA_KILNF, 0x15, sim::KindAAnswer(0x15, {1}, 0x17), 0, ""},
        {"continuation end elsewhere", KINDA_DROV_GEN2, 0x15, sim::KindAAnswer(0x15, {1}, 0x17), 0xE300010C, ""},
        {"bad end byte", KINDA_KILNF, 0x15, sim::KindAAnswer(0x15, {1}, 0x04), 0xE300010C, ""},
        {"bad checksum", KINDA_KILNF, 0x15, [] { Bytes a = sim::KindAAnswer(0x15, {1}); a[5] ^= 1; return a; }(),
         0xE300010C, ""},
        {"wrong start byte", KINDA_KILNF, 0x15, [] { Bytes a = sim::KindAAnswer(0x15, {1}); a[0] = 0x01; return a; }(),
         0xE300010C, ""},
        {"length 0", KINDA_KILNF, 0x15, Bytes{0x81, 0x00, 0x00, 0x00, 0x03, 0x00}, 0xE300010C, ""},
        {"KilnF error of 8 bytes", KINDA_KILNF, 0x12, sim::KindAAnswer(0x92, {0xC0, 0x00}), 0xE300010C, ""},
        {"KilnF blank notice", KINDA_KILNF, 0x14, sim::KindAAnswer(0x94, Word(256)), 0, ""},
        {"Halcyra error", KINDA_HALCYRA, 0x12, sim::KindAError(0x12, 0xE1), 0xE1000012, "Command: 12, Response: E1"},
        {"Drov 0xE5, bit 13 first", KINDA_DROV_GEN2, 0x13,
         sim::KindAAnswer(0x93, Cat(Cat({0xE5}, Word(0x00003000)), Word(0x100))), 0xE1000012,
         "Command: 13, Response: E5, Status: 00003000, Address: 0x00000100"},
        {"Drov other status has no word", KINDA_DROV_GEN2, 0x13, sim::KindAError(0x13, 0xD1), 0xE1000006,
         "Command: 13, Response: D1"},
        {"trust zone, no word or address", KINDA_LYXTZ, 0x13,
         sim::KindAAnswer(0x93, Cat(Cat({0xD0}, Word(0xFFFFFFFF)), Word(0xFFFFFFFF))), 0xE1000008,
         "Command: 13, Response: D0"},
        {"trust zone, word and address", KINDA_LYXTZ, 0x34,
         sim::KindAAnswer(0xB4, Cat(Cat({0xD0}, Word(0x00000042)), Word(0x00001000))), 0xE1000009,
         "Command: 34, Response: D0, Status: 00000042, Address: 0x00001000"},
        {"trust zone, address only", KINDA_ORVPZ, 0x50,
         sim::KindAAnswer(0xD0, Cat(Cat({0xD0}, Word(0xFFFFFFFF)), Word(0x20))), 0xE1000015,
         "Command: 50, Response: D0, Address: 0x00000020"},
        {"trust zone, short error answer", KINDA_LYXTZ, 0x50, sim::KindAError(0x50, 0xD0), 0xE1000015,
         "Command: 50, Response: D0"},
        {"error answer without status", KINDA_LYXTZ, 0x50, sim::KindAAnswer(0xD0, {}), 0xE300010C, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored result and message are shared by all rows; without the reset, a row that
        // expects success could see the error of the row before.
        SetResult(0);
        const KindAFrame f(c.layer);
        EXPECT_EQ(f.CheckRecvPacket(c.command, c.answer.data(), static_cast<u32>(c.answer.size())), c.code);
        EXPECT_EQ(GetResult(), c.code);
        EXPECT_EQ(GetResultInternalMessage(), c.detail);
    }
}

TEST_F(KindAFrameTest, ConvertsStatusCodesPerLayer)
{
    // For Drov the status word decides what 0xE5 means: bit 12 gives 0xE1000011, bit 14 gives
    // 0xE100000A and all bits set give 0xE1000012. LYXTZ gives 0xE1000002 for 0xE5 with either
    // word. For 0xDB in LYXTZ the command decides: 0x2E, 0x2F and 0x30 have their own codes, and
    // 0x40 falls back to 0xE1000001. A status the layer does not know, such as 0x77 in KilnF, ends
    // there too.
    const struct {
        const KindALayer& layer;
        u8 command;
        u8 status;
        u32 word;
        u32 code;
    } cases[] = {
        {KINDA_KILNF, 0x10, 0xE0, 0, 0xE100000F},   {KINDA_KILNF, 0x10, 0xD1, 0, 0xE1000005},
        {KINDA_KILNF, 0x10, 0xE5, 0, 0xE1000001},   {KINDA_KILNF, 0x10, 0x77, 0, 0xE1000001},
        {KINDA_DROV_GEN2, 0x10, 0xED, 0, 0xE1000014}, {KINDA_DROV_GEN2, 0x10, 0xE5, 0x1000, 0xE1000011},
        {KINDA_DROV_GEN2, 0x10, 0xE5, 0x4000, 0xE100000A}, {KINDA_DROV_GEN2, 0x10, 0xE5, 0xFFFFFFFF, 0xE1000012},
        {KINDA_LYXTZ, 0x10, 0xE5, 0xFFFFFFFF, 0xE1000002}, {KINDA_LYXTZ, 0x10, 0xE5, 0, 0xE1000002},
        {KINDA_LYXTZ, 0x28, 0xD0, 0, 0xE100000E},   {KINDA_LYXTZ, 0x12, 0xD0, 0, 0xE1000008},
        {KINDA_ORVPZ, 0x12, 0xD0, 0, 0xE1000015},   {KINDA_ORVPZ, 0x28, 0xD0, 0, 0xE1000015},
        {KINDA_LYXTZ, 0x30, 0xDB, 0, 0xE1000007},   {KINDA_LYXTZ, 0x2E, 0xDB, 0, 0xE1000011},
        {KINDA_LYXTZ, 0x2F, 0xDB, 0, 0xE1000010},   {KINDA_LYXTZ, 0x40, 0xDB, 0, 0xE1000001},
        {KINDA_ORVPZ, 0x2E, 0xDB, 0, 0xE1000016},   {KINDA_ORVPZ, 0x2B, 0xDB, 0, 0xE1000010},
        {KINDA_LYXTZ_B, 0x10, 0xDC, 0, 0xE1000001}, {KINDA_LYXTZ, 0x10, 0xDC, 0, 0xE1000016},
        {KINDA_LYXTZ_B, 0x10, 0xE9, 0, 0xE1000001}, {KINDA_LYXTZ, 0x10, 0xE9, 0, 0xE1000018},
        {KINDA_ORVPZ, 0x10, 0xE5, 0x2000, 0xE1000001}, {KINDA_HALCYRA, 0x10, 0xE7, 0, 0xE100000A},
    };
    for (const auto& c : cases) {
        // The rows have no label, so a failure is named by layer column, command and status, all
        // in decimal.
        SCOPED_TRACE(std::to_string(c.layer.column) + " " + std::to_string(c.command) + " " +
                     std::to_string(c.status));
        EXPECT_EQ(KindAFrame(c.layer).ConvertStatus(c.command, c.status, c.word), c.code);
    }
}

TEST_F(KindAFrameTest, OverlongAnswerIsRefusedBeforeTheRestIsRead)
{
    // The length field of 1026 stands for the code and 1025 data bytes, one more than the 1024
    // allowed.
    script.answers = {RawAnswer(1026, 0x15, Bytes(1025, 0))};
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x15, nullptr, 0), qvlerr::RECEIVED_DATA_CORRUPTED);
    // One read shows that the head alone was enough to refuse the answer. The unread rest has to
    // be cleared, or the next exchange would begin with it.
    EXPECT_EQ(link.reads, 1u);
    link.ClearBuffer();

    // The trust-zone layers allow 1041 for command 0x1A only.
    script.answers = {RawAnswer(1042, 0x1A, Bytes(1041, 0))};
    // The 1041 counts the code byte: 1041 data bytes make a length field of 1042 and fail, while
    // the 1040 data bytes sent below make 1041 and pass.
    EXPECT_EQ(KindAFrame(KINDA_LYXTZ).ProcessCommand(&link, 0x1A, nullptr, 0), qvlerr::RECEIVED_DATA_CORRUPTED);
    link.ClearBuffer();
    script.answers = {sim::KindAAnswer(0x1A, Bytes(1040, 0))};
    u8 out[1040];
    u32 count = 0;
    EXPECT_EQ(KindAFrame(KINDA_LYXTZ).ProcessCommand(&link, 0x1A, nullptr, 0, out, 1040, &count), 0u);
    EXPECT_EQ(count, 1040u);
}

TEST_F(KindAFrameTest, FetchesAnswerDataPerLayer)
{
    u8 out[4] = {};
    // KilnF: the data comes with the answer to an empty data frame of the same command.
    script.answers = {sim::KindAAnswer(0x3C, {}), sim::KindAAnswer(0x3C, {1, 2, 3})};
    // Without a count pointer the answer must hold exactly 3 data bytes. The first answer is a
    // bare acknowledgement; the call then sends the data frame on its own, so two frames are on
    // record.
    ASSERT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x3C, nullptr, 0, out, 3), 0u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
    ASSERT_EQ(link.frames.size(), 2u);
    EXPECT_EQ(link.frames[1], (Bytes{0x81, 0x00, 0x01, 0x3C, 0xC3, 0x03}));

    // The data size must be exact.
    script.answers = {sim::KindAAnswer(0x3C, {}), sim::KindAAnswer(0x3C, {1, 2})};
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x3C, nullptr, 0, out, 3), qvlerr::RECEIVED_DATA_CORRUPTED);

    // Other layers: the command's own answer carries the data.
    link.frames.clear();
    script.answers = {sim::KindAAnswer(0x3C, {4, 5, 6})};
    ASSERT_EQ(KindAFrame(KINDA_DROV_GEN2).ProcessCommand(&link, 0x3C, nullptr, 0, out, 3), 0u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{4, 5, 6}));
    EXPECT_EQ(link.frames.size(), 1u);

    u32 count = 0;
    script.answers = {sim::KindAAnswer(0x3C, {7, 8})};
    // With a count pointer the buffer size is an upper limit: 2 bytes are accepted and counted,
    // while the 5 bytes below are refused and not cut down to 4.
    ASSERT_EQ(KindAFrame(KINDA_LYXTZ).ProcessCommand(&link, 0x3C, nullptr, 0, out, 4, &count), 0u);
    EXPECT_EQ(count, 2u);
    script.answers = {sim::KindAAnswer(0x3C, {1, 2, 3, 4, 5})};
    EXPECT_EQ(KindAFrame(KINDA_LYXTZ).ProcessCommand(&link, 0x3C, nullptr, 0, out, 4, &count),
              qvlerr::RECEIVED_DATA_CORRUPTED);
}

TEST_F(KindAFrameTest, LinkFailureIsReturnedUnchanged)
{
    script.answers = {};
    // Nothing comes back here, and the link's own error has to reach the caller instead of one for
    // corrupted data.
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x00, nullptr, 0), qvlerr::TIMEOUT);
    // A head that arrives without its rest.
    script.answers = {Bytes{0x81, 0x00, 0x05, 0x15, 0x01, 0x02}};
    // A length of 5 promises the code and 4 data bytes, 10 bytes in all with start, length,
    // checksum and end, but only 6 arrive. The gap counts as a time-out, not as a corrupt answer.
    EXPECT_EQ(KindAFrame(KINDA_KILNF).ProcessCommand(&link, 0x15, nullptr, 0), qvlerr::TIMEOUT);
    EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
}

}  // namespace

namespace {

// A command answered 0.3 s after the host gave up, or twice: the next
// command gets its own answer, not the one left on the line.
TEST(KindAFrameStaleTest, TheNextCommandGetsItsOwnAnswer)
{
    const KindAFrame frame(KINDA_HALCYRA);
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "late" : "twice");
        FakeClock clock;
        bool first = true;
        // The code is at index 3 of a sent frame, and each answer is paired with its delay in
        // milliseconds. 0x3A gets recognisable data and other commands a bare acknowledgement, so
        // a leftover acknowledgement cannot pass for the data.
        TimedLink link(clock, [&](const Bytes& chunk) -> std::vector<TimedLink::Answer> {
            if (chunk[3] == 0x3A) return {{sim::KindAAnswer(0x3A, {0xAB, 0xCD}), 0}};
            const Bytes ack = sim::KindAAnswer(chunk[3], {});
            if (!first) return {{ack, 0}};
            first = false;
            if (late) return {{ack, link.GetTimeout() + 300}};
            return {{ack, 0}, {ack, 0}};
        });
        // In the second run the first of the two acknowledgements completes the command, and the
        // other stays behind on the line.
        EXPECT_EQ(frame.ProcessCommand(&link, 0x00, nullptr, 0), late ? qvlerr::TIMEOUT : 0u);
        // Done twice because an exchange that took a stale answer would leave its own for the
        // following one, and the shift could show only there.
        for (int i = 0; i < 2; ++i) {
            u8 out[2] = {};
            ASSERT_EQ(frame.ProcessCommand(&link, 0x3A, nullptr, 0, out, 2), 0u) << i;
            EXPECT_EQ(Bytes(out, out + 2), (Bytes{0xAB, 0xCD})) << i;
        }
    }
}

// The answer of one command that arrives while the next one waits, past the
// grace period after the first one's time-out: never taken for the next
// one's, in any layer; the next one gets its own, and so does the one after.
TEST(KindAFrameStaleTest, AnAnswerNamingAnotherCommandIsNeverTaken)
{
    const struct {
        const char* name;
        const KindALayer& layer;
    } layers[] = {{"KilnF", KINDA_KILNF},     {"Drov, ZANT Gen2", KINDA_DROV_GEN2}, {"LYXTZ", KINDA_LYXTZ},
                  {"LYXTZ_B", KINDA_LYXTZ_B}, {"ORVPZ", KINDA_ORVPZ},           {"Halcyra", KINDA_HALCYRA}};
    constexpr u8 PARAMETER = 0x52;
    constexpr u8 STATE = 0x2C;
    for (const auto& l : layers) {
        SCOPED_TRACE(l.name);
        const KindAFrame frame(l.layer);
        const bool secondExchange = l.layer.answerFetch == KindALayer::SECOND_EXCHANGE;
        FakeClock clock;
        // Only the first answer to PARAMETER is delayed. In a layer with a second exchange that is
        // the bare acknowledgement, so the data frame for PARAMETER is not sent at all.
        bool late = true;
        TimedLink link(clock, [&](const Bytes& chunk) -> std::vector<TimedLink::Answer> {
            const u8 code = chunk[3];
            // A command's data comes with its own answer, or in KilnF with
            // the answer to the empty data frame that follows it.
            const bool carriesData = !secondExchange || chunk[0] == KindAFrame::START_DATA;
            // The two commands return different bytes, 0x02 and 0x00, so a mix-up shows in out.
            const Bytes data = carriesData ? Bytes{code == STATE ? u8{0x02} : u8{0x00}} : Bytes{};
            const Bytes answer = sim::KindAAnswer(code, data);
            if (code == PARAMETER && late) {
                late = false;
                // The extra 500 ms put the answer beyond the grace period, so waiting that period
                // out cannot catch it. It has to be recognised by its code while STATE is pending.
                return {{answer, link.GetTimeout() + AbstractDriver::STALE_ANSWER_GRACE_MS + 500}};
            }
            return {{answer, 0}};
        });
        const u8 id = 0x06;
        u8 out = 0xEE;
        EXPECT_EQ(frame.ProcessCommand(&link, PARAMETER, &id, 1, &out, 1), qvlerr::TIMEOUT);
        for (int i = 0; i < 2; ++i) {
            // Reset in each round, so that a call that stores nothing is not mistaken for one that
            // stored 0x02.
            out = 0xEE;
            EXPECT_EQ(frame.ProcessCommand(&link, STATE, nullptr, 0, &out, 1), 0u) << i;
            EXPECT_EQ(out, 0x02) << i;
        }
        // The time-out of the link must have its full value again after the waits, or later
        // commands would get less time than configured.
        EXPECT_EQ(link.GetTimeout(), 5000u);
    }
}

// A device that sends only other commands' answers: the command fails with a
// time-out once its own time-out has passed since it went out, no later.
TEST(KindAFrameStaleTest, WaitingPastOtherAnswersEndsWithTheCommandsTimeout)
{
    FakeClock clock;
    TimedLink link(clock, [](const Bytes&) -> std::vector<TimedLink::Answer> {
        // Both answers arrive within the 5000 ms. If each one started the wait afresh, the command
        // would end at 3000 + 5000 = 8000 ms; measured from the send it ends at 5000 ms.
        return {{sim::KindAAnswer(0x52, {0x00}), 1000}, {sim::KindAError(0x3A, 0xC0), 3000}};
    });
    const KindAFrame frame(KINDA_LYXTZ);
    u8 out = 0xEE;
    const u64 sentAt = clock.nowUs / 1000;
    EXPECT_EQ(frame.ProcessCommand(&link, 0x2C, nullptr, 0, &out, 1), qvlerr::TIMEOUT);
    EXPECT_EQ(out, 0xEE);
    // The clock counts microseconds and the time-out milliseconds; the 1 leaves room for the
    // rounding of the two divisions.
    EXPECT_LE(clock.nowUs / 1000 - sentAt, link.GetTimeout() + 1);
    EXPECT_EQ(link.GetTimeout(), 5000u);
}

TEST(KindAFrameStaleTest, AnswersNameTheirExchange)
{
    constexpr std::optional<u8> NONE;
    // The column command is the code the exchange is for and frameCode the one in the sent frame.
    // They can differ: a read for 0x15 sent as 0x63 accepts either, and also adds one more
    // accepted code. An error answer is the command with bit 7 set, 0x2C as 0xAC. Bit 7 must not
    // simply be ignored, though: for 0x93, which already has it, an answer of 0x13 belongs to
    // another exchange.
    const struct {
        const char* name;
        u8 code;
        u8 command;
        u8 frameCode;
        std::optional<u8> also;
        bool own;
    } cases[] = {
        {"the command's own answer", 0x2C, 0x2C, 0x2C, NONE, true},
        {"its error answer", 0xAC, 0x2C, 0x2C, NONE, true},
        {"another command's answer", 0x52, 0x2C, 0x2C, NONE, false},
        {"another command's error answer", 0xD2, 0x2C, 0x2C, NONE, false},
        {"a blank notice of ReadEX", 0x94, 0x14, 0x14, NONE, true},
        {"a blank notice during Read", 0x94, 0x15, 0x15, NONE, false},
        {"a read request of its own code, answered for the read", 0x15, 0x15, 0x63, NONE, true},
        {"a read request of its own code, answered with it", 0x63, 0x15, 0x63, NONE, true},
        {"a read that skips", 0x70, 0x15, 0x63, 0x70, true},
        {"a skip where none is asked", 0x70, 0x15, 0x15, NONE, false},
        {"an abort frame answered", 0x93, 0x93, 0x93, NONE, true},
        {"an abort frame answered by the write", 0x13, 0x93, 0x93, NONE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes answer = sim::KindAAnswer(c.code, {0x00});
        EXPECT_EQ(KindAFrame::AnswersExchange(answer.data(), c.command, c.frameCode, c.also), c.own);
    }
}

}  // namespace
