/*
 * Tests the conversion between raw current counts and microamperes, the calibration behind it, and
 * the layout of sample records. A PowerCalibration holds gain G, offset O and a flag; it takes
 * effect only when it is marked calibrated and the caller also asks for it, and otherwise a plain
 * factor applies. FillSampleRecord uses the same conversion for current frames, so the expected
 * record bytes depend on it. The argument checks for monitor settings and events are covered in
 * between.
 */
#include <gtest/gtest.h>

#include "recorder/PowerCalibration.h"
#include "recorder/PowerMonitor.h"
#include "recorder/SampleRecords.h"

using namespace recorder;

namespace {

// Without the flag, G and O would be ignored and the plain conversion used.
PowerCalibration Calibrated(double G, double O)
{
    PowerCalibration c;
    c.G = G;
    c.O = O;
    c.calibrated = true;
    return c;
}

}  // namespace

TEST(PowerCalibration, CountsAndMicroamperes)
{
    const PowerCalibration none;
    struct Case {
        const char* name;
        uint32_t count;
        PowerCalibration c;
        bool wanted;
        uint32_t microamps;
    };
    // One count is 80.56640625 uA and the result is cut: 4095 counts are 329919.4. With offset 95,
    // 1095 counts become 1000 and give 80566.4, so a gain of 1.027 leaves the factor as it is.
    // Counts below the offset are held at 0 instead of going negative.
    const Case cases[] = {
        {"full scale, plain", 4095, none, false, 329919},
        {"zero", 0, none, false, 0},
        {"calibration wanted before any run start: plain, not a zero gain", 4095, none, true, 329919},
        {"calibrated: gain 1.027 and offset 95", 1095, Calibrated(1.027, 95), true, 80566},
        {"below the offset reads 0", 50, Calibrated(1.027, 95), true, 0},
        {"a calibration is not used unless the target asks for it", 1095, Calibrated(2, 95), false, 88220},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CountToMicroamps(k.count, k.c, k.wanted), k.microamps) << k.name;
    }
}

TEST(PowerCalibration, ThresholdsInCounts)
{
    const PowerCalibration none;
    // Thresholds are in units of 10 uA. The plain conversion cuts even with false as the second
    // argument: 10 / 80.57 = 0.12 gives 0, and 90 / 80.57 = 1.12 gives 1.
    EXPECT_EQ(ThresholdToCount(1, false, none, false), 0u);
    EXPECT_EQ(ThresholdToCount(9, false, none, false), 1u);
    EXPECT_EQ(ThresholdToCount(0xFFFF, true, none, false), 0xFFFu);
    EXPECT_EQ(ThresholdToCount(9, false, none, true), 1u) << "no calibration yet: the plain conversion";
    // 100 x 10 uA with gain 1.027 and offset 95: 1000 / 80.56640625 + 95 = 107.41.
    const PowerCalibration c = Calibrated(1.027, 95);
    // Once calibrated, the second argument picks the direction: false rounds 107.41 up and true
    // rounds it down. Either way the result must stay within 12 bits, as the 0xFFFF case shows.
    EXPECT_EQ(ThresholdToCount(100, false, c, true), 108u);
    EXPECT_EQ(ThresholdToCount(100, true, c, true), 107u);
    EXPECT_EQ(ThresholdToCount(0xFFFF, true, c, true), 0xFFFu);
}

TEST(PowerCalibration, OffsetAndGain)
{
    const double P[5] = {13, 26, 54, 79, 89};
    // Arguments 18, 33 and 50 return entries of P unchanged, so exact comparison is fine here.
    EXPECT_EQ(CalibrationOffset(18, P), 13);
    EXPECT_EQ(CalibrationOffset(33, P), 54);
    EXPECT_EQ(CalibrationOffset(50, P), 89);
    // m = 53, s = (-1.26 x -27 + 0.033333 x 1 + 1.233333 x 26) / 3 / 1.042222
    const double s = (-1.26 * -27 + 0.033333 * 1 + 1.233333 * 26) / 3 / 1.042222;
    EXPECT_DOUBLE_EQ(CalibrationOffset(25, P), 53 - 3.266667 * s + 2.5 * s);
    // Equal arguments leave a difference of zero and must still give a gain of 1. A difference of
    // 2468 gives 1 as well.
    EXPECT_EQ(CalibrationGain(3000, 3000), 1);
    EXPECT_DOUBLE_EQ(CalibrationGain(3000, 532), 1);
}

