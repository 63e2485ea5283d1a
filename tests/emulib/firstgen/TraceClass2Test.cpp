/*
 * Fills a simulated trace buffer by hand and checks the cycle range and records the library
 * reports for it. Each test sets the trace mode first, then writes entries, then places the output
 * pointer, because the pointer and the wrap flag decide which entries count. GetRCY then gives the
 * first and last cycle, and GetRD turns those cycles into records. The cases are a partly filled,
 * a wrapped and an empty buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/firstgen/DurraTraceFixture.h"

// A class-2 MCU's small on-chip buffer read through the first-version
// library's trace count and records. The buffer entries are written as the
// unit stores them: two words (kind, value), or four with flags and stamp.
namespace {

constexpr uint32_t kCtrl = emusim::DurraTraceSim::kCtrl, kOutPtr = emusim::DurraTraceSim::kOutPtr,
                   kBuffer = emusim::DurraTraceSim::kBuffer;
constexpr uint32_t kWrapped = 0x20, kFourWords = 3u << 26;

class Class2Trace : public DurraTraceSession {
protected:
    // Series 2 with its trace variant: the firmware control record marks
    // class-2 trace. The trace unit bits 16-18 stay 0: 64 cycles.
    void ShapeMcu(RamOnlyRecords& records) override
    {
        records.info[mcu::info::kSeries] = 2;
        mcu::SetLe32(records.info.data(), mcu::info::kCaps + 12, 1u << 26 | 1u << 29);
    }

    // w2 selects the entry size: 0 for two words, kFourWords for four. Entries written afterwards
    // must have that many words.
    void SetMode(uint32_t w2)
    {
        QMXORV_RM_DATA rm{{0, 0, w2, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
        ASSERT_EQ(x.SetRM(&rm), 0u);
    }
    void Entry(uint32_t index, std::vector<uint32_t> words)
    {
        for (size_t k = 0; k < words.size(); ++k) {
            // The entry's own word count sets the stride, so entry 1 starts at byte 8 with two
            // words and at byte 16 with four.
            trace.SetWord(kBuffer + 4 * uint32_t(index * words.size() + k), words[k]);
        }
    }
    std::vector<QMXORV_RD_DATA> Records(uint32_t start, uint32_t end, uint32_t want = 0)
    {
        // Both ends are inclusive, so end must not be below start.
        std::vector<QMXORV_RD_DATA> rd(end - start + 1);
        uint32_t info = 0;
        EXPECT_EQ(x.GetRD(start, end, &info, rd.data()), want);
        return rd;
    }

};

TEST_F(Class2Trace, TwoWordEntriesBelowThePointerAreTheCycles)
{
    SetMode(0);
    Entry(0, {4, 0xFFFF0010});
    // This value is data and is expected in word[5], whereas the other two entries' values land in
    // word[1].
    Entry(1, {0x23, 0xCD});
    Entry(2, {2, 0xFFFF0100});
    Entry(3, {4, 0xDEAD});  // beyond the pointer: not recorded
    trace.unit.regs[kOutPtr] = kBuffer + 3 * 8;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    EXPECT_EQ(rcy.first, 0u);
    EXPECT_EQ(rcy.last, 2u);
    EXPECT_EQ(trace.unit.Reg(emusim::DurraTraceSim::kStop), 1u) << "counting stops recording";

    const std::vector<QMXORV_RD_DATA> rd = Records(0, 2);
    EXPECT_EQ(rd[0].type, 7);
    EXPECT_EQ(rd[0].word[1], 0xFFFF0010u);
    EXPECT_EQ(rd[0].word[3], 1u);
    EXPECT_EQ(rd[1].type, 12) << "byte write";
    EXPECT_EQ(rd[1].word[1], 1u);
    EXPECT_EQ(rd[1].word[3], 3u) << "names operand-access event 2";
    EXPECT_EQ(rd[1].word[5], 0xCDu);
    EXPECT_EQ(rd[2].type, 8);
    EXPECT_EQ(rd[2].word[1], 0xFFFF0100u);
    EXPECT_EQ(Records(1, 1)[0].type, 12) << "a later read starts at its own cycle";
    Records(0, 3, 0x01000000);
}

TEST_F(Class2Trace, AWrappedBufferOfFourWordEntriesReadsOldestFirst)
{
    SetMode(kFourWords);
    for (uint32_t k = 0; k < 32; ++k) {
        Entry(k, {4, k, 6, 0x100 + k});
    }
    trace.unit.regs[kCtrl] = kWrapped;
    trace.unit.regs[kOutPtr] = kBuffer + 16;  // the next entry written is entry 1
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    EXPECT_EQ(rcy.last, 31u) << "four-word entries halve the 64 cycles";

    const std::vector<QMXORV_RD_DATA> rd = Records(0, 31);
    for (uint32_t j = 0; j < 32; ++j) {
        // Entry 1 is the oldest, so record 0 is entry 1 and record 31 wraps round to entry 0, the
        // newest.
        const uint32_t entry = (j + 1) % 32;
        EXPECT_EQ(rd[j].type, 7) << j;
        EXPECT_EQ(rd[j].word[1], entry) << j;
        EXPECT_EQ(rd[j].word[2], 0x100 + entry) << "the entry's stamp, record " << j;
    }
}

TEST_F(Class2Trace, AnEmptyBufferCountsNothingAndHasNoRecords)
{
    SetMode(0);
    // A leftover entry must not count while the pointer is at the buffer start without a wrap.
    Entry(0, {4, 1});
    trace.unit.regs[kOutPtr] = kBuffer;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    EXPECT_EQ(rcy.first, 0u);
    // With no cycles, last is first minus one, wrapped to 32 bits.
    EXPECT_EQ(rcy.last, 0xFFFFFFFFu);
    Records(0, 0, 0x01030703);
}

}  // namespace
