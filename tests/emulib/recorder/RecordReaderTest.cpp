/*
 * Writes small sample streams into record files through RecordStream, then loads them with a
 * RecordReader and checks what its queries return. Most tests share one path: build a stream,
 * write it as r.rec, load it, then call Scan or Range. Tests of unusual layouts unload the reader,
 * patch header or block fields in a byte copy of the file and load that copy. The calibration
 * table is shared by writer, reader and tests, so it must be set before a record is written.
 */
#include <gtest/gtest.h>

#include "RecordFolder.h"
#include "recorder/FacilityCode.h"
#include "recorder/RecordErrors.h"
#include "recorder/RecordReader.h"
#include "recorder/RecordWriter.h"
#include "recorder/SampleTime.h"
#include "sim/emu/SampleStream.h"

using namespace recorder;
using emusim::SampleStream;
using emusim::StreamFrame;

namespace {

// Holds the one reader that the helpers and tests share; a test that loads a second file unloads
// the first before it.
class RecordQueries : public RecordFolder {
protected:
    void SetUp() override
    {
        RecordFolder::SetUp();
        // The calibration outlives a test, and loading a record can change it, so a test must
        // start from zeros to get uncalibrated times.
        KtwQynClkCalib() = {};
    }
    void TearDown() override
    {
        // The record is let go before its folder is deleted, because Windows refuses to delete a
        // file that is still open.
        reader.Unload();
        RecordFolder::TearDown();
    }

    // Writes r.rec, replacing an earlier one, and leaves it loaded. A failed ASSERT here returns
    // from this helper only; the calling test goes on.
    void Load(const SampleStream& s)
    {
        ASSERT_EQ(RecordStream(Path("r.rec"),
                               [&](const auto& add) {
                                   add(s.bytes.data(), s.bytes.size());
                                   return ktw::kOk;
                               }),
                  0u);
        ASSERT_TRUE(reader.Load(Path("r.rec")));
    }

    // Three CAN samples (type 2) at clocks 1000, 2000 and 3000.
    static SampleStream ThreeCan()
    {
        SampleStream s;
        for (uint64_t c : {1000, 2000, 3000}) {
            // Only the first frame carries the high clock word. One frame must, since the writer
            // drops frames that come before it.
            s.Add({2, c, c == 1000, true, 4, 0, emusim::FourDataWords(uint32_t(c))});
        }
        return s;
    }

    // Type-6 frames of two words, numbered 0 to 299,999 at clocks 0x10000000
    // + 256 n, about 131,000 per block, over three blocks.
    static SampleStream ThreeBlocks()
    {
        SampleStream s;
        s.Add({6, 0x10000000, true, false, 1, 0, {}});
        for (uint64_t k = 1; k < 300000; ++k) {
            // The frame number is cut to 16 bits, so frame 65,536 carries 0 again. Checks on it
            // therefore compare with n & 0xFFFF, not with n.
            s.Add({6, 0x10000000 + (k << 8), false, true, 1, uint32_t(k & 0xFFFF), {}});
        }
        return s;
    }

    // The three blocks of r.rec as a full ring that starts in slot 1: the
    // oldest block in slot 1, the newest in slot 0.
    void WriteRing(const char* name)
    {
        const auto line = Bytes(Path("r.rec"));
        ASSERT_EQ(line.size(), kBlock0 + 3 * kBlockSize);
        // Blocks are copied from the untouched line, not moved within one buffer: writing block 0
        // to slot 1 would otherwise destroy block 1 before it is copied. Blocks 0, 1 and 2 land in
        // slots 1, 2 and 0.
        auto ring = line;
        for (size_t k = 0; k < 3; ++k) {
            std::copy_n(line.begin() + kBlock0 + k * kBlockSize, kBlockSize,
                        ring.begin() + kBlock0 + (k + 1) % 3 * kBlockSize);
        }
        // A block maximum other than 0 is what makes the reader take the slots as a ring; the line
        // has 0 here.
        SetLe(ring, kMaxBlkcnt, 8, 3);
        SetLe(ring, kFirstBlk, 8, 1);
        SetLe(ring, kLastBlk, 8, 0);
        Put(Path(name), ring);
    }