TEST(PowerCalibration, SettingAndEventArguments)
{
    EXPECT_TRUE(PowerMonitorArgumentsValid({10, 1, 0, 0, 0, 0xFFFF}));
    EXPECT_FALSE(PowerMonitorArgumentsValid({11, 0, 0, 0, 0, 0xFFFF}));
    EXPECT_FALSE(PowerMonitorArgumentsValid({0, 2, 0, 0, 0, 0xFFFF}));
    struct Case {
        KtwQynPowerEvent e;
        bool valid;
    };
    // For kind 1 the second and third fields may not be equal. Kind 4 needs its fourth field below
    // its fifth, so 4 and 5 pass while 5 and 5 fail; kind 3 accepts 9 and 0 there.
    const Case cases[] = {
        {{0, 0, 0xFFFF, 0, 1}, true},  {{6, 0, 0xFFFF, 0, 1}, false}, {{1, 100, 100, 0, 1}, false},
        {{4, 0, 10, 5, 5}, false},     {{4, 0, 10, 4, 5}, true},      {{5, 0, 10, 0, 0}, false},
        {{3, 0, 10, 9, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PowerEventArgumentsValid(c.e), c.valid) << int(c.e.kind) << " " << c.e.lower;
    }
    EXPECT_EQ(RangeDivider(0), 15u);
    EXPECT_EQ(RangeDivider(10), 14999u);
    // The codes do not simply repeat the kinds: 1 stays 1, while 2 and 5 both move up by 6.
    EXPECT_EQ(EventKindCode(1), 1u);
    EXPECT_EQ(EventKindCode(2), 8u);
    EXPECT_EQ(EventKindCode(5), 11u);
}

TEST(SampleRecords, PayloadOfEachFrameType)
{
    const PowerCalibration none;
    struct Case {
        const char* name;
        SampleFrame frame;
        std::vector<uint8_t> tail;  // the bytes from offset 12 on
        uint32_t flags;
    };
    // Counter and status values sit in the upper half of each word and are stored low byte first,
    // so 0xABCD0000 gives CD AB. The current count 0xFFF is converted first: 329919 is 0x508BF. An
    // overflow mark adds bit 31 to the type's flag.
    const Case cases[] = {
        {"counter", {6, {0xABCD0000, 0x12340000}, false, 5}, {0xCD, 0xAB, 0x34, 0x12}, 0x4000},
        {"status", {9, {0x02570000}, false, 5}, {0x57, 0x02}, 0x40000},
        {"current", {5, {0x0FFF0000}, false, 5}, {0xBF, 0x08, 0x05, 0x00}, 0x2000},
        {"overflow mark leaves the payload zero", {5, {0x0FFF0000}, true, 5}, {0, 0, 0, 0}, 0x80002000},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE, so the zero payload of an overflow record must have been written and
        // not just left over.
        std::vector<uint8_t> out(SampleRecordSize(c.frame.type), 0xEE);
        FillSampleRecord(c.frame, none, false, out.data());
        EXPECT_EQ(out[0], 5) << c.name;
        EXPECT_EQ(uint32_t(out[8] | out[9] << 8 | out[10] << 16 | uint32_t(out[11]) << 24), c.flags) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()), c.tail) << c.name;
    }
}

TEST(SampleRecords, CanFrameFields)
{
    // Identifier 0x1ABCDE5F: 7 bits in P0 from bit 25, 4 in P1 from bit 1, 18 in P1 from bit 5.
    const uint32_t id = 0x1ABCDE5F;
    SampleFrame f{2, {}, false, 0};
    f.P[0] = (id & 0x7F) << 25 | 1u << 23 | 8u << 16;
    // The second data byte straddles two words: its lowest bit is bit 31 here, and the other seven
    // are 0x5A from bit 1 of P[2]. Together they give 0x5A x 2 + 1 = 0xB5.
    f.P[1] = ((id >> 7) & 0xF) << 1 | (id >> 11) << 5 | 0xA5u << 23 | 1u << 31;
    f.P[2] = 0x5Au << 1 | 0x11u << 8 | 0x22u << 16 | 0x33u << 24;
    f.P[3] = 0x44u << 1 | 0x55u << 9 | 0x66u << 17 | 0x7Fu << 25;
    f.P[4] = 0xFFu << 1 | 1u << 9 | 0x40u << 12 | 5u << 19 | 0x1FFu << 23;
    std::vector<uint8_t> out(38);
    FillSampleRecord(f, PowerCalibration{}, false, out.data());
    EXPECT_EQ(uint32_t(out[12] | out[13] << 8 | out[14] << 16 | uint32_t(out[15]) << 24), id);
    EXPECT_EQ(out[16], 1);
    EXPECT_EQ(out[19], 8);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.begin() + 28),
              (std::vector<uint8_t>{0xA5, 0xB5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    // Fifteen bits joined from two words: 0x7F from the top of P[3] and 0xFF above it from P[4].
    EXPECT_EQ(out[28] | out[29] << 8, 0x7FFF);
    EXPECT_EQ(out[30], 1);
    EXPECT_EQ(out[33], 0x40);
    EXPECT_EQ(out[34], 5);
    EXPECT_EQ(out[36] | out[37] << 8, 0x1FF);
}
