/*
 * Tests how an address range is cut into pieces and what the kept MCU records say about an
 * address. The step and byte-swapping helpers are pure functions and need no setup. The other
 * tests build an area record, keep it with SetKeptMcuRecords, run SetFwCtrlData and then query the
 * classification functions. Kept records are shared state that outlives a test, so both fixtures
 * put the defaults back in teardown.
 */
#include <gtest/gtest.h>

#include "emulib/harness/RamOnlyTarget.h"
#include "emulib/memory/BareArea.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/AccessSteps.h"
#include "memory/AddrClass.h"
#include "memory/EndianState.h"
#include "memory/MemArea.h"

namespace {

using namespace mcu;

TEST(AccessSteps, AlignmentWalk)
{
    struct Case {
        // size is the power of two of the access unit: 0 for bytes, 1 for words, 2 for long words.
        uint32_t start, end, size;
        bool merge;
        std::vector<AccessStep> steps;
    };
    // Steps lead up to a four-byte boundary, run over the aligned middle and finish the tail. From
    // 0x1002 to 0x1009 in words that is one word, the aligned 0x1004..0x1007, and one word. For
    // long words the tail shrinks by size: 0x100C..0x100E becomes a word and a byte. Unaligned
    // byte runs stay single bytes unless merge joins those from the boundary on. The last row ends
    // at the top of the address space, where an address counter would wrap to 0.
    const Case cases[] = {
        {0x1001, 0x1001, 0, false, {{0x1001, 0x1001, 0}}},
        {0x1002, 0x1009, 1, false, {{0x1002, 0x1003, 1}, {0x1004, 0x1007, 1}, {0x1008, 0x1009, 1}}},
        {0x1001, 0x1006, 0, false,
         {{0x1001, 0x1001, 0}, {0x1002, 0x1002, 0}, {0x1003, 0x1003, 0}, {0x1004, 0x1004, 0}, {0x1005, 0x1005, 0},
          {0x1006, 0x1006, 0}}},
        {0x1001, 0x1006, 0, true,
         {{0x1001, 0x1001, 0}, {0x1002, 0x1002, 0}, {0x1003, 0x1003, 0}, {0x1004, 0x1006, 0}}},
        {0x1000, 0x100E, 2, false, {{0x1000, 0x100B, 2}, {0x100C, 0x100D, 1}, {0x100E, 0x100E, 0}}},
        {0xFFFFFFF0, 0xFFFFFFFF, 2, false, {{0xFFFFFFF0, 0xFFFFFFFF, 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessSteps(c.start, c.end, c.size, c.merge), c.steps) << std::hex << c.start << ".." << c.end;
    }
}

class Classification : public ::testing::Test {
protected:
    void SetUp() override
    {
        AreaRecord a = DefaultAreaRecord();
        uint8_t* p = a.data();
        SetLe32(p, area::kRamCount, 2);
        // The two RAM areas touch at 0x2000, so a piece has to stop at an area's end even when the
        // next byte is RAM as well.
        SetLe32(p, area::kRamStart, 0x1000);
        SetLe32(p, area::kRamEnd, 0x1FFF);
        SetLe32(p, area::kRamStart + 4, 0x2000);
        SetLe32(p, area::kRamEnd + 4, 0x2FFF);
        SetLe32(p, area::kPfCount, 1);
        SetLe32(p, area::kPfStart, 0x00400000);
        SetLe32(p, area::kPfBlockSize, 0x1000);
        SetLe32(p, area::kPfBlocks, 4);
        SetLe32(p, area::kDfCount, 0);
        SetLe32(p, area::kFcuSize, 0);
        SetLe32(p, area::kExCount, 1);
        SetLe32(p, area::kExStart, 0xFF000000);
        SetLe32(p, area::kExEnd, 0xFFFFFFFF);
        SetKeptMcuRecords(a, DefaultInfoRecord());
        SetFwCtrlData();
        SetALORV(1);
    }
    void TearDown() override { InitQmxIfMcuData_Mcu(); }
    void SecureClass(uint32_t c)
    {
        // Starts from the defaults on each call, so nothing of an earlier class setting is left in
        // the kept record.
        DbgRecord d = DefaultDbgRecord();
        SetLe32(d.data(), dbg::kSecureClass, c);
        SetKeptDbgRecord(d);
    }
};

TEST_F(Classification, LeadingPieces)
{
    struct Case {
        uint32_t start, end, access;
        uint32_t length, kind, valid;
    };
    SecureClass(3);
    // Lengths count from start to the end of the first piece. From 0x00401800 the piece stops at
    // the end of its 0x1000-byte flash block, 0x00401FFF, giving 0x800 and not the rest of the
    // group. The gap before RAM gives 0x1000 - 0x0F00 = 0x100 bytes and is not valid. The debug
    // window at 0x0100B000 may be read but not written.
    const Case cases[] = {
        {0x1FFF, 0x2000, marea::kRead, 1, marea::kRam, 1},
        {0x0F00, 0x1FFF, marea::kRead, 0x100, marea::kOther, 0},
        {0x00401800, 0x00405000, marea::kRead, 0x800, marea::kMramCode, 1},
        {0x0100B000, 0x0100B003, marea::kRead, 4, marea::kOther, 1},
        {0x0100B000, 0x0100B003, marea::kWrite, 4, marea::kOther, 0},
        {0x00080010, 0x00080013, marea::kWrite, 4, marea::kOther, 1},
        {0xFF000000, 0xFFFFFFFF, marea::kRead, 0x01000000, marea::kExternal, 1},
    };
    for (const Case& c : cases) {
        uint64_t length = 0;
        // No row expects 99 or 9, so an output the call leaves unwritten fails the test.
        uint32_t kind = 99, valid = 9;
        ASSERT_EQ(ChkBlockArea(c.start, c.end, &length, &kind, c.access, &valid), 0u);
        EXPECT_EQ(length, c.length) << std::hex << c.start;
        EXPECT_EQ(kind, c.kind) << std::hex << c.start;
        EXPECT_EQ(valid, c.valid) << std::hex << c.start;
    }
}

TEST_F(Classification, GapUpToAHighAreaIsCountedWithoutWalkingIt)
{
    uint64_t length = 0;
    uint32_t kind = 0, valid = 1;
    // The gap ends just below the external area: 0xFF000000 - 0x08000000 = 0xF7000000 bytes. The
    // call itself still succeeds; that the range is unusable is told through valid alone.
    ASSERT_EQ(ChkBlockArea(0x08000000, 0xFEFFFFFF, &length, &kind, marea::kRead, &valid), 0u);
    EXPECT_EQ(length, 0xF7000000u);
    EXPECT_EQ(valid, 0u);
}

// One RAM area over the whole address space: the leading pieces of
// 0 .. 0xFFFFFFFF, by area and by access method (with an entry over it all
// and without one), are all 2^32 bytes, never 0.
TEST_F(Classification, APieceOfTheWholeAddressSpaceIsTwoToTheThirtyTwoBytes)
{
    const RamOnlyRecords whole = WholeSpaceRamTarget(0);
    SecureClass(0);
    for (const InfoRecord& info : {whole.info, DefaultInfoRecord()}) {
        SetKeptMcuRecords(whole.area, info);
        // Needs 64 bits: 0xFFFFFFFF - 0 + 1 wraps to 0 in 32 bits.
        uint64_t length = 0;
        uint32_t kind = 0, valid = 0;
        ASSERT_EQ(ChkBlockArea(0, 0xFFFFFFFF, &length, &kind, marea::kWrite, &valid), 0u);
        EXPECT_EQ(length, 0x100000000u);
        EXPECT_EQ(kind, marea::kRam);
        uint32_t method = 9, permission = 9;
        ChkAreaAccessMethod(0, 0xFFFFFFFF, &length, &method, &permission);
        EXPECT_EQ(length, 0x100000000u);
        EXPECT_EQ(method, 0u);
        EXPECT_EQ(permission, 0u);
    }
}

TEST(ByteHelpers, MirrorAndSwap)
{
    uint32_t out = 0;
    // With 1 as first argument the low two address bits are inverted, which mirrors a byte within
    // its long word: offset 1 becomes 2 and offset 3 becomes 0.
    OffsetCWriteAddr(1, 0x1001, &out);
    EXPECT_EQ(out, 0x1002u);
    OffsetCWriteAddr(1, 0x1003, &out);
    EXPECT_EQ(out, 0x1000u);
    out = 7;
    // With 2 the output is left as it was, so a caller must give it a value beforehand.
    OffsetCWriteAddr(2, 0x1003, &out);
    EXPECT_EQ(out, 7u);
    uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
    // Size 2 reverses whole groups of four bytes; the last three of the seven fill no group and
    // stay in place.
    ReplaceEndian(b, 2, 7);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 7}));
    const uint32_t values[2] = {0x11223344, 0xA1B2C3D4};
    uint8_t bytes[8] = {};
    ReplaceEndianLWord2Byte(values, bytes, 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4}));
    ReplaceEndianLWord2Byte(values, bytes, 0, 2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xD4, 0xC3, 0xB2, 0xA1}));
}