    RecordReader reader;
};

// Both bounds are inclusive, so low = high = 1 by number finds one sample. Bounds by clock are raw
// clocks, not nanoseconds.
struct Query {
    KeyKind kind;
    uint64_t low, high;
};

// A query by clock reports where to continue as a time in nanoseconds, although its bounds are
// clocks; a query by number reports a number.
uint64_t Time(uint64_t clock) { return ClockToTime(clock); }

}  // namespace

TEST(SampleTime, ClocksAndNanoseconds)
{
    // One clock lasts 25/3 ns, and the result is rounded down: 990 clocks are exactly 8250 ns,
    // 1000 are 8333.33 and give 8333.
    EXPECT_EQ(ClockToTime(990), 8250u);
    EXPECT_EQ(ClockToTime(1000), 8333u);
    EXPECT_EQ(ClockToTime(1), 8u);
    EXPECT_EQ(TimeToClock(8250), 990u);
    // Values past the largest clock or time are held at the limit instead of wrapping.
    EXPECT_EQ(ClockToTime(kMaxClock + 1), kMaxTime);
    EXPECT_EQ(TimeToClock(kMaxTime + 1), kMaxClock);
    // Clock 1000 falls at 8333 ns, just before 8334 and just after 8332, so the neighbours on
    // either side are the answers: 1001 and 999.
    EXPECT_EQ(FirstClockAtOrAfter(8334), 1001u);
    EXPECT_EQ(LastClockAtOrBefore(8332), 999u);
    // A calibration that would take the clock below zero gives time 0: 5 - 10 is held at 0, while
    // 1000 - 10 = 990 gives 8250 ns.
    EXPECT_EQ(CalibratedTime(5, -10), 0u);
    EXPECT_EQ(CalibratedTime(1000, -10), 8250u);
}

TEST_F(RecordQueries, RangesCapacitiesAndWhereToContinue)
{
    Load(ThreeCan());
    struct Case {
        const char* name;
        uint32_t type;
        Query q;
        uint64_t capacity;
        bool withTotal;
        uint32_t written;
        uint32_t total;
        uint64_t next;
    };
    // A record of type 2 takes 38 bytes, so a capacity of 38 holds one. The total still counts the
    // matches that did not fit, and next names the first sample not delivered, even one beyond the
    // range; 0 means that none follows.
    const Case cases[] = {
        {"a range before the first sample", 2, {KeyKind::Clock, 0, 900}, 1000, true, 0, 0, Time(1000)},
        {"a buffer for one record, with a total", 2, {KeyKind::Clock, 0, 5000}, 38, true, 1, 3, Time(2000)},
        {"a buffer for one record, without a total", 2, {KeyKind::Clock, 0, 5000}, 38, false, 1, 0, Time(2000)},
        {"between two samples", 2, {KeyKind::Clock, 1001, 1999}, 1000, true, 0, 0, Time(2000)},
        {"all by number", 2, {KeyKind::Number, 0, 10}, 1000, true, 3, 3, 0},
        {"the middle sample by number", 2, {KeyKind::Number, 1, 1}, 1000, true, 1, 1, 2},
        {"the last sample by clock", 2, {KeyKind::Clock, 3000, 3000}, 1000, true, 1, 1, 0},
        {"a type without a record", 1, {KeyKind::Clock, 0, 5000}, 1000, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.capacity);
        // Starting at 99 shows that Scan itself stores the zeros expected below.
        uint32_t total = 99;
        uint64_t next = 99;
        ScanOutput out;
        out.buffer = buffer.data();
        out.capacity = c.capacity;
        out.total = c.withTotal ? &total : nullptr;
        out.next = &next;
        reader.Scan(c.type, c.q.kind, c.q.low, c.q.high, out);
        EXPECT_EQ(out.written, c.written) << c.name;
        EXPECT_EQ(out.used, 38u * c.written) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
        if (c.withTotal) {
            EXPECT_EQ(total, c.total) << c.name;
        }
    }
}

