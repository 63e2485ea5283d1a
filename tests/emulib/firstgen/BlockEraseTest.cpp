#include <optional>
#include <vector>

#include "emulib/firstgen/GuardedTarget.h"

namespace {

using namespace guarded;

constexpr uint16_t kStatusRead = 0x2814, kMemRead = 0x2850, kMemFill = 0x2851, kMemWrite = 0x2852;
constexpr uint16_t kUnknownStatus = 0x0101;
constexpr uint32_t kUnknownStatusResult = 0x7F000003;
// The first register of the class-1 flash control register set.
constexpr uint32_t kFirstFlashRegister = 0x007FC090;

class BlockErase : public GuardedTarget {
protected:
    void SetUp() override { Begin(ClassOne(), true); }
    bool DataFlashErased() const
    {
        for (uint32_t k = 0; k < kDataBlock * kDataBlocks; ++k) {
            if (sim.target.at(kDataFlash + k) != 0xFF) {
                return false;
            }
        }
        return true;
    }
};

// In every MCU class, with and without a memory wait and with the flash
// registers' protect bit closed or left open by the user's program: the
// data flash is erased and everything the write program needed or changed
// is put back, the flash control registers under their protection open.
TEST_F(BlockErase, ErasesTheClearListAndPutsTheTargetBack)
{
    for (const McuOfClass& mcu : EveryClass()) {
        for (const bool memWait : {false, true}) {
            for (const uint16_t protection : {0x0000, 0x0001}) {
                SCOPED_TRACE(testing::Message() << "class " << mcu.cls << (memWait ? ", memory wait" : "")
                                                << ", protection " << protection);
                Begin(mcu, memWait, protection);
                const State before = Now();
                ASSERT_EQ(host.FBER(), 0u);
                EXPECT_TRUE(DataFlashErased());
                EXPECT_EQ(s_notes, (std::vector<unsigned long>{256, 257}));
                ExpectAsBefore(before);
                // Every step of the preparation changed the target on the way.
                const auto wrote = [this](uint16_t word, uint32_t address) {
                    for (const emusim::Logged* l : sim.Sent(word)) {
                        if (emusim::EmuSim::FirstAreaStart(word, l->params) == address) {
                            return true;
                        }
                    }
                    return false;
                };
                EXPECT_EQ(wrote(kMemFill, kRamEnable), mcu.cls != 0) << "class 0 has no RAM enable";
                EXPECT_EQ(wrote(kMemFill, fgwait::kWait), memWait);
                EXPECT_TRUE(wrote(kMemWrite, kProgramAt));
                EXPECT_TRUE(wrote(kMemRead, kFcuRam));
            }
        }
    }
}

// A failure at any step of the preparation ends the erase before its
// write start: the call returns that failure, nothing is erased, no
// notification goes out, and whatever the steps before had changed is put
// back, the user's work RAM in place of the write program included.
TEST_F(BlockErase, AFailedPreparationPutsBackWhatItChanged)
{
    struct Case {
        const char* name;
        uint16_t word;
        std::optional<uint32_t> address;
        uint16_t status;
        uint32_t result;
        bool carriedOut;  // the emulator did the command, then reported the error
        int nth = 1;      // of the commands with that word and address
    };
    const Case cases[] = {
        {"the MCU status read", kStatusRead, std::nullopt, 0x0102, 0x01010100, false},
        {"the RAM enable register's read", kMemRead, kRamEnable, 0x0107, 0x01010105, false},
        {"the opening of the protection for the RAM enable", kMemFill, kPrcr, 0x0108, 0x01010200, true},
        {"the RAM enable register's write", kMemFill, kRamEnable, 0x010B, 0x01010201, false},
        {"the protection register's read for the flash registers", kMemRead, kPrcr, 0x010F, 0x01010206, false, 2},
        {"the opening of the protection for the flash registers", kMemFill, kPrcr, 0x0125, 0x01010210, true, 3},
        {"the flash control registers' save", kMemRead, kFirstFlashRegister, 0x0130, 0x01010A00, false},
        {"the memory wait's insertion", kMemFill, fgwait::kWait, 0x0141, 0x01010B01, false},
        {"the work RAM's save", kMemRead, kRam, 0x0150, 0x01010C00, false},
        {"the write program's write", kMemWrite, kProgramAt, 0x0207, 0x01030107, true},
        {"the FCU RAM's save", kMemRead, kFcuRam, kUnknownStatus, kUnknownStatusResult, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(ClassOne(), true);
        const State before = Now();
        sim.faultsOnce = {{c.word, c.address, {.status = c.status, .refused = !c.carriedOut}, c.nth}};
        EXPECT_EQ(host.FBER(), c.result);
        EXPECT_TRUE(sim.faultsOnce.empty()) << "the erase reached the step";
        EXPECT_TRUE(sim.Sent(0x2859).empty());
        EXPECT_FALSE(DataFlashErased());
        EXPECT_TRUE(s_notes.empty());
        ExpectAsBefore(before);
    }
}

// When a restore after a failed preparation fails too, the first failure
// is still the result.
TEST_F(BlockErase, AFailedRestoreDoesNotHideTheFirstFailure)
{
    sim.faultsOnce = {{kMemWrite, kProgramAt, {.status = kUnknownStatus}},
                      {kMemWrite, kRam, {.status = 0x0001}}};
    EXPECT_EQ(host.FBER(), kUnknownStatusResult);
    EXPECT_TRUE(sim.faultsOnce.empty()) << "the work RAM's restore was tried";
}

}  // namespace