// The records of an MCU with two program-flash groups, a data-flash group of
// three blocks, one of two, a user-boot area, a big-endian I/O area and a
// big-endian external area.
class RecordAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        AreaRecord a = BareArea();
        uint8_t* p = a.data();
        SetLe32(p, area::kIoCount, 1);
        SetLe32(p, area::kIoStart, 0x00080000);
        SetLe32(p, area::kIoEnd, 0x000FFFFF);
        p[area::kIoEndian] = 1;
        SetLe32(p, area::kPfCount, 2);
        // Eight blocks of 0x1000 end group 0 at 0x00107FFF, so there is a gap before group 1
        // starts at 0x00110000.
        for (uint32_t g = 0; g < 2; ++g) {
            SetLe32(p, area::kPfStart + 4 * g, 0x00100000 + 0x10000 * g);
            SetLe32(p, area::kPfBlockSize + 4 * g, 0x1000);
            SetLe32(p, area::kPfBlocks + 4 * g, 8);
        }
        SetLe32(p, area::kDfCount, 2);
        SetLe32(p, area::kDfStart, 0x00200000);
        SetLe32(p, area::kDfBlockSize, 0x100);
        SetLe32(p, area::kDfBlocks, 3);
        SetLe32(p, area::kDfStart + 4, 0x00300000);
        SetLe32(p, area::kDfBlockSize + 4, 0x100);
        SetLe32(p, area::kDfBlocks + 4, 2);
        // The user-boot area counts as MCU ROM but as neither program nor data flash.
        SetLe32(p, area::kUbStart, 0x00400000);
        SetLe32(p, area::kUbEnd, 0x00400FFF);
        SetLe32(p, area::kExCount, 1);
        SetLe32(p, area::kExStart, 0x01000000);
        SetLe32(p, area::kExEnd, 0x01FFFFFF);
        p[area::kExEndian] = 1;
        SetKeptMcuRecords(a, info);
        SetFwCtrlData();
    }
    void TearDown() override { InitQmxIfMcuData_Mcu(); }
    // The trusted-memory areas of both banks in the register operation groups.
    // The first bank at 0x00100000..0x00100FFF, the second as given.
    void KeepTrustedMemory(uint32_t groups, uint32_t start2, uint32_t end2)
    {
        // Groups are numbered from 0: entry 0 of groups 8 and 9 holds the first bank's start and
        // end, and that of 10 and 11 the second's. A count of 10 therefore leaves the second bank
        // out even though its cells are filled.
        SetLe32(info.data(), info::kRegGroups, groups);
        SetLe32(info.data(), info::RegCell(info::kRegAddr, 8, 0), 0x00100000);
        SetLe32(info.data(), info::RegCell(info::kRegAddr, 9, 0), 0x00100FFF);
        SetLe32(info.data(), info::RegCell(info::kRegAddr, 10, 0), start2);
        SetLe32(info.data(), info::RegCell(info::kRegAddr, 11, 0), end2);
        SetKeptMcuRecords(GetMcuAreaDataORV(), info);
    }
    // A member, so that later changes build on the record SetUp kept.
    InfoRecord info = DefaultInfoRecord();
};