TEST_F(RecordQueries, RecordsCarryTheCalibratedTime)
{
    // Set before Load, because the writer stores the calibration in the record's header.
    KtwQynClkCalib()[2] = -10;
    Load(ThreeCan());
    EXPECT_EQ(KtwQynClkCalib()[2], -10);  // the record's calibration is the one in force
    std::vector<uint8_t> buffer(38);
    ScanOutput out;
    out.buffer = buffer.data();
    out.capacity = buffer.size();
    // From 8,250 ns: the first clock at or after it, less the calibration.
    reader.Scan(2, KeyKind::Clock, UncalibratedClock(FirstClockAtOrAfter(8250), -10), 5000, out);
    // Time 8250 is clock 990, and 990 - (-10) = 1000 is the raw clock of the first sample. All
    // three samples match, but the buffer has room for one.
    ASSERT_EQ(out.written, 1u);
    EXPECT_EQ(Le(buffer, 0, 8), 8250u);
    EXPECT_EQ(Le(buffer, 8, 4), 0x40u);
    const SampleRange range = reader.Range(2);
    EXPECT_EQ(range.first, 8250u);
    EXPECT_EQ(range.last, CalibratedTime(3000, -10));
    EXPECT_EQ(range.count, 3u);
    EXPECT_EQ(reader.Range(6).count, 0u);
}

TEST_F(RecordQueries, SearchOverManyBlocksInALineAndInARing)
{
    Load(ThreeBlocks());
    reader.Unload();
    WriteRing("ring.rec");
    // Each frame takes two words, and a frame that would fill the block exactly starts the next
    // one, hence the word held back. With 262,075 data words that gives 131,037 frames.
    const uint64_t perBlock = (kBlockDataWords - 2 - 1) / 2 + 1;  // frames in the first block
    for (const char* file : {"r.rec", "ring.rec"}) {
        ASSERT_TRUE(reader.Load(Path(file))) << file;
        EXPECT_EQ(reader.Range(6).count, 300000u) << file;
        // The first frame, both sides of the first block boundary, and the last frame.
        for (const uint64_t n : {uint64_t(0), perBlock - 1, perBlock, uint64_t(299999)}) {
            uint32_t total = 0;
            uint64_t next = 0;
            std::vector<uint8_t> buffer(16);
            ScanOutput out;
            out.buffer = buffer.data();
            out.capacity = buffer.size();
            out.total = &total;
            out.next = &next;
            reader.Scan(6, KeyKind::Number, n, n, out);
            ASSERT_EQ(out.written, 1u) << file << " " << n;
            EXPECT_EQ(Le(buffer, 0, 8), ClockToTime(0x10000000 + (n << 8))) << file << " " << n;
            EXPECT_EQ(Le(buffer, 12, 4), n & 0xFFFF) << file << " " << n;
            EXPECT_EQ(next, n == 299999 ? 0 : n + 1) << file << " " << n;

            ScanOutput byClock;
            byClock.buffer = buffer.data();
            byClock.capacity = buffer.size();
            const uint64_t clock = 0x10000000 + (n << 8);
            reader.Scan(6, KeyKind::Clock, clock, clock, byClock);
            EXPECT_EQ(byClock.written, 1u) << file << " " << n;
            EXPECT_EQ(Le(buffer, 12, 4), n & 0xFFFF) << file << " " << n;
        }
        // A walk from the oldest block to the newest meets every frame once.
        uint32_t total = 0;
        // With no buffer set nothing is stored, yet used still adds up the bytes that the matches
        // would need, 16 for each frame of type 6.
        ScanOutput all;
        all.total = &total;
        reader.Scan(6, KeyKind::Number, 0, UINT64_MAX, all);
        EXPECT_EQ(total, 300000u) << file;
        EXPECT_EQ(all.used, 300000u * 16) << file;
        reader.Unload();
    }
}

