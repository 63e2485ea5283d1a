/*
 * Checks how 16-bit status words become 32-bit result codes. One row holds a status and the code
 * expected for each of the two types, and the loop sends every status through TransErrorForType as
 * type 5 and as type 4. The two types need separate columns because they disagree on some
 * statuses: 0x0142 gives 0x01010B02 for type 5 but 0x01010900 for type 4.
 */
#include <gtest/gtest.h>

#include "base/QmxResult.h"
#include "link/TransError.h"

namespace {

TEST(TransError, StatusTable)
{
    struct Case {
        uint16_t status;
        uint32_t veska;      // type 5
        uint32_t veskaLite;  // type 4
    };
    const uint32_t unknown = qmx::kErrUnknownStatus;
    // Statuses 0x0106, 0x010A and 0x3033 are known to type 5 alone, so type 4 must answer with the
    // unknown code there. The pair 0x0376 and 0x0377 marks an edge: the first still has a code,
    // the next one has none.
    const Case cases[] = {
        {0x0000, 0, 0},
        {0x0001, 0x01000000, 0x01000000},
        {0x0002, 0x01000001, 0x01000001},
        {0x0003, unknown, unknown},
        {0x0105, 0x01010103, 0x01010103},
        {0x0106, 0x01010801, unknown},
        {0x010A, 0x01010800, unknown},
        {0x0110, 0x01010207, 0x01010207},
        {0x0126, 0x01010211, 0x01010211},
        {0x013A, 0x01010A0A, 0x01010A0A},
        {0x0140, 0x01010B00, 0x01010800},
        {0x0141, 0x01010B01, 0x01010B01},
        {0x0142, 0x01010B02, 0x01010900},
        {0x0144, 0x01010B04, 0x01010902},
        {0x0145, 0x01010902, 0x01010801},
        {0x0149, 0x01010B09, 0x01010B09},
        {0x021C, 0x0103011C, 0x0103011C},
        {0x031C, 0x0103012C, 0x0103012C},
        {0x0338, 0x01020027, 0x01020027},
        {0x033B, 0x0102002A, 0x0102002A},
        {0x0348, 0x02000408, 0x02000408},
        {0x034A, 0x0200040A, 0x0200040A},
        {0x0359, 0x02000509, 0x02000509},
        {0x0376, 0x02000706, 0x02000706},
        {0x0377, unknown, unknown},
        {0x0503, 0x01060004, 0x01060004},
        {0x3003, 0x04000003, 0x04000003},
        {0x3030, 0x03000302, 0x03000302},
        {0x3032, 0x03000301, 0x03000301},
        {0x3033, 0x03000302, unknown},
        {0x3F02, 0x03FFFF05, 0x03FFFF05},
        {0x7F01, 0x80000002, 0x80000002},
        {0x7F03, 0x01000001, 0x01000001},
        {0x1100, unknown, unknown},
        {0xFFFF, unknown, unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransErrorForType(c.status, 5), c.veska) << std::hex << c.status;
        EXPECT_EQ(TransErrorForType(c.status, 4), c.veskaLite) << std::hex << c.status;
    }
}

}  // namespace
