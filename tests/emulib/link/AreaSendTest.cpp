#include <optional>
#include <vector>

#include "emulib/link/LinkFixture.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"
#include "sim/emu/FirmwareDownloadSim.h"

// A block of a staged download goes out in two requests, both answered with
// the download's word: a first phase, then the data phase. When the emulator
// answers the first twice, the data phase still takes its own reply, here a
// refusal, and the next block is in step.
namespace {

constexpr uint16_t kWord = 0x28F2;

class AreaSendTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        downloads.InstallStaged(sim, kWord);
        ASSERT_EQ(ProtCommand(kWord, {{downloads.emulatorId, 4}}), 0u);
        ASSERT_EQ(ProtCommand(kWord), 0u);
    }
    emusim::FirmwareDownloadSim downloads;
};

TEST_F(AreaSendTest, TheDataPhaseTakesItsOwnReplyWhenTheFirstPhaseIsAnsweredTwice)
{
    const std::vector<uint8_t> data{1, 2, 3, 4};
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "the first phase answered twice" : "answered once");
        if (twice) {
            sim.answerTwice = emusim::EmuSim::Doubled{kWord, 1};
        }
        downloads.blockRefusal = 0x0102;
        EXPECT_EQ(ProtAreaSend(kWord, 0x1000, 4, data.data()), 0x01010100u);
        EXPECT_FALSE(sim.answerTwice);
        downloads.blockRefusal.reset();
        EXPECT_EQ(ProtAreaSend(kWord, 0x2000, 4, data.data()), 0u);
        EXPECT_EQ(sim.memory[0x2003], 4);
        EXPECT_EQ(sim.Pending(), 0u);
    }
}

}  // namespace
