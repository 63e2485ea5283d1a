/*
 * Calls each coverage and RAM monitoring export once, then checks the command log and the buffers
 * passed in. The buffers are filled with 0xA5 beforehand, and counting that value afterwards
 * reveals a changed byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulib/harness/QmxHost.h"

namespace {

// Coverage and RAM monitoring answer success without traffic and leave every
// record of the caller as it was.
TEST(CoverageExports, AnswerSuccessWithoutTrafficAndTouchNothing)
{
    QmxHost host(QMX_LIBRARY);
    emusim::EmuSim sim;
    ASSERT_EQ(host.Init(sim), 0u);
    // Drops whatever Init sent, so that the log check below covers the exports alone.
    sim.log.clear();

    QMXORV_CVM_DATA mode;
    std::memset(&mode, 0xA5, sizeof mode);
    QMXORV_CVB_DATA blocks;
    std::memset(&blocks, 0xA5, sizeof blocks);
    QMX_RRMB_DATA rrmb;
    std::memset(&rrmb, 0xA5, sizeof rrmb);
    std::vector<uint32_t> data(8, 0xA5A5A5A5);
    uint8_t result[64];
    std::memset(result, 0xA5, sizeof result);

    EXPECT_EQ(host.SetCVM(&mode), 0u);
    EXPECT_EQ(host.GetCVM(&mode), 0u);
    // A null pointer is answered with success too, here and in the SetRRMI and GetRRMD calls
    // below.
    EXPECT_EQ(host.SetCVB(0xFFFFFFFF, nullptr), 0u);
    EXPECT_EQ(host.GetCVB(&blocks), 0u);
    EXPECT_EQ(host.GetCVD0(0, 0, 7, data.data()), 0u);
    EXPECT_EQ(host.ClrCVD(), 0u);
    EXPECT_EQ(host.SetRRMB(15, &rrmb), 0u);
    EXPECT_EQ(host.GetRRMB(&rrmb), 0u);
    EXPECT_EQ(host.SetRRMI(15, nullptr), 0u);
    EXPECT_EQ(host.GetRRMD(15, nullptr, reinterpret_cast<QMX_RRMD_GET_DATA*>(result)), 0u);
    EXPECT_EQ(host.ClrRRML(), 0u);

    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(data, std::vector<uint32_t>(8, 0xA5A5A5A5));
    const auto* m = reinterpret_cast<const uint8_t*>(&mode);
    const auto* b = reinterpret_cast<const uint8_t*>(&blocks);
    // The count runs over the whole record, padding included, which works because memset filled
    // the padding as well. The cast matches the signed result of std::count.
    EXPECT_EQ(std::count(m, m + sizeof mode, 0xA5), long(sizeof mode));
    EXPECT_EQ(std::count(b, b + sizeof blocks, 0xA5), long(sizeof blocks));
    EXPECT_EQ(std::count(result, result + sizeof result, 0xA5), 64);
    EXPECT_EQ(std::count(rrmb.bytes, rrmb.bytes + sizeof rrmb.bytes, 0xA5), 256);
}

}  // namespace
