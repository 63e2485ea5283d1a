/*
 * Tests register access through the simulated link: the protect register's opening and closing,
 * byte order on the wire, and the values derived from mode, clock, boot-swap and OFS1 registers.
 * Register contents are placed straight into target memory, and the command log then shows what
 * was sent. The control record belongs to the fixture and is used through an override, so a test
 * that edits it must call SetFwCtrlData again for the change to count. The boot-swap size is
 * likewise kept between calls, and ChkBootSwapSizeInfo has to refresh it after its register
 * changes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "emulib/harness/SfrImage.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/SfrReg.h"

namespace {

using namespace mcu;

constexpr uint32_t kPrcr = 0x000803FE;

class SfrRegTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        InitMcuData_Sfr();
        fwc_ = FwCtrlRecord{};
        // The override keeps pointing at this member, so it must be in place before SetFwCtrlData
        // takes the record up.
        OverrideFwCtrlData(&fwc_);
        SetFwCtrlData();
        SetMcuDefData();
    }
    // The override is dropped here because fwc_ dies with the fixture and the pointer would
    // otherwise dangle.
    void TearDown() override { OverrideFwCtrlData(nullptr); }
    // A 16-bit register of a little-endian area.
    void Set16(uint32_t at, uint16_t v) { sfr::Put(sim, at, 2, v); }
    // The pattern bytes of each logged fill at an address.
    std::vector<std::vector<uint8_t>> Fills(uint32_t at) const
    {
        std::vector<std::vector<uint8_t>> fills;
        for (const emusim::Logged& l : sim.log) {
            const uint32_t start = uint32_t(l.params[7]) << 24 | l.params[8] << 16 | l.params[9] << 8 | l.params[10];
            if (l.word == 0x2851 && start == at) {
                // The pattern runs from byte 13 to the end of the parameters, so its length shows
                // the width of the register write.
                fills.emplace_back(l.params.begin() + 13, l.params.end());
            }
        }
        return fills;
    }
    FwCtrlRecord fwc_{};
};

TEST_F(SfrRegTest, ProtectRegisterCarriesItsKeyAndOpensOnlyWhenNeeded)
{
    ASSERT_EQ(SetMcuPrcrProtect(0x0002), 0u);
    // The value 0x0002 goes out as 0xA502, low byte first, with the key in the high byte.
    EXPECT_EQ(Fills(kPrcr), (std::vector<std::vector<uint8_t>>{{0x02, 0xA5}}));

    sim.log.clear();
    Set16(kPrcr, 0x0003);
    uint32_t opened = 7;
    ASSERT_EQ(EscMcuPrcrProtect(1, 0x0002, &opened), 0u);
    EXPECT_EQ(opened, 0u);
    EXPECT_TRUE(Fills(kPrcr).empty()) << "bits already open: nothing written";

    // Now bit 1 is closed while bit 0 is open. Opening writes 0xA503 and closing writes 0xA501, so
    // the bit that was not asked for keeps its state throughout.
    Set16(kPrcr, 0x0001);
    ASSERT_EQ(EscMcuPrcrProtect(1, 0x0002, &opened), 0u);
    EXPECT_EQ(opened, 1u);
    ASSERT_EQ(EscMcuPrcrProtect(0, 0x0002, &opened), 0u);
    EXPECT_EQ(Fills(kPrcr), (std::vector<std::vector<uint8_t>>{{0x03, 0xA5}, {0x01, 0xA5}}));
}

// An opening inside another (the memory wait's bits 0 and 1 while a flash
// write holds bit 0) closes only the bits it found closed, and the outer
// restore then closes its own bit.
TEST_F(SfrRegTest, NestedOpeningsCloseOnlyWhatEachFoundClosed)
{
    Set16(kPrcr, 0x0000);
    uint32_t outer = 0, inner = 0;
    uint16_t found = 0;
    ASSERT_EQ(EscMcuPrcrProtect(1, 0x0001, &outer), 0u);
    // The inner call asks for bits 0 and 1 but finds only bit 1 closed, so found is 0x0002. The
    // register goes 0, 1, 3, then back to 1 and 0.
    ASSERT_EQ(EscMcuPrcrProtect(1, 0x0003, &inner, &found), 0u);
    EXPECT_EQ(inner, 1u);
    EXPECT_EQ(found, 0x0002);
    // Closing must use found, not the requested 0x0003, which would also clear bit 0 while the
    // outer opening still relies on it.
    ASSERT_EQ(EscMcuPrcrProtect(0, found, &inner), 0u);
    EXPECT_EQ(sfr::Get(sim, kPrcr, 2), 0x0001u) << "the outer bit stays open";
    ASSERT_EQ(EscMcuPrcrProtect(0, 0x0001, &outer), 0u);
    EXPECT_EQ(Fills(kPrcr), (std::vector<std::vector<uint8_t>>{{0x01, 0xA5}, {0x03, 0xA5}, {0x01, 0xA5}, {0x00, 0xA5}}));
}

// A register's value goes over the wire in its area's byte order, which the
// command names, lies so in the target, and comes back as the same value.
TEST_F(SfrRegTest, RegistersTravelInTheByteOrderOfTheirArea)
{
    struct Case {
        uint8_t areaOrder;
        QMXENM_MACCESS_SIZE size;
        uint32_t value;
        std::vector<uint8_t> wire;
    } cases[] = {
        {1, 1, 0x1234, {0x12, 0x34}},
        {0, 1, 0x1234, {0x34, 0x12}},
        {1, 2, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0, 2, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {1, 0, 0x5A, {0x5A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.areaOrder) << " " << c.size);
        AreaRecord area = DefaultAreaRecord();
        area[area::kIoEndian] = c.areaOrder;
        SetKeptMcuRecords(area, GetMcuInfoDataORV());
        // The simulator must hold the range in the same order as the area record states. The list
        // is emptied first so that a big-endian range from the case before does not linger.
        sim.bigEndian.clear();
        if (c.areaOrder == 1) {
            sim.bigEndian.emplace_back(0x00080000, 0x000FFFFF);
        }
        sim.log.clear();
        ASSERT_EQ(SetMcuSfrValue(0x00080100, c.size, c.value), 0u);
        EXPECT_EQ(Fills(0x00080100), std::vector<std::vector<uint8_t>>{c.wire});
        ASSERT_EQ(sim.Sent(0x2851).size(), 1u);
        EXPECT_EQ(sim.Sent(0x2851)[0]->params[1], c.areaOrder) << "the fill names the area's byte order";
        // Reading the value back is not enough by itself: a swap made wrongly in both directions
        // would cancel out, so the stored bytes are checked one by one.
        for (size_t k = 0; k < c.wire.size(); ++k) {
            EXPECT_EQ(sim.target[0x00080100 + uint32_t(k)], c.wire[k]) << "as the area holds it: " << k;
        }
        uint32_t back = 0;
        ASSERT_EQ(GetMcuSfrValue(0x00080100, c.size, &back), 0u);
        EXPECT_EQ(back, c.value);
        ASSERT_FALSE(sim.Sent(0x2850).empty());
        EXPECT_EQ(sim.Sent(0x2850).back()->params[1], c.areaOrder) << "the read names it too";
    }
}

TEST_F(SfrRegTest, ModeClockAndBootSwapRegisters)
{
    // Address 0x00080023 is the fourth byte of the little-endian word at 0x00080020, which is why
    // 0x0A there reads back as 0xA from bits 24 to 27.
    sim.target[0x00080023] = 0x0A;  // bits 24..27 of the clock control word
    Set16(0x00080002, 0x0020);
    uint32_t v = 0;
    ASSERT_EQ(GetMcuSckcrIckVal(&v), 0u);
    EXPECT_EQ(v, 0xAu);
    ASSERT_EQ(GetMcuUsrBootMode(&v), 0u);
    EXPECT_EQ(v, 1u);

    struct Swap {
        uint8_t byte;
        uint16_t word;
        uint32_t active;
    };
    // With bit 7 of the byte set, the swap is active when bit 8 of the word equals bit 6 of the
    // byte: 0xC0 needs 0x0100 and 0x80 needs 0. With bit 7 clear, the last row is inactive even
    // though the word's bit is set.
    for (const Swap& c : {Swap{0xC0, 0x0100, 1}, Swap{0xC0, 0, 0}, Swap{0x80, 0, 1}, Swap{0x80, 0x0100, 0},
                          Swap{0x40, 0x0100, 0}}) {
        sim.target[0x007FC0B6] = c.byte;
        Set16(0x007FC0B0, c.word);
        uint32_t active = 7;
        ASSERT_EQ(ChkBootSwap(&active), 0u);
        EXPECT_EQ(active, c.active) << std::hex << int(c.byte) << " " << c.word;
    }
    // The top two bits of the register pick the size, and the two highest settings share 0x4000.
    for (const auto& [top, size] : {std::pair{0xC000u, 0x4000u}, {0x8000u, 0x4000u}, {0x4000u, 0x2000u},
                                    {0x0000u, 0x1000u}}) {
        Set16(0, uint16_t(top));  // the boot swap register of this definition record
        ASSERT_EQ(ChkBootSwapSizeInfo(), 0u);
        EXPECT_EQ(GetBootSwapSize(), size);
    }
}

TEST_F(SfrRegTest, Ofs1IsReadWithTheDirectRead)
{
    fwc_[2] = 1;
    SetFwCtrlData();
    for (uint32_t i = 0; i < 4; ++i) {
        // The bytes 11, 22, 33, 44 at rising addresses make 0x44332211 when read little-endian.
        sim.target[0xFFFFFF88 + i] = uint8_t(0x11 * (i + 1));
    }
    uint32_t v = 0;
    ASSERT_EQ(GetMcuOfs1(&v), 0u);
    EXPECT_EQ(v, 0x44332211u);
    // The class is still 0 in this record, so no swap state is read and the single 0x285C is the
    // whole traffic.
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x285C}));
}

// On the MCU classes with a boot swap, OFS1 moves down by a swap region
// while the swap is active; a failed read of the swap state is returned,
// and no OFS1 is read at the unswapped address.
TEST_F(SfrRegTest, Ofs1FollowsTheBootSwapOrReturnsItsFailedRead)
{
    struct Case {
        uint32_t mcuClass;
        uint32_t swapByte, swapWord;
    };
    // Class 1 has its swap byte and word at one pair of addresses, classes 2 and 5 at another.
    const Case cases[] = {{1, 0x007FC0B6, 0x007FC0B0}, {2, 0x007FC1D8, 0x007FC1C0}, {5, 0x007FC1D8, 0x007FC1C0}};
    // With 4 KiB regions OFS1 is looked for at 0xFFFFEF88. The test stores its bytes only there,
    // so the expected value proves that the address was moved.
    constexpr uint32_t kSwapped = 0xFFFFFF88 - 0x1000;
    for (const Case& c : cases) {
        // Each class runs three times: with no failure, with the swap byte's read failing, and
        // with the swap word's read failing.
        for (const std::optional<uint32_t> failing :
             {std::optional<uint32_t>{}, std::optional(c.swapByte), std::optional(c.swapWord)}) {
            SCOPED_TRACE(testing::Message() << "class " << c.mcuClass << std::hex << " failing at "
                                            << failing.value_or(0));
            fwc_[2] = 1;
            fwc_[fw::kMcuClass] = c.mcuClass;
            SetFwCtrlData();
            Set16(0, 0x0000);  // the boot swap register: regions of 4 KiB
            ASSERT_EQ(ChkBootSwapSizeInfo(), 0u);
            // 0xC0 together with 0x0100 is the active state, so a run without a fault must take
            // the swapped address.
            sim.target[c.swapByte] = 0xC0;
            Set16(c.swapWord, 0x0100);
            for (uint32_t i = 0; i < 4; ++i) {
                sim.target[kSwapped + i] = uint8_t(0x11 * (i + 1));
            }
            // Clearing the log here leaves out the read of the swap size, so the commands counted
            // below belong to GetMcuOfs1 alone.
            sim.log.clear();
            if (failing) {
                sim.faultsOnce = {{0x2850, *failing, {.status = 0x0102}}};
            }
            uint32_t v = 7;
            EXPECT_EQ(GetMcuOfs1(&v), failing ? 0x01010100u : 0u);
            // On failure the output keeps its 7, so callers must test the return value before
            // using it.
            EXPECT_EQ(v, failing ? 7u : 0x44332211u);
            EXPECT_EQ(sim.Sent(0x285C).size(), failing ? 0u : 1u);
        }
    }
}

}  // namespace