// A record is loaded as its header says: only a ring whose ends lie outside
// it is no record. Slots that the file lacks end the load's walk or a query
// with a read error where they are reached; a slot whose offset would wrap
// past the largest file position is a seek error, never another slot.
TEST_F(RecordQueries, BlocksAreReadWhereTheHeaderNamesThem)
{
    Load(ThreeBlocks());
    reader.Unload();
    WriteRing("ring.rec");
    const auto ring = Bytes(Path("ring.rec"));
    enum class Outcome { Refused, LoadSeekError, QueryReadError, Queried };
    struct Case {
        const char* name;
        uint64_t maxBlkcnt, firstBlk, lastBlk;
        size_t fileBytes;
        Outcome outcome;
        uint32_t frames;  // of type 6 met by a query over every number
    };
    const uint64_t wrap = uint64_t(1) << 44;  // 4096 + slot x 1 MiB wraps to 4096
    // The ring of four is walked through slots 1, 2, 3 and 0, and the file ends before slot 3. In
    // the wrap case the maximum is wrap + 1 so that slot wrap lies inside the ring and passes the
    // check of its ends; only the offset can then stop the load.
    const Case cases[] = {
        {"the ring as written", 3, 1, 0, ring.size(), Outcome::Queried, 300000},
        {"the newest block outside the ring", 3, 1, 3, ring.size(), Outcome::Refused, 0},
        {"the oldest block outside the ring", 3, 3, 0, ring.size(), Outcome::Refused, 0},
        {"a ring larger than the file", 4, 1, 0, ring.size(), Outcome::QueryReadError, 0},
        {"a ring whose last slot the file lacks", 3, 1, 0, ring.size() - kBlockSize, Outcome::QueryReadError, 0},
        {"a line past the end of the file", 0, 0, 3, ring.size(), Outcome::QueryReadError, 0},
        {"a line whose oldest block follows its newest: no blocks", 0, 2, 1, ring.size(), Outcome::Queried, 0},
        {"a ring whose oldest slot would wrap onto the first", wrap + 1, wrap, 0, ring.size(), Outcome::LoadSeekError,
         0},
    };
    for (const Case& c : cases) {
        auto bytes = ring;
        // Cutting one block off removes slot 2, which holds the middle block of the ring, so the
        // load succeeds and the query fails on its way.
        bytes.resize(c.fileBytes);
        SetLe(bytes, kMaxBlkcnt, 8, c.maxBlkcnt);
        SetLe(bytes, kFirstBlk, 8, c.firstBlk);
        SetLe(bytes, kLastBlk, 8, c.lastBlk);
        Put(Path("crafted.rec"), bytes);
        if (c.outcome == Outcome::LoadSeekError) {
            EXPECT_THROW(reader.Load(Path("crafted.rec")), qyn_fseek_err) << c.name;
            EXPECT_FALSE(reader.IsLoaded()) << c.name;
            // A load that throws leaves nothing loaded, so there is no query to run and nothing to
            // unload.
            continue;
        }
        ASSERT_EQ(reader.Load(Path("crafted.rec")), c.outcome != Outcome::Refused) << c.name;
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(reader.IsLoaded()) << c.name;
            continue;
        }
        uint32_t total = 0;
        ScanOutput all;
        all.total = &total;
        if (c.outcome == Outcome::QueryReadError) {
            EXPECT_THROW(reader.Scan(6, KeyKind::Number, 0, UINT64_MAX, all), qyn_fread_err) << c.name;
        } else {
            reader.Scan(6, KeyKind::Number, 0, UINT64_MAX, all);
            EXPECT_EQ(total, c.frames) << c.name;
        }
        reader.Unload();
    }
}

