#include <gtest/gtest.h>

#include "emulib/control/osm/OsmFixture.h"
#include "control/McuReset.h"

namespace {

using namespace mcu;

constexpr uint32_t kResetVector = 0xFFFFFFFC, kStart = 0xFFF80010;
constexpr uint32_t kSelEndian = 0;

using ResetVectorTest = OsmFixture;

// At access level 2 the program counter after a reset is the reset vector,
// a long word the target holds in its byte order: the system reset reads it
// with one read in that order, the reset through the code read, which serves
// it from the flash cache. Both give the same start in either order.
TEST_F(ResetVectorTest, BothResetsTakeTheVectorInEitherByteOrder)
{
    fw[kSelEndian] = 1;
    Apply();
    SetALORV(2);
    for (uint32_t endian : {0u, 1u}) {
        SCOPED_TRACE(endian);
        InitFlashRomCacheMemFlg();
        Mode(0, endian);
        ASSERT_EQ(SetEndianState(), 0u);
        sim.bigEndian.clear();
        if (endian == 1) {
            sim.bigEndian.emplace_back(kFlash, 0xFFFFFFFF);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            sim.target[kResetVector + (endian == 1 ? 3 - i : i)] = uint8_t(kStart >> (8 * i));
        }
        for (uint8_t kind : {0, 1}) {
            uint32_t pc = 0;
            ASSERT_EQ(GetMcuRestAddr(kind, &pc), 0u) << int(kind);
            EXPECT_EQ(pc, kStart) << "kind " << int(kind);
        }
        EXPECT_EQ(sim.Sent(0x2850).size(), endian == 0 ? 2u : 4u) << "one vector read and one block load each";
    }
}

}  // namespace
