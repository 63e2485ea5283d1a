/*
 * Checks how ClassifyArea cuts an address range into stretches, each with a length, a kind and a
 * flag for whether its bytes are known, and how the built library uses that cut. The first tests
 * call it directly on a hand-built ten-area record, with AreaSettings choosing the ROM, debug,
 * extra-area and TM conditions. A walk adds each length to the address to reach the next stretch.
 * The BlockAreaSession tests go through the host calls and watch which addresses reach the
 * simulator.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "emulib/exports/e2e/RunFixture.h"
#include "firstgen/BlockArea.h"
#include "mcu/McuRecords.h"

namespace {

using namespace mcu;
using namespace firstgen;

// Ten areas: one I/O area, two RAM areas (the second holding the extra
// area), a data mat of 8 blocks, a user mat of 16 blocks reaching the top
// of the address space, the user-boot area, two external areas and the two
// plain areas.
AreaRecord TenAreas()
{
    AreaRecord r{};
    uint8_t* p = r.data();
    // Starts and ends lie in two separate arrays of 4-byte entries: the second RAM area has its
    // start at kRamStart + 4 and its end at kRamEnd + 4.
    auto pairs = [&](uint32_t count, uint32_t start, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>> v) {
        SetLe32(p, count, uint32_t(v.size()));
        for (uint32_t i = 0; i < v.size(); ++i) {
            SetLe32(p, start + 4 * i, v[i].first);
            SetLe32(p, end + 4 * i, v[i].second);
        }
    };
    pairs(area::kIoCount, area::kIoStart, area::kIoEnd, {{0x00088000, 0x000FFFFF}});
    pairs(area::kRamCount, area::kRamStart, area::kRamEnd, {{0x00001000, 0x0001FFFF}, {0x00120000, 0x001200FF}});
    pairs(area::kExCount, area::kExStart, area::kExEnd, {{0x01000000, 0x01FFFFFF}, {0x07000000, 0x07FFFFFF}});
    SetLe32(p, area::kDfCount, 1);
    SetLe32(p, area::kDfStart, 0x00100000);
    SetLe32(p, area::kDfBlockSize, 0x800);
    SetLe32(p, area::kDfBlocks, 8);
    // 16 blocks of 0x10000 from 0xFFF00000 end at 0xFFFFFFFF, so the address just past the mat
    // does not fit in 32 bits.
    SetLe32(p, area::kPfCount, 1);
    SetLe32(p, area::kPfStart, 0xFFF00000);
    SetLe32(p, area::kPfBlockSize, 0x10000);
    SetLe32(p, area::kPfBlocks, 16);
    SetLe32(p, area::kUbStart, 0xFF7FC000);
    SetLe32(p, area::kUbEnd, 0xFF7FFFFF);
    // The size covers 0x007FC000 to 0x007FCFFF; the second plain area starts at 0x007FE000, which
    // leaves a gap of 0x1000 bytes.
    SetLe32(p, area::kFcuStart, 0x007FC000);
    SetLe32(p, area::kFcuSize, 0x1000);
    SetLe32(p, area::kFcuRam, 0x007FE000);
    return r;
}

// Entry 1, counted from 0, is the RAM area at 0x00120000, and its flash part is the 0x30 bytes
// from 0x00120050 to 0x0012007F. Writes are known only inside that part and only while a download
// is open; a read with no download open is known throughout.
AreaSettings ExtraArea(bool downloadOpen)
{
    AreaSettings s;
    s.flashKind = 3;
    s.extraRamEntry = 1;
    s.extraFlashFirst = 0x00120050;
    s.extraFlashLast = 0x0012007F;
    s.downloadOpen = downloadOpen;
    return s;
}

// Lets the flash part lie partly or wholly outside the RAM area, where only the overlap counts:
// with 0x00120080 to 0x00130000 a write at 0x00120090 gets 0x70 bytes, up to the RAM end at
// 0x001200FF.
AreaSettings ExtraAreaPart(uint32_t first, uint32_t last)
{
    AreaSettings s = ExtraArea(true);
    s.extraFlashFirst = first;
    s.extraFlashLast = last;
    return s;
}

TEST(BlockAreaTest, StretchesOfTheTenAreaRecord)
{
    const AreaRecord record = TenAreas();
    AreaSettings romOff;
    romOff.romDisabled = true;
    // Starts from romOff, so these cases have the ROM disabled as well; the predicate claims every
    // range for external flash.
    AreaSettings extFlash = romOff;
    extFlash.inExtFlashRom = [](uint32_t, uint32_t) { return true; };
    AreaSettings ocdWrites;
    ocdWrites.ocdAccess = 1;
    AreaSettings ocdReads;
    ocdReads.ocdAccess = 3;
    AreaSettings extraOpenRomOff = ExtraArea(true);
    extraOpenRomOff.romDisabled = true;
    struct Case {
        const char* name;
        AreaSettings settings;
        uint32_t start, end;
        bool write;
        uint32_t length;
        QMXORVENM_MAREA_TYPE kind;
        int32_t known;
    };
    // A length runs to the next boundary even if the requested end is further: from 0xFFF0FFF0 the
    // block ends at 0xFFF0FFFF, which gives 0x10. An unknown gap also stops where a usable area
    // begins. With setting 1 a write at 0x00080000 gets 0x4000 bytes, up to the debug area at
    // 0x00084000, while a read at 0x00084000 may not use that area and runs on as unknown to the
    // I/O area at 0x00088000. An end below the start counts as one byte.
    const Case cases[] = {
        {"two bytes before RAM", {}, 0x00000FFE, 0x00001FFF, false, 2, marea::kOther, 0},
        {"RAM", {}, 0x00001000, 0x00001FFF, false, 0x1000, marea::kRam, 1},
        {"across two user-mat blocks", {}, 0xFFF0FFF0, 0xFFF1000F, false, 0x10, marea::kUserMat, 1},
        {"debug area, setting 1, read", ocdWrites, 0x00084000, 0x0008FFFF, false, 0x4000, marea::kOther, 0},
        {"debug area, setting 1, write", ocdWrites, 0x00084000, 0x0008FFFF, true, 0x2000, marea::kOther, 1},
        {"debug area, setting 3, read", ocdReads, 0x00084000, 0x0008FFFF, false, 0x2000, marea::kOther, 1},
        {"debug area, setting 0", {}, 0x00085000, 0x0008FFFF, true, 0x3000, marea::kOther, 0},
        {"gap ends at the debug area it may use", ocdWrites, 0x00080000, 0x0008FFFF, true, 0x4000, marea::kOther, 0},
        {"I/O", {}, 0x00088000, 0x0008FFFF, true, 0x8000, marea::kOther, 1},
        {"data mat block", {}, 0x00100700, 0x00101FFF, false, 0x100, marea::kDataMat, 1},
        {"data mat, ROM disabled", romOff, 0x00100000, 0x00101FFF, false, 0x800, marea::kOther, 0},
        {"user mat, ROM disabled", romOff, 0xFFF00000, 0xFFFFFFFF, false, 0x10000, marea::kExternal, 1},
        {"user mat in external flash", extFlash, 0xFFF00000, 0xFFFFFFFF, false, 0x10000, marea::kExtFlash, 1},
        {"last user-mat block", {}, 0xFFFF0000, 0xFFFFFFFF, true, 0x10000, marea::kUserMat, 1},
        {"user boot", {}, 0xFF7FC000, 0xFFFFFFFF, false, 0x4000, marea::kUserBoot, 1},
        {"user boot, ROM disabled", romOff, 0xFF7FC000, 0xFFFFFFFF, false, 0x4000, marea::kExternal, 1},
        {"external", {}, 0x07000010, 0x08FFFFFF, false, 0x00FFFFF0, marea::kExternal, 1},
        {"external flash ROM", extFlash, 0x01000000, 0x01000FFF, false, 0x1000, marea::kExtFlash, 1},
        {"second plain area", {}, 0x007FE800, 0x007FFFFF, false, 0x800, marea::kOther, 1},
        {"first plain area", {}, 0x007FC000, 0x007FFFFF, false, 0x1000, marea::kOther, 1},
        {"between the plain areas", {}, 0x007FD000, 0x007FFFFF, false, 0x1000, marea::kOther, 0},
        {"unmapped up to the user boot", {}, 0x08000000, 0xFFFFFFFF, false, 0xF77FC000, marea::kOther, 0},
        {"end below start", {}, 0x00001000, 0x00000000, false, 1, marea::kRam, 1},
        {"extra area, read", ExtraArea(false), 0x00120000, 0x001200FF, false, 0x100, marea::kExtra, 1},
        {"extra area, write, no download", ExtraArea(false), 0x00120000, 0x001200FF, true, 0x100, marea::kOther, 0},
        {"extra area, below its flash part", ExtraArea(true), 0x00120000, 0x001200FF, true, 0x50, marea::kOther, 0},
        {"extra area, in its flash part", ExtraArea(true), 0x00120060, 0x001200FF, true, 0x20, marea::kExtra, 1},
        {"extra area, above its flash part", ExtraArea(true), 0x00120080, 0x001200FF, true, 0x80, marea::kOther, 0},
        {"extra area, ROM disabled", extraOpenRomOff, 0x00120060, 0x001200FF, true, 0xA0, marea::kOther, 0},
        {"extra area, flash part past its RAM", ExtraAreaPart(0x00120080, 0x00130000), 0x00120090, 0x0013FFFF, true,
         0x70, marea::kExtra, 1},
        {"extra area, flash part beyond its RAM", ExtraAreaPart(0x00130000, 0x0013FFFF), 0x00120090, 0x0013FFFF, true,
         0x70, marea::kOther, 0},
        {"extra area RAM of another flash kind", {}, 0x00120060, 0x001200FF, true, 0xA0, marea::kRam, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AreaStretch s = ClassifyArea(record.data(), c.settings, c.start, c.end, c.write);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.known, c.known);
        EXPECT_FALSE(s.touchesTmArea);
    }
}

TEST(BlockAreaTest, UserMatInTheTmAreaIsUnknownAndMarked)
{
    const AreaRecord record = TenAreas();
    AreaSettings tm;
    tm.tmEnabled = true;
    // The range is exactly one user-mat block, number 8 counted from 0: 0xFFF00000 + 8 * 0x10000.
    // The next block, at 0xFFF90000, must be known again.
    tm.inTmArea = [](uint32_t a) { return a >= 0xFFF80000 && a <= 0xFFF8FFFF; };
    const AreaStretch in = ClassifyArea(record.data(), tm, 0xFFF80000, 0xFFFFFFFF, false);
    EXPECT_EQ(in.kind, marea::kUserMat);
    EXPECT_EQ(in.known, 0);
    EXPECT_TRUE(in.touchesTmArea);
    const AreaStretch out = ClassifyArea(record.data(), tm, 0xFFF90000, 0xFFFFFFFF, false);
    EXPECT_EQ(out.known, 1);
    EXPECT_FALSE(out.touchesTmArea);
    // The predicate stays set; turning tmEnabled off must be enough to drop the mark.
    tm.tmEnabled = false;
    EXPECT_FALSE(ClassifyArea(record.data(), tm, 0xFFF80000, 0xFFFFFFFF, false).touchesTmArea);
}

// The whole address space in stretches: every byte once, with a number of
// table walks set by the areas, not by the unmapped bytes between them.
TEST(BlockAreaTest, WholeAddressSpaceEndsInFewTableWalks)
{
    const AreaRecord record = TenAreas();
    for (const AreaRecord& r : {record, AreaRecord{}}) {
        AreaSettings s;
        s.ocdAccess = 2;
        // 64 bits wide, because the last step takes the address to 0x100000000; in 32 bits it
        // would wrap to 0 and the walk would start over.
        uint64_t at = 0, covered = 0, calls = 0, walks = 0;
        while (at <= 0xFFFFFFFF && calls < 1000) {
            const AreaStretch piece = ClassifyArea(r.data(), s, uint32_t(at), 0xFFFFFFFF, false);
            ASSERT_GT(piece.length, 0u);
            covered += piece.length;
            at += piece.length;
            walks += piece.tableWalks;
            ++calls;
        }
        // An empty record leaves 2^32 unmapped bytes, one stretch.
        EXPECT_EQ(covered, 0x100000000u);
        EXPECT_LE(calls, 60u) << "10 areas, 24 mat blocks and the gaps between them";
        EXPECT_LE(walks, calls * 10) << "five lists looked up, and walked once more for the next area";
    }
}

// The built library's memory engine cuts a read with this classification:
// only known stretches reach the target, and the debug register area is
// known to reads while its setting allows them.
class BlockAreaSession : public RunSession {
protected:
    // The addresses of the range that the read of it fetched from the target.
    std::set<uint32_t> ReadAddresses(uint32_t start, uint32_t end)
    {
        std::set<uint32_t> reads;
        sim.busRead = [&](uint32_t address, uint32_t) -> std::optional<uint32_t> {
            if (address >= start && address <= end) {
                reads.insert(address);
            }
            return std::nullopt;
        };
        // The size is computed in 32 bits, so the range must be smaller than the whole address
        // space, for which it would wrap to 0.
        std::vector<uint8_t> b(end - start + 1);
        // The dump has to succeed even if part or all of the range is unknown; skipped bytes show
        // only by their absence from the set.
        EXPECT_EQ(host.DUMP(start, end, 0, b.data()), 0u);
        // The hook refers to this call's locals, so it must be gone before they are.
        sim.busRead = nullptr;
        return reads;
    }
    // Changes one field of the default debug record and sends the record whole, so nothing carries
    // over from an earlier call's record.
    uint32_t SetOcdAccess(uint32_t setting)
    {
        DbgRecord d = DefaultDbgRecord();
        SetLe32(d.data(), dbg::kSecureClass, setting);
        return host.SetDBG(kDbgSize, d.data());
    }
};

// A fill of the whole address space, in a RAM area that spans it, through
// the target CPU: fills as large as their 24-bit unit count allows, every
// byte once (the memory takes each fill by its pattern).
TEST_F(BlockAreaSession, AFillOfTheWholeAddressSpaceFillsEveryByteOnce)
{
    const RamOnlyRecords records = WholeSpaceRamTarget(1);
    ASSERT_EQ(host.SetMCU(kAreaSize, records.area.data(), kFirstVersionInfoSize, records.info.data()), 0u);
    sim.fillsByPattern = true;
    const uint8_t pattern = 0xA5;
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.FILL(0, 0xFFFFFFFF, 0, 0, 1, &pattern, &verify), 0u);
    ASSERT_EQ(sim.fillRuns.size(), 1u);
    EXPECT_EQ(sim.fillRuns[0].first, 0u);
    EXPECT_EQ(sim.fillRuns[0].bytes, 0x100000000u);
    // 256 fills of 0xFFFFF8 bytes cover 0xFFFFF800 bytes, and one more takes the remaining 0x800.
    EXPECT_EQ(sim.Sent(0x2851).size(), 257u) << "0xFFFFF8 bytes a fill";
}

TEST_F(BlockAreaSession, OnlyKnownStretchesAreRead)
{
    // The two bytes below kRam are unmapped and must not be fetched, while the call still
    // succeeds.
    EXPECT_EQ(ReadAddresses(kRam - 2, kRam + 1), (std::set<uint32_t>{kRam, kRam + 1}));
    ASSERT_EQ(SetOcdAccess(0), 0u);
    EXPECT_TRUE(ReadAddresses(kOcdAreaFirst, kOcdAreaFirst + 3).empty());
    ASSERT_EQ(SetOcdAccess(3), 0u);
    EXPECT_EQ(ReadAddresses(kOcdAreaFirst, kOcdAreaFirst + 1), (std::set<uint32_t>{kOcdAreaFirst, kOcdAreaFirst + 1}));
    ASSERT_EQ(SetOcdAccess(1), 0u);
    EXPECT_TRUE(ReadAddresses(kOcdAreaFirst, kOcdAreaFirst + 3).empty()) << "writes only";
}

}  // namespace