TEST_F(RecordAnswers, FlashAddresses)
{
    // groupEnd is the end of the whole group, not of one block: 0x00100000 + 8 * 0x1000 - 1 =
    // 0x00107FFF. Addresses outside program flash, data flash included, get the last group's end.
    // The data group of three blocks ends at 0x002002FF, and 0x00300200 is one past the group of
    // two.
    struct Case {
        uint32_t address;
        uint32_t program, data, rom;
        uint32_t groupEnd;
    } cases[] = {
        {0x00100000, 1, 0, 1, 0x00107FFF},
        {0x00117FFF, 1, 0, 1, 0x00117FFF},
        {0x00118000, 0, 0, 0, 0x00117FFF},  // in no group: the last group's end
        {0x002002FF, 0, 1, 1, 0x00117FFF},
        {0x00300200, 0, 0, 0, 0x00117FFF},
        {0x00400FFF, 0, 0, 1, 0x00117FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(IsProgramRomAddr(c.address), c.program);
        EXPECT_EQ(IsDataRomAddr(c.address), c.data);
        EXPECT_EQ(IsMcuRomAddr(c.address), c.rom);
        EXPECT_EQ(GetFlashRomBlockEndAddr(c.address), c.groupEnd);
    }
    EXPECT_EQ(GetDataFlashBlockNum(), 5u);
    SetKeptMcuRecords(BareArea(), info);
    EXPECT_EQ(GetFlashRomBlockEndAddr(0x00100000), 0xFFFFFFFFu) << "no groups";
    EXPECT_EQ(GetDataFlashBlockNum(), 0u);
}

TEST_F(RecordAnswers, ByteOrderOfAnAddress)
{
    McuModeSettings mode = GetMcuModeSettings();
    // A big-endian target makes the debug window's fixed 0 stand out. The mode has to be set
    // before InitEndianState, which takes the target's order from it.
    mode.endian = 1;
    SetMcuModeSettings(mode);
    InitEndianState();
    struct Case {
        uint32_t address;
        uint8_t order;
    } cases[] = {
        {0x00080000, 1},  // the I/O area's
        {0x0100B000, 0},  // the debug register window
        {0x01000000, 1},  // the external area's
        {0x00100000, 1},  // the target's
    };
    for (const Case& c : cases) {
        uint8_t order = 9;
        GetEndianType(c.address, &order);
        EXPECT_EQ(order, c.order) << std::hex << c.address;
    }
    InitQmxCmdMcuData_Mcu();
    InitEndianState();
}

// The second bank's trusted memory counts when the record has more than ten
// register operation groups and gives its start, and is looked for only below
// the first bank: an address above the first bank's end is outside, whatever
// the second bank holds.
TEST_F(RecordAnswers, TrustedMemoryOfBothBanks)
{
    // An area's end belongs to it, so 0x00101000 and 0x000F1000 are the first addresses outside. A
    // second start of 0 means no second bank, which is why 0x800 is outside although it lies below
    // end2. In the last row the address is in the second bank's range but above the first bank, so
    // it is not found.
    struct Case {
        uint32_t groups, start2, end2;
        uint32_t address;
        uint32_t inside;
    } cases[] = {
        {12, 0x000F0000, 0x000F0FFF, 0x00100800, 1}, {12, 0x000F0000, 0x000F0FFF, 0x00101000, 0},
        {12, 0x000F0000, 0x000F0FFF, 0x000F0800, 1}, {12, 0x000F0000, 0x000F0FFF, 0x000F1000, 0},
        {10, 0x000F0000, 0x000F0FFF, 0x000F0800, 0}, {12, 0, 0x000F0FFF, 0x00000800, 0},
        {12, 0x00110000, 0x00110FFF, 0x00110800, 0},
    };
    for (const Case& c : cases) {
        KeepTrustedMemory(c.groups, c.start2, c.end2);
        EXPECT_EQ(ChkTmArea(c.address), c.inside) << c.groups << " " << std::hex << c.start2 << " " << c.address;
    }
}

}  // namespace
