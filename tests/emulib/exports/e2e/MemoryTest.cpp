/*
 * Drives the exported record, read, write and fill calls through a host object against a simulated
 * emulator, then checks three things: the returned code, the command words and parameter bytes the
 * simulation logged, and the bytes left in its target memory. Most tests first describe the target
 * with SetTarget, because the limits and byte order applied later depend on those records. That
 * call is itself logged, so tests that count later traffic clear the log after it. Faults and
 * stuck bytes planted in the simulation provoke the failure paths. Address ranges are given by
 * first and last address, both included.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "emulib/exports/e2e/IoTarget.h"
#include "mcu/McuRecords.h"

namespace {

using namespace mcu;
using namespace io;

// GoogleTest builds a new fixture for each test, so records, stuck bytes, faults and target memory
// set by one test do not reach the next.
class MemoryTest : public ::testing::Test {
protected:
    // A session that has authenticated, as a debugger does right after
    // powering the target on: the mode registers are reached at their level.
    void SetUp() override
    {
        // Init has to come first, as it hands the simulation to the host that Connect then uses.
        // The log is cleared last so that the session's own start-up commands do not shift the
        // positions tests rely on, such as sim.log.at(0) being the first SetMCU.
        ASSERT_EQ(host.Init(sim), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.log.clear();
    }
    // Returns the library's code instead of asserting it, so that each caller can ask for a fatal
    // or non-fatal check. Nothing is cleared here: the 0x2810 command stays in the log.
    uint32_t SetTarget(const Target& t)
    {
        return host.SetMCU(kAreaSize, t.area.data(), kInfoSize, t.info.data());
    }
    // Unit counts of the logged commands with this word (one area each).
    std::vector<uint32_t> Units(uint16_t word, size_t areaAt) const
    {
        // The unit count is a 24-bit number, most significant byte first, in the three bytes after
        // areaAt. The caller passes areaAt because it differs by command: 7 for 0x2852, 4 for
        // 0x2850. Bytes 0x00 0x02 0x00 give 512.
        std::vector<uint32_t> units;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == word) {
                units.push_back(uint32_t(l.params[areaAt + 1]) << 16 | l.params[areaAt + 2] << 8 |
                                l.params[areaAt + 3]);
            }
        }
        return units;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
};

TEST_F(MemoryTest, RecordSizeRules)
{
    const Target t;
    // One byte longer than the record, with a valid record in front, so that size alone can cause
    // the different result.
    std::vector<uint8_t> bigArea(kAreaSize + 1, 0xEE);
    std::copy(t.area.begin(), t.area.end(), bigArea.begin());
    // A record that is too short is an error and nothing is sent. One that is too long gives
    // 0x01000002, yet its leading part is still used.
    EXPECT_EQ(host.SetMCU(kAreaSize - 1, t.area.data(), kInfoSize, t.info.data()), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(host.SetMCU(kAreaSize + 1, bigArea.data(), kInfoSize, t.info.data()), 0x01000002u);
    EXPECT_EQ(SetTarget(t), 0u);
    // Two commands: one from the oversized call, which was sent despite its nonzero code, and one
    // from SetTarget. The short call added none.
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2810, 0x2810}));

    AreaRecord area{};
    // The seven extra bytes hold 0xAB, which shows whether a write runs past the record's end.
    std::vector<uint8_t> info(kInfoSize + 7, 0xAB);
    EXPECT_EQ(host.GetMCU(kAreaSize, area.data(), kInfoSize + 7, info.data()), 0x01000002u);
    EXPECT_EQ(area, t.area);
    EXPECT_EQ(LeF32(info.data(), info::kMainClock), 12.5f);
    EXPECT_EQ(info[kInfoSize], 0xAB) << "only the record's own size is written";
    EXPECT_EQ(host.GetMCU(kAreaSize, area.data(), kInfoSize - 1, info.data()), 0x01000000u);
}

TEST_F(MemoryTest, SessionStartRestoresTheDefaultRecords)
{
    // Stores records other than the defaults first; without this the comparison after the second
    // Init would prove nothing.
    ASSERT_EQ(SetTarget(Target{}), 0u);
    ASSERT_EQ(host.Init(sim), 0u);
    AreaRecord area{};
    InfoRecord info{};
    ASSERT_EQ(host.GetMCU(kAreaSize, area.data(), kInfoSize, info.data()), 0u);
    EXPECT_EQ(area, DefaultAreaRecord());
    EXPECT_EQ(info, DefaultInfoRecord());
}

TEST_F(MemoryTest, McuDescriptionCarriesTheClockAndTheFlags)
{
    Target t;
    SetLe32(t.info.data(), info::kCrFlag, 1);
    ASSERT_EQ(SetTarget(t), 0u);
    const std::vector<uint8_t>& p = sim.log.at(0).params;
    // No flash groups: counts, three firmware words, three work words, flags.
    ASSERT_GT(p.size(), 36u);
    // The four flag bytes at offset 32 are expected to be zero even though kCrFlag was set to 1 in
    // the record.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 32, p.begin() + 36), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Offset 79, valid only while the counted lists are empty: each flash group or table entry
    // would push the clock further back. The bytes there read as 0x000C = 12 and 0x1388 = 5000,
    // that is 12.5 as a whole part and ten-thousandths.
    const size_t clockAt = 36 + 1 + 6 + 2 + 2 + 32;
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + clockAt, p.begin() + clockAt + 4),
              (std::vector<uint8_t>{0x00, 0x0C, 0x13, 0x88}));
    EXPECT_EQ(p.back(), 0) << "floating-point unit kind";
    EXPECT_EQ(p[p.size() - 3], 1) << "no program flash";
}

TEST_F(MemoryTest, DebugSettingsRoundTripAndExternalTraceIsRefused)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    DbgRecord d = DefaultDbgRecord();
    SetLe32(d.data(), dbg::kClockChange, 1);
    SetLe32(d.data(), dbg::kFlashWrite1, 1);
    // Both options are set in the record, but only the clock change reaches the command: the
    // target description sent before decides that the flash option is dropped.
    ASSERT_EQ(host.SetDBG(kDbgSize, d.data()), 0u);
    EXPECT_EQ(sim.log.back().params, (std::vector<uint8_t>{1, 0, 0, 0})) << "MRAM devices clear the flash options";

    DbgRecord trace = d;
    SetLe32(trace.data(), dbg::kExtTrace, 1);
    EXPECT_EQ(host.SetDBG(kDbgSize, trace.data()), 0x01030E06u);

    // Differs on purpose from what was sent, so the values read back must come from the emulator
    // and not from a copy of the last SetDBG.
    sim.dbgHeld = {0, 1, 1, 0};
    DbgRecord back{};
    ASSERT_EQ(host.GetDBG(kDbgSize, back.data()), 0u);
    EXPECT_EQ(Le32(back.data(), dbg::kClockChange), 0u);
    EXPECT_EQ(Le32(back.data(), dbg::kFlashWrite1), 1u);
    EXPECT_EQ(Le32(back.data(), dbg::kFlashWrite2), 1u);
    EXPECT_EQ(Le32(back.data(), dbg::kExtTrace), 0u) << "the refused setting was not kept";
    EXPECT_EQ(host.GetDBG(kDbgSize - 1, back.data()), 0x01000000u);
}

TEST_F(MemoryTest, RandomRamRoundTripInCommandPieces)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    std::vector<uint8_t> data(20000);
    std::mt19937 random(33);
    for (uint8_t& b : data) {
        b = uint8_t(random());
    }
    const std::vector<uint8_t> original = data;
    // Starts with nonzero fields so that the zero result below shows the call wrote it.
    QMX_VERIFYERR_DATA verify{7, 7, 7, 7, 7};
    // The last address is included in the range, hence the minus one.
    const uint32_t end = kRam + uint32_t(data.size()) - 1;
    sim.log.clear();
    ASSERT_EQ(host.WRITE(kRam, end, 1, 0, data.data(), &verify), 0u);
    EXPECT_EQ(verify.result, 0u);
    // Writes go out in pieces of 512 bytes: 39 * 512 = 19968, which leaves 32 of the 20000.
    std::vector<uint32_t> expected(39, 512);
    expected.push_back(32);
    EXPECT_EQ(Units(0x2852, 7), expected);
    EXPECT_EQ(data, original);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(sim.target[kRam + uint32_t(i)], data[i]) << i;
    }

    sim.log.clear();
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(host.DUMP(kRam, end, 0, back.data()), 0u);
    EXPECT_EQ(back, data);
    // The ROM-state refresh reads its register first; before each piece the
    // six secure-area boundaries are read again, also for this RAM, which
    // lies in the window that is always open.
    std::vector<uint32_t> reads{1};
    // Reads use larger pieces than writes: 8192 + 8192 + 3616 = 20000. With the six boundary reads
    // before each piece and the first register read, 22 commands are expected.
    for (uint32_t piece : {8192u, 8192u, 3616u}) {
        reads.insert(reads.end(), 6, 1);
        reads.push_back(piece);
    }
    EXPECT_EQ(Units(0x2850, 4), reads);
}

// A word or long unit of the host's data is its value, most significant
// byte first: a big-endian area holds it so, a little-endian one reversed.
// Reads give it back as it was given, and a read-back that differs reports
// the true written and read values.
TEST_F(MemoryTest, UnitsLieInTheByteOrderOfTheirArea)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    sim.bigEndian = {{kBigIo, kBigIoEnd}};
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t size;
        bool fill;
        std::vector<uint8_t> memory;
        uint32_t written, read;  // the first unit, with its second byte stuck at 0xEE
    };
    const Case cases[] = {
        {"word write, big", kBigIo, 1, false, {0x11, 0x22, 0x33, 0x44}, 0x1122, 0x11EE},
        {"word write, little", kLittleIo, 1, false, {0x22, 0x11, 0x44, 0x33}, 0x1122, 0xEE22},
        {"long write, big", kBigIo, 2, false, {0x11, 0x22, 0x33, 0x44}, 0x11223344, 0x11EE3344},
        {"long write, little", kLittleIo, 2, false, {0x44, 0x33, 0x22, 0x11}, 0x11223344, 0x1122EE44},
        {"word fill, big", kBigIo, 1, true, {0x11, 0x22, 0x11, 0x22}, 0x1122, 0x11EE},
        {"word fill, little", kLittleIo, 1, true, {0x22, 0x11, 0x22, 0x11}, 0x1122, 0xEE22},
        {"long fill, big", kBigIo, 2, true, {0x11, 0x22, 0x33, 0x44}, 0x11223344, 0x11EE3344},
        {"long fill, little", kLittleIo, 2, true, {0x44, 0x33, 0x22, 0x11}, 0x11223344, 0x1122EE44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases on one area share this address, so each write replaces the bytes of the case
        // before.
        const uint32_t at = c.at + 0x100;
        // Gives fills and writes one signature. The pattern is one unit long: a word fill takes
        // just 0x11 0x22 and repeats it, while a long fill uses all four bytes.
        auto put = [&](QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record) {
            return c.fill ? host.FILL(at, at + 3, verify, c.size, c.size == 1 ? 2 : 4, data, record)
                          : host.WRITE(at, at + 3, verify, c.size, data, record);
        };
        QMX_VERIFYERR_DATA record{};
        ASSERT_EQ(put(1, &record), 0u);
        EXPECT_EQ(record.result, 0u);
        EXPECT_EQ(std::vector<uint8_t>({sim.target[at], sim.target[at + 1], sim.target[at + 2], sim.target[at + 3]}),
                  c.memory);
        if (!c.fill) {
            uint8_t back[4] = {};
            ASSERT_EQ(host.DUMP(at, at + 3, c.size, back), 0u);
            EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4));
        }
        // The stuck byte is the second in memory, not in the value. A little-endian long lies as
        // 44 33 22 11, becomes 44 EE 22 11 and reads as 0x1122EE44; in a big-endian area the same
        // byte gives 0x11EE3344.
        sim.stuck[at + 1] = 0xEE;
        ASSERT_EQ(put(1, &record), 0u);
        // Has to be cleared before the next case, whose first write expects a clean verify at what
        // may be the same address.
        sim.stuck.clear();
        EXPECT_EQ(record.result, 1u);
        EXPECT_EQ(record.accessSize, c.size);
        EXPECT_EQ(record.address, at);
        EXPECT_EQ(record.written, c.written);
        EXPECT_EQ(record.read, c.read);
    }
    EXPECT_EQ(data[0], 0x11) << "the caller's data are not reordered in place";
}

TEST_F(MemoryTest, VerifyMismatchIsReportedInTheRecord)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    // The second long, 0x05060708, lies as 08 07 06 05: its 0x06 sticks.
    sim.stuck[kLittleIo + 6] = 0x00;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QMX_VERIFYERR_DATA verify{};
    // A mismatch does not change the return code, which stays 0. Callers have to look at
    // verify.result to notice it.
    EXPECT_EQ(host.WRITE(kLittleIo, kLittleIo + 7, 1, 2, data, &verify), 0u);
    EXPECT_EQ(verify.result, 1u);
    EXPECT_EQ(verify.accessSize, 2u);
    EXPECT_EQ(verify.address, kLittleIo + 4);
    EXPECT_EQ(verify.written, 0x05060708u);
    EXPECT_EQ(verify.read, 0x05000708u);
}

TEST_F(MemoryTest, RangesAreBoundedBeforeAnythingIsSent)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    sim.log.clear();
    uint8_t buffer[4] = {9, 9, 9, 9};
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.DUMP(kRam + 4, kRam, 0, buffer), 0x01000000u);
    // The length of this range is 2^32, which wraps to 0 in 32 bits, so a check on a 32-bit length
    // alone would miss it.
    EXPECT_EQ(host.DUMP(0, 0xFFFFFFFF, 0, buffer), 0x01000000u);
    // Access sizes 0, 1 and 2 stand for bytes, words and longs; 3 is refused.
    EXPECT_EQ(host.DUMP(kRam, kRam + 3, 3, buffer), 0x01000000u);
    // Covers 0x08000001 bytes, one more than 128 MiB. The buffer has only four bytes, so the
    // refusal must come before any data are read from it.
    EXPECT_EQ(host.WRITE(0, 0x08000000, 0, 0, buffer, &verify), 0x01000000u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_TRUE(sim.log.empty());
}

TEST_F(MemoryTest, FailedReadFillsTheRangeWith0xFF)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    // The fault is tied to the command word, so it already meets the first 0x2850 the dump sends.
    // The buffer starts as zeros, so the 0xFF bytes must have been written by the failing call.
    sim.faults[0x2850].status = 0x0301;
    std::vector<uint8_t> buffer(16, 0);
    EXPECT_NE(host.DUMP(kRam, kRam + 15, 0, buffer.data()), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xFF));
}

TEST_F(MemoryTest, UnreadableAccessMethodEntryReadsZerosWithoutTraffic)
{
    Target t;
    uint8_t* p = t.info.data();
    SetLe32(p, info::kAmCount, 1);
    SetLe32(p, info::kAmStart, kRam + 0x100);
    SetLe32(p, info::kAmEnd, kRam + 0x1FF);
    SetLe32(p, info::kAmPermission, 2);
    ASSERT_EQ(SetTarget(t), 0u);
    // Three different values tell the outcomes apart: 0x5A would mean the target was read, 0xEE
    // that the buffer was left alone, and 0 that the library supplied the data itself.
    sim.target[kRam + 0x100] = 0x5A;
    sim.log.clear();
    std::vector<uint8_t> buffer(0x100, 0xEE);
    ASSERT_EQ(host.DUMP(kRam + 0x100, kRam + 0x1FF, 0, buffer.data()), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(0x100, 0));
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2850})) << "only the ROM-state refresh";
}

}  // namespace

namespace {

// Pattern bytes of the logged fill commands, with their unit counts.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Fills(const emusim::EmuSim& sim)
{
    // In a 0x2851 command the 24-bit unit count lies at bytes 4 to 6 and the pattern runs from
    // byte 13 to the end.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> fills;
    for (const emusim::Logged& l : sim.log) {
        if (l.word == 0x2851) {
            const uint32_t units = uint32_t(l.params[4]) << 16 | l.params[5] << 8 | l.params[6];
            fills.emplace_back(units, std::vector<uint8_t>(l.params.begin() + 13, l.params.end()));
        }
    }
    return fills;
}

TEST_F(MemoryTest, FillCommandsAndPatternChecks)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    QMX_VERIFYERR_DATA verify{};
    const uint8_t pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    sim.log.clear();
    // Sixteen bytes in longs make four units in a single command. The pattern is sent already
    // reversed for the little-endian area.
    ASSERT_EQ(host.FILL(kLittleIo, kLittleIo + 15, 1, 2, 4, pattern, &verify), 0u);
    EXPECT_EQ(Fills(sim), (std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{4, {0x44, 0x33, 0x22, 0x11}}}));
    EXPECT_EQ(verify.result, 0u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sim.target[kLittleIo + i], pattern[3 - i % 4]) << "the long 0x11223344, little-endian: " << i;
    }

    sim.log.clear();
    ASSERT_EQ(host.FILL(kRam + 1, kRam + 2, 0, 0, 1, pattern, &verify), 0u);
    // Two bytes starting at an odd address go out as two commands of one unit each, not as one
    // command of two.
    EXPECT_EQ(Fills(sim), (std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{1, {0x11}}, {1, {0x11}}}));

    struct Case {
        uint32_t size, length, code;
    };
    // A pattern must hold whole units: one byte is too short for words, two for longs. Eight bytes
    // pass with byte and long units, while three are refused even for bytes; they would not divide
    // the 16-byte range evenly either.
    const Case cases[] = {{1, 1, 0x01000000}, {2, 2, 0x01000000}, {0, 8, 0}, {0, 3, 0x01000000}, {2, 8, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(host.FILL(kRam, kRam + 15, 0, c.size, c.length, pattern, &verify), c.code)
            << c.size << " " << c.length;
    }
}

TEST_F(MemoryTest, FillVerifyMismatchIsReported)
{
    ASSERT_EQ(SetTarget(Target{}), 0u);
    sim.stuck[kRam + 9] = 0xEE;
    const uint8_t pattern[1] = {0x5A};
    QMX_VERIFYERR_DATA verify{};
    // As with writes, the call returns 0 and the mismatch shows in the record, with the address of
    // the failing byte rather than the start of the range.
    EXPECT_EQ(host.FILL(kRam, kRam + 15, 1, 0, 1, pattern, &verify), 0u);
    EXPECT_EQ(verify.result, 1u);
    EXPECT_EQ(verify.address, kRam + 9);
    EXPECT_EQ(verify.written, 0x5Au);
    EXPECT_EQ(verify.read, 0xEEu);
}

}  // namespace

namespace {

TEST_F(MemoryTest, McuDescriptionLengthFollowsTheCountedLists)
{
    Target t = Target{};
    // The default area record replaces the one in Target, since the flash groups counted below
    // come from it.
    t.area = DefaultAreaRecord();
    uint8_t* p = t.info.data();
    SetLe32(p, info::kRegGroups, 1);
    SetLe32(p, info::kRegEntries, 2);
    p[info::kTableCount] = 3;
    SetLe32(p, info::kListHalfCount, 2);
    ASSERT_EQ(SetTarget(t), 0u);
    // Two flash groups of 12 bytes, one list word, three table entries, two
    // list half-words and one register group of two entries.
    const size_t expected = 4 + 12 + 4 + 12 + 12 + 12 + 4 + 1 + 6 + 6 + 2 + 2 + 32 + 4 + 5 + 1 + 4 + 8 + 1 + 4 + 2 +
                            4 + (4 + 2 * 16) + 1 + 2;
    EXPECT_EQ(sim.log.at(0).params.size(), expected);
    EXPECT_EQ(sim.log.at(0).params[expected - 3], 0) << "the MCU has program flash";
}

}  // namespace