// A line's walk goes on from block to block up to the newest block the
// header names, however many blocks its ends count: a line that starts
// after slot 0 still has its blocks from slot 0 on, and ends at the newest
// block or at the first slot the file lacks.
TEST_F(RecordQueries, ALinesWalkEndsAtItsNewestBlock)
{
    Load(ThreeBlocks());
    reader.Unload();
    const auto line = Bytes(Path("r.rec"));
    struct Case {
        const char* name;
        uint64_t firstBlk, lastBlk;
        bool readError;
    };
    // The ends count 2 - 1 + 1 = 2 and 3 - 1 + 1 = 3 blocks, while the walks cover slots 0 to 2
    // and 0 to 3. The file holds slots 0 to 2.
    const Case cases[] = {
        {"two blocks counted, the newest in slot 2", 1, 2, false},
        {"three blocks counted, the newest in slot 3, past the end of the file", 1, 3, true},
    };
    for (const Case& c : cases) {
        auto bytes = line;
        SetLe(bytes, kFirstBlk, 8, c.firstBlk);
        SetLe(bytes, kLastBlk, 8, c.lastBlk);
        Put(Path("crafted.rec"), bytes);
        ASSERT_TRUE(reader.Load(Path("crafted.rec"))) << c.name;
        uint32_t total = 0;
        ScanOutput all;
        all.total = &total;
        if (c.readError) {
            EXPECT_THROW(reader.Scan(6, KeyKind::Number, 0, UINT64_MAX, all), qyn_fread_err) << c.name;
        } else {
            reader.Scan(6, KeyKind::Number, 0, UINT64_MAX, all);
            // Without the block in slot 0 the total would be 300,000 - 131,037 = 168,963.
            EXPECT_EQ(total, 300000u) << c.name;
        }
        reader.Unload();
    }
}

TEST_F(RecordQueries, FilesThatAreNoRecords)
{
    EXPECT_THROW(reader.Load(Path("missing.rec")), qyn_fopen_err);
    Put(Path("empty.rec"), {});
    EXPECT_THROW(reader.Load(Path("empty.rec")), qyn_fread_err);
    EXPECT_FALSE(reader.IsLoaded());
    // The leading name matches, but the number at offset 8 is 2 where the writer puts 1. Such a
    // file is refused by the return value, while one that cannot be opened or has no bytes throws.
    Put(Path("other.rec"), {'L', 'P', 'R', 'U', 'P', 'D', 'E', 0, 2, 0, 0, 0});
    EXPECT_FALSE(reader.Load(Path("other.rec")));
    // A short header is read as far as it goes.
    Put(Path("short.rec"), {'L', 'P', 'R', 'U', 'P', 'D', 'E', 0, 1, 0});
    // The ten bytes end inside the number at offset 8. The load still succeeds, and the record
    // counts as one without frames.
    EXPECT_TRUE(reader.Load(Path("short.rec")));
    EXPECT_EQ(reader.Range(2).count, 0u);
    reader.Unload();
}

TEST_F(RecordQueries, ABlockLargerThanItsSlotIsAFormatError)
{
    Load(ThreeCan());
    reader.Unload();
    auto bytes = Bytes(Path("r.rec"));
    // The first word of a block is its count of data words; one more than a slot can hold is the
    // smallest bad value.
    SetLe(bytes, kBlock0, 4, kBlockDataWords + 1);
    Put(Path("r.rec"), bytes);
    // The load does not check this count; the error comes when a query reads the block.
    ASSERT_TRUE(reader.Load(Path("r.rec")));
    ScanOutput out;
    EXPECT_THROW(reader.Scan(2, KeyKind::Number, 0, 10, out), fpga_format_err);
}
