/*
 * Checks how the class byte and feature words of an MCU information record shape two derived
 * records, then drives the host library against a simulated target. The first test calls the two
 * selection functions directly and needs no session. The others share one fixture, which puts a
 * second simulator's ID code handling into the session's simulator, so changing that second object
 * changes the answer the host receives. Option-word and processor-mode checks depend on the class
 * last set, so SetMcuClass has to succeed before SetFMCD or SetPMOD is tried. Tests that count
 * commands clear the log just before the call they measure.
 */
#include <cstring>

#include "emulib/exports/e2e/RunFixture.h"
#include "firstgen/McuClass.h"
#include "sim/emu/FirstGenSim.h"

namespace {

// The four words lie side by side from kCaps on, and each one not given is written as 0, so a
// default record's features cannot select a variant. A case named F36.27 therefore sets bit 27 of
// w36, the word at kCaps + 4.
mcu::InfoRecord Info(uint8_t cls, uint32_t w32 = 0, uint32_t w36 = 0, uint32_t w40 = 0, uint32_t w44 = 0)
{
    mcu::InfoRecord info = mcu::DefaultInfoRecord();
    info[mcu::info::kSeries] = cls;
    mcu::SetLe32(info.data(), mcu::info::kCaps, w32);
    mcu::SetLe32(info.data(), mcu::info::kCaps + 4, w36);
    mcu::SetLe32(info.data(), mcu::info::kCaps + 8, w40);
    mcu::SetLe32(info.data(), mcu::info::kCaps + 12, w44);
    return info;
}

// Every case starts from records whose fields all hold a marker, so that a
// field a class does not name shows whether it was cleared or kept.
TEST(McuClassRecordsTest, SelectedFieldsPerClassAndVariant)
{
    // The marker must differ from every value a case expects to be selected, or a kept field would
    // pass for a written one.
    constexpr uint32_t kBefore = 0xEE;
    struct Case {
        const char* name;
        mcu::InfoRecord info;
        // Pairs of field index and expected value; a field that is not listed is not checked.
        std::vector<std::pair<size_t, uint32_t>> def;
        std::vector<std::pair<size_t, uint32_t>> fw;
    };
    // A two-bit variant is written as its value shifted to its lower bit: 3u << 21 sets bits 21
    // and 22 (variant 11), while 2u << 21 sets bit 22 alone (variant 10).
    const Case cases[] = {
        {"class 0", Info(0), {{0, 0xFFFFFFFF}, {1, 0x7FFFB2}, {2, 1}, {3, 0x7FC454}, {4, 0}}, {{5, 0}, {0, 0}}},
        {"class 3, flash variant 11", Info(3, 3u << 21), {{1, 0x7FFFB0}, {26, 0x7FFFB8}, {2, 0}, {7, 2}},
         {{5, 5}, {13, 2}, {14, 2}, {8, 0}}},
        {"class 3, F36.27", Info(3, 0, 1u << 27), {{1, 0x7FFFB2}, {2, 8}, {26, 0x7FFFB6}}, {{5, 1}, {13, 1}, {14, 0}}},
        {"class 2, variant 01, trace variant 01", Info(2, 0, 0, 0, 1u << 26 | 1u << 29), {{19, 0x6C}, {25, 0xFFFC0000}},
         {{5, 3}, {8, 1}, {12, 2}, {19, 1}, {9, 0}, {10, 0}, {11, 0}, {17, 0}, {18, 0}, {7, 0}}},
        {"class 2, variant 01 without the trace variant keeps the trace fields", Info(2, 1u << 28, 0, 0, 1u << 26),
         {{13, 0x12006C}, {16, 0}},
         {{8, kBefore}, {9, kBefore}, {10, kBefore}, {11, kBefore}, {12, kBefore}, {17, kBefore}, {18, kBefore},
          {7, 0}, {14, 0}, {22, 1}}},
        {"class 2, flash variant 11", Info(2, 3u << 21), {{1, 0x7FFFB0}, {26, 0x7FFFB8}}, {{5, 5}, {1, 0}, {15, 0}}},
        {"class 4, flash variant 10, F32.28", Info(4, 2u << 21 | 1u << 28, 0, 0, 2u << 26),
         {{13, 0xFE7F5D08}, {16, 0x30}, {24, 0x20}, {25, 0xFFE00000}, {7, 4}}, {{1, 0}, {19, 1}, {22, 1}, {14, 1}}},
        {"class 4, F40.31", Info(4, 0, 0, 1u << 31), {{5, 0x12007F}, {16, 0}}, {{1, 1}, {19, 0}, {5, 3}}},
        {"class 5 keeps both records", Info(5), {{0, kBefore}, {1, kBefore}, {26, kBefore}},
         {{0, kBefore}, {5, kBefore}, {23, kBefore}}},
    };
    mcu::McuDefRecord defBefore;
    defBefore.fill(kBefore);
    mcu::FwCtrlRecord fwBefore;
    fwBefore.fill(kBefore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mcu::McuDefRecord def = firstgen::McuDefOfClass(c.info, defBefore);
        const mcu::FwCtrlRecord fw = firstgen::FwCtrlOfClass(c.info, fwBefore);
        for (const auto& [field, value] : c.def) {
            EXPECT_EQ(def[field], value) << "definition field " << field;
        }
        for (const auto& [field, value] : c.fw) {
            EXPECT_EQ(fw[field], value) << "firmware control field " << field;
        }
    }
}

// The host's flash memory control record, stored only when every entry is
// an option-word offset and the OFS1 entry keeps its bit.
class FlashMemoryControlTest : public RunSession {
protected:
    // Has to live as long as the session, because tests set its idCodeResult between calls to
    // choose the target's next answer.
    emusim::FirstGenSim older;
    void SetUp() override
    {
        // Goes before the base SetUp, so that the ID code handling is in place for anything the
        // session start sends.
        older.InstallIdCode(sim);
        RunSession::SetUp();
    }
    // Describes a target with 64 KiB of RAM (the end address is inclusive) and the I/O, Pf, Df and
    // FCU entries set to 0, so that only the given information record varies between tests.
    uint32_t SetMcuClass(const mcu::InfoRecord& info)
    {
        mcu::AreaRecord area = mcu::DefaultAreaRecord();
        mcu::SetLe32(area.data(), mcu::area::kIoCount, 0);
        mcu::SetLe32(area.data(), mcu::area::kRamStart, kRam);
        mcu::SetLe32(area.data(), mcu::area::kRamEnd, kRam + 0xFFFF);
        mcu::SetLe32(area.data(), mcu::area::kPfCount, 0);
        mcu::SetLe32(area.data(), mcu::area::kDfCount, 0);
        mcu::SetLe32(area.data(), mcu::area::kFcuSize, 0);
        mcu::InfoRecord i = info;
        mcu::SetLeF32(i.data(), mcu::info::kMainClock, 12.5f);
        return host.SetMCU(mcu::kAreaSize, area.data(), mcu::kHostInfoSize, i.data());
    }
    // The record is 4 + 64 * 4 + 64 * 4 = 516 bytes: the count, 64 offsets, then 64 words. Only
    // slot 0 takes the arguments. The rest hold aligned offsets from 0 to 0x7C with all bits set
    // in their words, so a refusal comes from the count or from slot 0. Slot 27, for one, names 4
    // * 27 = 0x6C, and its word has bit 2 set.
    uint32_t SetFMCD(uint32_t count, uint32_t entry, uint32_t word)
    {
        std::vector<uint8_t> record(516);
        mcu::SetLe32(record.data(), 0, count);
        for (uint32_t i = 0; i < 64; ++i) {
            mcu::SetLe32(record.data(), 4 + 4 * i, i == 0 ? entry : 4 * (i % 32));
            mcu::SetLe32(record.data(), 4 + 256 + 4 * i, i == 0 ? word : 0xFFFFFFFF);
        }
        // The harness binds the current library's form, which takes nothing.
        auto set = reinterpret_cast<uint32_t (*)(const void*)>(reinterpret_cast<void (*)()>(host.SetFMCD));
        return set(record.data());
    }
};

TEST_F(FlashMemoryControlTest, EntriesAndTheOfs1Bit)
{
    // This variant has its OFS1 offset at 0x6C. The two 0x6C calls below differ only in bit 2 of
    // the word: 0 is refused, 4 is stored.
    ASSERT_EQ(SetMcuClass(Info(2, 0, 0, 0, 1u << 26)), 0u);
    EXPECT_EQ(SetFMCD(64, 0, 0), 0u) << "64 entries";
    EXPECT_EQ(SetFMCD(65, 0, 0), 0x01000000u);
    EXPECT_EQ(SetFMCD(1, 0x81, 0), 0x01000000u) << "not a multiple of 4";
    EXPECT_EQ(SetFMCD(1, 0x80, 0), 0x01000000u) << "past the extra area";
    EXPECT_EQ(SetFMCD(1, 0x6C, 0), 0x01030122u) << "class 2's OFS1 offset without bit 2";
    EXPECT_EQ(SetFMCD(1, 0x6C, 4), 0u);
    // Byte 4 is the low byte of the first offset, right after the 32-bit count.
    uint8_t back[516] = {};
    ASSERT_EQ(host.GetFMCD(back), 0u);
    EXPECT_EQ(back[4], 0x6C);

    // The word 0 has bit 2 clear, so a check that took a missing OFS1 offset for offset 0 would
    // refuse this entry.
    ASSERT_EQ(SetMcuClass(Info(0)), 0u);
    EXPECT_EQ(SetFMCD(1, 0, 0), 0u) << "a class without an OFS1 offset keeps entry 0";
}

TEST_F(FlashMemoryControlTest, TheIdCodeIsSentToTheTarget)
{
    // Sixteen different bytes, so that a swapped, dropped or repeated one shows in the comparison.
    const uint8_t code[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(host.IDCODE(code), 0u);
    const auto sent = sim.Sent(0x280B);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->params, std::vector<uint8_t>(code, code + 16));
}

TEST_F(FlashMemoryControlTest, TheTargetsIdCodeAnswerDecides)
{
    // Answers on both sides of the two known ones, 0 and 3, give the same general error.
    const uint8_t code[16] = {};
    const struct {
        uint8_t answer;
        uint32_t want;
    } cases[] = {{1, 0}, {2, 0x01020006}, {0, 0x01020004}, {3, 0x01020004}};
    for (const auto& c : cases) {
        older.idCodeResult = c.answer;
        EXPECT_EQ(host.IDCODE(code), c.want) << int(c.answer);
        EXPECT_EQ(sim.Pending(), 0u) << "the answer byte is read";
    }
    // A connection the ID code completes reads the target's byte order.
    sim.log.clear();
    // The loop's last case left the answer at 3, which would fail the connection.
    older.idCodeResult = 1;
    ASSERT_EQ(host.IDCODE(code), 0u);
    EXPECT_EQ(sim.Words().size(), 2u) << "the ID code, then the byte-order read";
}

}  // namespace

namespace {

// The StelF and FerroC classes check their option settings when the host
// sets the processor mode: class 1 (option-setting kind 1) compares the
// target's byte order with the one asked for.
TEST_F(FlashMemoryControlTest, ProcessorModeChecksStelFAndFerroCOptionSettings)
{
    uint8_t code[16] = {}, change[16] = {};
    const struct {
        uint8_t cls;
        std::vector<uint16_t> words;
    } cases[] = {{1, {0x2850, 0x2814}}, {2, {0x2814}}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetMcuClass(Info(c.cls)), 0u);
        // Drops the commands SetMCU caused, so that the list holds those of SetPMOD alone.
        sim.log.clear();
        // Class 1 has to read target memory (0x2850) before the mode command 0x2814; class 2 sends
        // the mode command alone.
        EXPECT_EQ(host.SetPMOD(0, 0, 1, code, change), 0u) << int(c.cls);
        EXPECT_EQ(sim.Words(), c.words) << int(c.cls);
    }
}

}  // namespace
