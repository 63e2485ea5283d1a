/*
 * Checks the cache that collects changes to the extra flash area before they are programmed. A
 * write first loads the whole area from the simulated target, then changes bytes in the cache and
 * marks their 16-byte lines; WriteFlashExec later programs the marked lines that are open to
 * downloads and drops the cache. The tests compare the cached bytes, the line marks and the flash
 * commands in the simulator's log. Reads use the area's target address, while programming uses the
 * area's own numbering.
 */
#include <gtest/gtest.h>

#include "emulib/control/osm/OsmFixture.h"
#include "memory/ExtraCache.h"
#include "memory/MemArea.h"
#include "memory/MemWrite.h"

namespace {

using namespace mcu;

// An extra area of five lines at 0x00FE7000, numbered from 0x40 in its own
// numbering: OFS1 in line 1, the ID code filling line 2, the lines 3 and 4
// closed to downloads.
constexpr uint32_t kRead = 0x00FE7000, kBase = 0x40, kSize = 0x50;
// OFS1 comes to 0x50 and the ID code to 0x60 through 0x6F, sixteen bytes that fill one line
// exactly.
constexpr uint32_t kOfs1 = kBase + 0x10, kIdFirst = kBase + 0x20, kIdLast = kBase + 0x2F;

class ExtraCacheTest : public OsmFixture {
protected:
    void SetUp() override
    {
        OsmFixture::SetUp();
        ExtraArea(kRead, kBase, kSize);
        // The closed range is given as offsets from the start of the area, 0x30 to 0x4F, unlike
        // the OFS1 and ID code positions below, which use the area's own numbering.
        def[16] = 0x30;
        def[17] = 0x4F;
        def[19] = kOfs1;
        def[20] = kIdFirst;
        def[21] = kIdLast;
        fw[2] = 2;  // OFS1 in the extra area
        fw[4] = 1;  // ID code in the extra area
        Apply();
        // Each byte differs from its neighbours and none is 0xFF (the last is 0xEF), so loaded
        // bytes cannot be mistaken for erased ones.
        for (uint32_t i = 0; i < kSize; ++i) {
            sim.target[kRead + i] = uint8_t(0xA0 + i);
        }
    }
    void WriteExtra(uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        Write(marea::kExtra, kRead + offset, bytes);
    }
    // Copies straight out of the cache without loading it, so a test must have caused a load
    // first.
    std::vector<uint8_t> Cached(uint32_t offset, uint32_t count)
    {
        return {GetExtraCacheAddr(offset), GetExtraCacheAddr(offset) + count};
    }
    // Flash write commands: target byte and start address.
    std::vector<std::pair<uint8_t, uint32_t>> FlashWrites()
    {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const emusim::Logged& l : sim.log) {
            // The address lies most significant byte first in parameters 10 to 13: 00 00 00 60
            // gives 0x60, the third line. The log's order is kept, so the order of programming is
            // checked too.
            if (l.word == 0x285A) {
                const std::vector<uint8_t>& p = l.params;
                out.push_back({p[0], uint32_t(p[10]) << 24 | p[11] << 16 | p[12] << 8 | p[13]});
            }
        }
        return out;
    }
};

TEST_F(ExtraCacheTest, FirstWriteLoadsTheAreaAndMasksTheIdCode)
{
    WriteExtra(0x04, {0x01, 0x02});
    EXPECT_EQ(GetExtraCacheSet(), 1u);
    EXPECT_EQ(Cached(0x00, 6), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0x02})) << "the target's bytes around";
    EXPECT_EQ(Cached(0x20, 16), std::vector<uint8_t>(16, 0xFF)) << "ID code erased";
    EXPECT_EQ(GetIdcodeChange(), 1u);
    EXPECT_EQ(GetExtraLineWrite(0), 1u);
    EXPECT_EQ(GetExtraLineWrite(1), 0u);
    EXPECT_EQ(GetExtraLineWrite(2), 1u) << "the erased ID code must be programmed";
    EXPECT_EQ(GetStateFlashRomCache(), 1u);
}

TEST_F(ExtraCacheTest, FlaggedLinesAreProgrammedAtTheWriteBaseExceptClosedOnes)
{
    WriteExtra(0x00, {0x01});
    WriteExtra(0x34, {0x02});
    EXPECT_EQ(GetExtraLineWrite(3), 1u);
    sim.log.clear();
    ASSERT_EQ(WriteFlashExec(0), 0u);
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {{1, kBase}, {1, kBase + 0x20}};
    EXPECT_EQ(FlashWrites(), expected);
    EXPECT_EQ(GetExtraCacheSet(), 0u) << "read again before the next change";
    EXPECT_EQ(GetExtraAreaWrite(), 0u);
}

