/*
 * Checks how addresses are sorted between two cores and rebased for the DSP. The flag picks the
 * side: without it DSP addresses become NO_ADDRESS and others pass unchanged, with it the reverse
 * holds and DSP addresses count from the lowest data or code address.
 */
#include "core/DspLayout.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

DspLayout layout()
{
    DspLayout dsp;
    dsp.add("DSP_DATA", 0x3000, 0x100);
    dsp.add("DSP_CODE", 0x8000, 0x400);
    dsp.add("DSP_CODE_B", 0x8400, 0x400);
    dsp.add("EMPTY", 0, 0);  // holds no address
    return dsp;
}

TEST(DspLayoutTest, AddressesMapOntoTheCores)
{
    const DspLayout dsp = layout();
    // The empty section at 0 must not pull this down to 0.
    EXPECT_EQ(dsp.lowestData, 0x3000u);
    EXPECT_EQ(dsp.lowestCode, 0x8000u);
    struct Case {
        uint32_t address;
        bool relocate, rebaseData;
        uint32_t mapped;
    };
    // 0x8404 maps to 0x404, counted from 0x8000, the lowest code address, and not from its own
    // section's 0x8400. 0x30FF is the last data byte; 0x3100 is already outside.
    const Case cases[] = {
        {0x3010, false, true, NO_ADDRESS}, {0x3010, true, true, 0x10},   {0x3010, true, false, 0x3010},
        {0x8404, false, true, NO_ADDRESS}, {0x8404, true, true, 0x404},  {0x100, false, true, 0x100},
        {0x100, true, true, NO_ADDRESS},   {0x30FF, true, true, 0xFF},   {0x3100, false, true, 0x3100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapDspAddress(dsp, c.address, c.relocate, c.rebaseData), c.mapped) << std::hex << c.address;
}

TEST(DspLayoutTest, HighPcRangesAndStaticAddresses)
{
    const DspLayout dsp = layout();
    EXPECT_EQ(mapDspHighPc(dsp, 0x8010, true), 0x10u);
    EXPECT_EQ(mapDspHighPc(dsp, 0x8800, true), 0x800u);  // one past the last code byte
    EXPECT_EQ(mapDspHighPc(dsp, 0x8010, false), NO_ADDRESS);
    EXPECT_EQ(mapDspHighPc(dsp, 0x200, false), 0x200u);
    EXPECT_EQ(mapDspHighPc(dsp, 0, false), 0u);
    EXPECT_EQ(mapDspHighPc(dsp, 0, true), NO_ADDRESS);

    const std::vector<uint32_t> dspLists = {0x20};
    // A ranges offset is kept or dropped by whether it is among the DSP's lists, and is never
    // rebased.
    EXPECT_EQ(mapDspRangesOffset(0x20, false, dspLists), NO_ADDRESS);
    EXPECT_EQ(mapDspRangesOffset(0x40, false, dspLists), 0x40u);
    EXPECT_EQ(mapDspRangesOffset(0x20, true, dspLists), 0x20u);
    EXPECT_EQ(mapDspRangesOffset(0x40, true, dspLists), NO_ADDRESS);

    EXPECT_EQ(mapDspStaticAddress(dsp, 0x3020), 0x20u);
    EXPECT_EQ(mapDspStaticAddress(dsp, 0x5000), 0x5000u);
}

}  // namespace
}  // namespace dwc
