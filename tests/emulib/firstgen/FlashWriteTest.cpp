#include <vector>

#include "emulib/firstgen/GuardedTarget.h"

namespace {

using namespace guarded;

constexpr uint16_t kWriteStart = 0x2859;

class FlashWrite : public GuardedTarget {};

// The flash write before a run, in every MCU class, with and without a
// memory wait, whatever protect bits the user's program left open: the
// flash control registers are put back under their protection open, and
// the protection is left as it was found.
TEST_F(FlashWrite, ARunStartPutsBackTheRegistersAndTheProtectionItFound)
{
    for (const McuOfClass& mcu : EveryClass()) {
        for (const bool memWait : {false, true}) {
            for (const uint16_t protection : {0x0000, 0x0001, 0x0002, 0x0003}) {
                SCOPED_TRACE(testing::Message() << "class " << mcu.cls << (memWait ? ", memory wait" : "")
                                                << ", protection " << protection);
                Begin(mcu, memWait, protection);
                const State before = Now();
                const std::vector<uint8_t> data(0x100, 0x3C);
                QMX_VERIFYERR_DATA verify{};
                ASSERT_EQ(host.WRITE(mat.start, mat.start + 0xFF, 0, 0, data.data(), &verify), 0u);
                ASSERT_EQ(host.GO(0, kRam), 0u);
                ASSERT_EQ(host.STOP(), 0u);
                EXPECT_EQ(sim.Sent(kWriteStart).size(), 1u);
                ExpectAsBefore(before);
            }
        }
    }
}

}  // namespace
