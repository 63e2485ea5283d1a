/*
 * Checks, with exact float comparison, how raw converter readings become VBUS and UVCC volts for
 * each emulator type.
 */
#include <gtest/gtest.h>

#include "base/FirstGenServices.h"

namespace {

TEST(VoltageReadingTest, OlderEmulatorsCutTheirTenBitReadingsToHundredths)
{
    struct Case {
        uint16_t raw;
        uint16_t type;
        float vbus;
        float uvcc;
    };
    // The expected values are what single-precision arithmetic gives: 0x8000
    // computes 3.2999999 and so reads 3.29 V.
    const Case cases[] = {
        {0x4000, 2, 1.40f, 1.65f}, {0x7640, 1, 2.59f, 3.04f}, {0xFFC0, 1, 5.61f, 6.59f},
        {0x8000, 2, 2.80f, 3.29f}, {0x003F, 3, 0.0f, 0.0f},
        {0x0800, 4, 0x0800 / 4096.0f * 3.3f * 2.0f, 0x0800 / 4096.0f * 3.3f * 2.0f},
        {0x0800, 5, 0x0800 / 4096.0f * 3.3f * 2.0f, 0x0800 / 4096.0f * 3.3f * 2.0f},
        {0x8000, 0, 0.0f, 0.0f},   {0x8000, 6, 0.0f, 0.0f},
    };
    // Types 1 to 3 drop the low six bits, so 0x003F reads 0; types 4 and 5 scale by 4096 without
    // cutting to hundredths, and types 0 and 6 give 0.
    for (const Case& c : cases) {
        EXPECT_EQ(firstgen::ConvVbusVal(c.raw, c.type), c.vbus) << std::hex << c.raw << " type " << c.type;
        EXPECT_EQ(firstgen::ConvUvccVal(c.raw, c.type), c.uvcc) << std::hex << c.raw << " type " << c.type;
    }
}

}  // namespace
