#include "dwarf/LocationExpr.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(LocationExprTest, CutsBeforeTheFirstPiece)
{
    struct Case {
        Bytes block;
        std::optional<Bytes> cut;
    };
    const Case cases[] = {
        // reg1 piece 2 reg2 piece 2: the walk takes the six bytes there are
        {{6, 0x51, 0x93, 0x02, 0x52, 0x93, 0x02}, Bytes{1, 0x51}},
        {{2, 0x93, 0x04}, Bytes{0}},                            // a piece first leaves nothing
        {{3, 0x91, 0x80, 0x7f}, std::nullopt},                  // fbreg with a two-byte operand
        {{5, 0x03, 0x93, 0x93, 0x93, 0x93}, std::nullopt},        // 0x93 inside an address
        {{7, 0x51, 0x93, 0x02, 0x52, 0x93, 0x02}, std::nullopt},  // length byte disagrees
        {{5, 0x03, 0x93, 0x93}, std::nullopt},                  // operand runs past
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutAtPiece(c.block), c.cut) << ::testing::PrintToString(c.block);
        EXPECT_EQ(holdsPiece(c.block), c.cut.has_value()) << ::testing::PrintToString(c.block);
    }
}

TEST(LocationExprTest, FrameBaseKeepsWhatItDoesNotRewrite)
{
    struct Case {
        Bytes block;
        std::optional<Bytes> rebuilt;
    };
    const Case cases[] = {
        {{2, 0x74, 0x7e}, Bytes{3, 0x92, 0x20, 0x7e}},
        {{3, 0x74, 0xc0, 0x00}, Bytes{4, 0x92, 0x20, 0xc0, 0x00}},
        {{2, 0x75, 0x7e}, std::nullopt},  // no breg4: unchanged
        // other operations and their operands stay; an overlong offset of
        // breg5 is written shortest
        {{9, 0x74, 0x00, 0x75, 0xfe, 0x7f, 0x23, 0x08, 0x06, 0x96},
         Bytes{9, 0x92, 0x20, 0x00, 0x75, 0x7e, 0x23, 0x08, 0x06, 0x96}},
        {{2, 0x74}, std::nullopt},  // length byte disagrees
        {{1, 0x74}, std::nullopt},  // offset missing
    };
    for (const Case& c : cases) EXPECT_EQ(rewriteFrameBase(c.block), c.rebuilt) << ::testing::PrintToString(c.block);
}

}  // namespace
}  // namespace dwc