TEST_F(ExtraCacheTest, DebugBitsOfOfs1InDebugContinueMode)
{
    DebugContinue(1);
    WriteExtra(0x10, {0xFF, 0xFF, 0xFF, 0xFF});
    // Bit 0 of the last byte is bit 24 of the word, so the four 0xFF bytes written become
    // 0xFEFFFFFF.
    EXPECT_EQ(Cached(0x13, 1)[0], 0xFE) << "little endian: the most significant byte last";
    EXPECT_EQ(ClrExtraCacheOfsDbg2Sng(0), 0u);
    EXPECT_EQ(Cached(0x13, 1)[0], 0xFF) << "back to single-chip start";
}

TEST_F(ExtraCacheTest, WordStoredByByteOrder)
{
    struct Case {
        QMXENM_ENDIAN order;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{0, {0x44, 0x33, 0x22, 0x11}}, Case{1, {0x11, 0x22, 0x33, 0x44}}}) {
        ASSERT_EQ(UpdateExtraCache(), 0u);
        // The result is 1 when the cached word had to change and 0 when it already held the value
        // or was out of range.
        EXPECT_EQ(CheckExtraCacheData(c.order, kBase + 0x08, 0x11223344), 1u);
        EXPECT_EQ(Cached(0x08, 4), c.bytes);
        EXPECT_EQ(CheckExtraCacheData(c.order, kBase + 0x08, 0x11223344), 0u) << "nothing left to change";
        // The word would start at 0x8E and run to 0x91, but the area ends at 0x8F.
        EXPECT_EQ(CheckExtraCacheData(c.order, kBase + kSize - 2, 0), 0u) << "a word past the area";
    }
}

TEST_F(ExtraCacheTest, AFailedReadLeavesTheCacheUnloaded)
{
    // The area read fails, so the change has nothing to be merged into and must leave neither a
    // loaded cache nor a pending area write.
    sim.faults[0x2850].status = emusim::EmuSim::kUnknownCommand;
    EXPECT_NE(SetFlashRomCacheMem(marea::kExtra, kRead, 1, 0, std::vector<uint8_t>{1}.data(), 0), 0u);
    EXPECT_EQ(GetExtraCacheSet(), 0u);
    EXPECT_EQ(GetExtraAreaWrite(), 0u);
}

// An MCU that keeps its configuration area as an extra area: a download's
// memory write there goes into the extra cache and marks its line, and the
// direct reading of the whole area leaves the cache loaded.
TEST_F(ExtraCacheTest, MemoryWriteIntoTheConfigurationAreaGoesToTheExtraCache)
{
    fw[fw::kMcuClass] = 3;
    def[def::kCfgFirst] = 1;
    def[def::kCfgCount] = 1;
    def[def::kCfgAlways] = 1;
    Apply();
    AreaRecord area = GetMcuAreaDataORV();
    // The configuration area is added as a second RAM entry; entries are four bytes wide, hence
    // the + 4. The end address is inclusive.
    SetLe32(area.data(), area::kRamCount, 2);
    SetLe32(area.data(), area::kRamStart + 4, kRead);
    SetLe32(area.data(), area::kRamEnd + 4, kRead + kSize - 1);
    SetKeptMcuRecords(area, info);
    // The download is marked open only around the write, so that the later steps run outside it.
    SetDwnpOpenData(1);
    const uint8_t bytes[2] = {0x01, 0x02};
    QMX_VERIFYERR_DATA record{};
    EXPECT_EQ(DO_WRITE(kRead + 0x04, kRead + 0x05, 0, 0, bytes, &record), 0u);
    SetDwnpOpenData(0);
    EXPECT_EQ(Cached(0x00, 6), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0x02}));
    EXPECT_EQ(GetExtraLineWrite(0), 1u);
    EXPECT_EQ(GetStateFlashRomCache(), 1u);

    // With the flags reset the area is read afresh. The two bytes written above were never
    // programmed, so the target's 0xA4 and 0xA5 come back.
    InitExtraCacheFlags();
    ASSERT_EQ(SetExtraCache(0), 0u);
    EXPECT_EQ(GetExtraCacheSet(), 1u);
    EXPECT_EQ(Cached(0x04, 2), (std::vector<uint8_t>{0xA4, 0xA5}));
}

}  // namespace
