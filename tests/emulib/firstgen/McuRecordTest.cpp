/*
 * Hands MCU information records of chosen sizes and contents to the host library and checks its
 * return code, the record it keeps and the description it sends to the target. SetMcu starts from
 * a valid RAM-only record and lets a test alter it, so one field or the size decides the result.
 * Description then picks the sent message out of the simulator's log. Where a record is to be
 * accepted, Start comes first.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "FirstGenFixture.h"
#include "emulib/harness/CodeFlashArea.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "mcu/McuCheck.h"

// The first version's MCU information record: its shorter size, the series
// and core ranges it knows, and the Qub's target supply in the description.
namespace {

constexpr uint32_t kRam = 0x00010000;

class FirstGenMcuRecord : public FirstGenSession {
protected:
    uint32_t SetMcu(uint32_t infoSize, const std::function<void(uint8_t*)>& tweak = nullptr)
    {
        RamOnlyRecords r = RamOnlyTarget(kRam);
        if (tweak) {
            tweak(r.info.data());
        }
        std::vector<uint8_t> info(r.info.begin(), r.info.end());
        // The buffer grows to the size claimed but never shrinks, so a size such as 5811 stays
        // inside it and a short one only changes the argument.
        info.resize(std::max<size_t>(infoSize, info.size()));
        return host.SetMCU(mcu::kAreaSize, r.area.data(), infoSize, info.data());
    }
    // Returns the parameters of the oldest 0x2810 command logged, so the log must not still hold
    // one from an earlier record. Empty means none was sent.
    std::vector<uint8_t> Description() const
    {
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2810) {
                return l.params;
            }
        }
        return {};
    }
};

TEST_F(FirstGenMcuRecord, InformationRecordEndsBeforeTheAddressReplacementOffsets)
{
    Start(2);
    EXPECT_EQ(mcu::kHostInfoSize, 5679u);
    EXPECT_EQ(SetMcu(5678), 0x01000000u);
    EXPECT_EQ(SetMcu(5679), 0u);
    EXPECT_EQ(SetMcu(5811), 0x01000002u) << "a larger record is read for 5679 bytes";

    // What lies past 5679 never reaches the kept record.
    RamOnlyRecords r = RamOnlyTarget(kRam);
    std::vector<uint8_t> info(r.info.begin(), r.info.end());
    info.resize(6000, 0xEE);
    // The resize marks only the bytes it adds; this also marks those the record already had from
    // kAmOffset on.
    std::memset(info.data() + mcu::info::kAmOffset, 0xEE, 6000 - mcu::info::kAmOffset);
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, r.area.data(), 6000, info.data()), 0x01000002u);
    std::vector<uint8_t> area(mcu::kAreaSize), back(6000, 0x55);
    ASSERT_EQ(host.GetMCU(mcu::kAreaSize, area.data(), 6000, back.data()), 0x01000002u);
    // Index 5678 is the last of the 5679 bytes. The next one keeps the buffer's 0x55, not the 0xEE
    // that was passed in.
    EXPECT_EQ(back[5678], info[5678]);
    EXPECT_EQ(back[5679], 0x55) << "only 5679 bytes are handed back";
}

// A code-flash mat of the whole address space would have a cache of no
// bytes: the record is refused before anything is sent.
TEST_F(FirstGenMcuRecord, AFlashMatOfTheWholeAddressSpaceIsRefused)
{
    // 1024 * 0x400000 is 2^32, which is 0 in 32 bits.
    const mcu::AreaRecord area = CodeFlashArea(1024, 0x400000);
    const RamOnlyRecords r = RamOnlyTarget(kRam);
    sim.log.clear();
    EXPECT_EQ(host.SetMCU(mcu::kAreaSize, area.data(), mcu::kFirstVersionInfoSize, r.info.data()), 0x01000000u);
    EXPECT_TRUE(Description().empty());
}

TEST_F(FirstGenMcuRecord, SeriesAndCoreRanges)
{
    // Each range is tried at its last accepted value and one above it.
    Start(2);
    struct Case {
        uint32_t offset;
        uint32_t value;
        uint32_t want;
    } cases[] = {
        {mcu::info::kSeries, 4, 0},
        {mcu::info::kSeries, 5, 0x01000000},
        {mcu::info::kCoreType, 2, 0},
        {mcu::info::kCoreType, 3, 0x01000000},
    };
    for (const Case& c : cases) {
        const uint32_t got = SetMcu(5679, [&](uint8_t* p) {
            // The series is a single byte; a 32-bit write would also clear the three bytes after
            // it.
            if (c.offset == mcu::info::kSeries) {
                p[c.offset] = uint8_t(c.value);
            } else {
                mcu::SetLe32(p, c.offset, c.value);
            }
        });
        EXPECT_EQ(got, c.want) << c.offset << " " << c.value;
    }
}

TEST_F(FirstGenMcuRecord, QubDescriptionEndsWithTheTargetSupply)
{
    const auto tweak = [](uint8_t* p) {
        // 5.25 is exact as a float, so the fraction comes to exactly 2500.
        mcu::SetLeF32(p, mcu::info::kVoltage, 5.25f);
        mcu::SetLe32(p, mcu::info::kCoreType, 2);
        mcu::SetLe32(p, mcu::info::kFpuKind, 1);
    };
    Start(2);
    ASSERT_EQ(SetMcu(5679, tweak), 0u);
    const std::vector<uint8_t> durra = Description();
    ASSERT_GE(durra.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(durra.end() - 3, durra.end()), (std::vector<uint8_t>{1, 2, 1}));

    Start(3);
    ASSERT_EQ(SetMcu(5679, tweak), 0u);
    const std::vector<uint8_t> qub = Description();
    // Also makes the step back of five bytes below valid, as the first description has at least
    // three.
    ASSERT_EQ(qub.size(), durra.size() + 2);
    // Both numbers are 16-bit with the high byte first: 0x0005 is 5 and 0x09C4 is 2500. They
    // follow the 1 directly, where the other description has 2 and 1.
    EXPECT_EQ(std::vector<uint8_t>(qub.end() - 5, qub.end()), (std::vector<uint8_t>{1, 0x00, 0x05, 0x09, 0xC4}))
        << "5.25 V as 5 and 2500 ten-thousandths";
}

}  // namespace
