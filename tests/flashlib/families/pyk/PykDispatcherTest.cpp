/*
 * Checks the engine that finds out which kind of device is connected, and the low-power engine it
 * can hand over to. The dispatcher sends the mode byte, creates an inner engine from the answer,
 * or from loaded parameters, and passes later calls on to it. Once created, the inner engine stays
 * for the dispatcher's lifetime, even if a later connect fails or another device answers. The
 * second fixture drives the low-power engine directly, already connected to a simulator with 4 KiB
 * of code flash and 8 KiB of data flash.
 */
#include <gtest/gtest.h>

#include <memory>

#include "families/pyk/Prot_PYK.h"
#include "families/pyk/Prot_PYKCommon.h"
#include "families/pyk/Prot_PYKLP.h"
#include "flashlib/families/pyk/PykFixture.h"
#include "image/HexBuffer.h"

// Fields of the packed records are compared through unary '+', as values:
// a reference bound to them would be misaligned.

namespace {

// Stands for the device on the line: the low-power device answers the mode
// byte, the framed one stays silent to it.
class PykDispatcherTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        device.deviceType = 10;
        dispatcher = std::make_unique<Prot_PYKCommon>(Session());
    }

    // A dynamic_cast of a null pointer gives null, so both helpers are also false while there is
    // no inner engine yet.
    bool InnerIsLowPower() const { return dynamic_cast<const Prot_PYKLP*>(dispatcher->GetInnerEngine()) != nullptr; }
    bool InnerIsFramed() const { return dynamic_cast<const Prot_PYK*>(dispatcher->GetInnerEngine()) != nullptr; }

    std::unique_ptr<Prot_PYKCommon> dispatcher;
    HexBuffer image;
};

TEST_F(PykDispatcherTest, TheModeAnswerPicksTheInnerEngine)
{
    UseLowPower();
    lp.modeAnswer = 0x36;
    ASSERT_EQ(dispatcher->Connect(1, 115200, 0, nullptr), 0u) << std::hex << GetResult();
    EXPECT_TRUE(InnerIsLowPower());
    EXPECT_EQ(lp.commands, (Bytes{0x53, 0x54})) << "with 0x36 the data flash is sized too";
    ASSERT_EQ(device.memory.GetAreas().size(), 1u) << "no code flash under the dispatcher";
    EXPECT_EQ(+device.memory.GetAreas()[0].type, AREA_DATA_FLASH_1);
    EXPECT_EQ(dispatcher->GetDeviceInfo(902), 2u);
    EXPECT_EQ(dispatcher->GetDeviceInfo(11), 8u);

    // A new dispatcher is needed for another choice, since the old one keeps its inner engine.
    dispatcher = std::make_unique<Prot_PYKCommon>(Session());
    device.Initialize();
    lp = sim::PykLpSim();
    // The fresh simulator gives its default mode answer instead of 0x36. The engine is the same,
    // but the data flash is not sized.
    ASSERT_EQ(dispatcher->Connect(1, 115200, 0, nullptr), 0u);
    EXPECT_TRUE(InnerIsLowPower());
    EXPECT_EQ(lp.commands, (Bytes{0x53}));

    dispatcher = std::make_unique<Prot_PYKCommon>(Session());
    device.Initialize();
    UseFramed();
    sim.dataEnd = 0xF1FFF;
    // The framed device does not answer the mode byte, and this silence, kept as 0xFF, selects the
    // framed engine.
    ASSERT_EQ(dispatcher->Connect(1, 500000, 0, nullptr), 0u) << std::hex << GetResult();
    EXPECT_TRUE(InnerIsFramed());
    EXPECT_EQ(dispatcher->GetModeAnswer(), 0xFF);
    EXPECT_EQ(sim.modeByte, 0x00) << "the mode byte was sent once, by the dispatcher";
    EXPECT_EQ(device.memory.GetVisibleAreaCount(), 1u) << "the data flash only";
    EXPECT_FALSE(device.supportFAW);
    EXPECT_EQ(dispatcher->GetDeviceInfo(10), 0u) << "no device options under the dispatcher";
}

TEST_F(PykDispatcherTest, WithoutAnInnerEngineOperationsAreRefused)
{
    EXPECT_EQ(dispatcher->Erase(AREA_SELECT_ALL, 0), 0xE2000106u);
    EXPECT_EQ(dispatcher->GetDeviceInfo(902), 0u);
    link.SetDevice([](const Bytes&) { return Bytes{}; });
    // The connect fails while the line is being set up, before there is a mode answer to choose
    // by, so no engine may exist afterwards.
    link.setBaudrateResult = 0xE4000004;
    EXPECT_EQ(dispatcher->Connect(1, 115200, 0, nullptr), 0xE4000004u);
    EXPECT_EQ(dispatcher->GetInnerEngine(), nullptr);
    EXPECT_EQ(dispatcher->Disconnect(), 0xE2000106u);
}

TEST_F(PykDispatcherTest, TheInnerEngineCheckesItsOwnArgumentsAndStays)
{
    UseLowPower();
    // The low-power engine refuses 500000 as a rate. It was created before it saw its arguments,
    // so it is there although the connect failed.
    EXPECT_EQ(dispatcher->Connect(1, 500000, 0, nullptr), 0xE2000103u);
    const AbstractProt* inner = dispatcher->GetInnerEngine();
    ASSERT_TRUE(InnerIsLowPower());
    // A fresh simulator has not seen a mode byte, so the 0x00 found below must come from the
    // second connect.
    lp = sim::PykLpSim();
    EXPECT_EQ(dispatcher->Connect(3, 115200, 0, nullptr), 0xE2000001u);
    EXPECT_EQ(dispatcher->GetInnerEngine(), inner);
    EXPECT_EQ(lp.modeByte, 0x00) << "the mode entry ran before the refusal";
}

TEST_F(PykDispatcherTest, TheInnerEngineStaysWhateverALaterAnswerIs)
{
    UseLowPower();
    ASSERT_EQ(dispatcher->Connect(1, 115200, 0, nullptr), 0u);
    const AbstractProt* inner = dispatcher->GetInnerEngine();
    ASSERT_TRUE(InnerIsLowPower());
    UseFramed();
    // The answer 0xFF would pick the framed engine in a new dispatcher. Here the refused rate
    // shows that the call still reached the low-power one.
    EXPECT_EQ(dispatcher->Connect(1, 500000, 0, nullptr), 0xE2000103u) << "the low-power engine refuses the rate";
    EXPECT_EQ(dispatcher->GetInnerEngine(), inner);
    EXPECT_EQ(dispatcher->GetModeAnswer(), 0xFF) << "the framed device stayed silent to the mode byte";
}

TEST_F(PykDispatcherTest, LoadedParametersChooseTheEngineWithoutTheDevice)
{
    device.protocolCode = 2;
    // Protocol code 2 from the parameters is enough to create the low-power engine, and the link
    // is not used for it.
    ASSERT_EQ(dispatcher->FinishSetup(), 0u);
    EXPECT_TRUE(InnerIsLowPower());
    EXPECT_TRUE(link.frames.empty());
    const AbstractProt* inner = dispatcher->GetInnerEngine();
    UseFramed();
    // 500000 would suit the framed device now on the line, so the refusal can come from no engine
    // but the one chosen by the parameters.
    EXPECT_EQ(dispatcher->Connect(1, 500000, 0, nullptr), 0xE2000103u) << "the parameters' engine takes the connect";
    EXPECT_EQ(dispatcher->GetInnerEngine(), inner);
}

class PykLowPowerEngineTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        device.deviceType = 4;
        UseLowPower();
        lp.codeSizeByte = 0x0F;  // 4 KiB
        // 0x9000 modulo 0x2000 is 0x1000, so code that aligns addresses to the unit would miss the
        // start of this area.
        lp.dataSizeByte = 0x1F;  // 8 KiB at 0x9000, not a multiple of its size
        engine = std::make_unique<Prot_PYKLP>(Session());
        ASSERT_EQ(engine->Connect(2, 115200, CONNECT_FLAG_PYK_DATA_FLASH, nullptr), 0u) << std::hex << GetResult();
        // The connect itself sends the checksum commands to size the areas; without clearing them
        // a test would count them as its own.
        lp.commands.clear();
    }

    std::unique_ptr<Prot_PYKLP> engine;
    HexBuffer image;
};

TEST_F(PykLowPowerEngineTest, ConnectChecksRateAndMode)
{
    Prot_PYKLP fresh(Session());
    EXPECT_EQ(fresh.Connect(1, 500000, 0, nullptr), 0xE2000103u);
    EXPECT_EQ(fresh.Connect(0, 115200, 0, nullptr), 0xE2000001u);
    // Rate and mode are refused before the device sees a command.
    EXPECT_TRUE(lp.commands.empty());
    tag_QVL_BaudrateInfo info{};
    u32 rate = 0;
    ASSERT_EQ(fresh.GetBaudrateInfo(&info, &rate), 0u);
    EXPECT_EQ(+info.count, 1u);
    EXPECT_EQ(rate, 115200u);
}

TEST_F(PykLowPowerEngineTest, OnlyTheCrc16IsAChecksum)
{
    u32 sum = 0;
    EXPECT_EQ(engine->CheckSum(4, 1, 0, &sum), 0xE2000001u);
    EXPECT_EQ(engine->CheckSum(8, 0x100, 0, &sum), 0xE2000006u);
    // The connect already got a CRC while sizing the area. Changing a byte afterwards shows that
    // the value is computed anew.
    lp.memory[3] = 0x42;
    ASSERT_EQ(engine->CheckSum(8, 1, 0, &sum), 0u);
    EXPECT_EQ(sum, lp.Crc(true));
    ASSERT_EQ(engine->CheckSum(8, 16, 0, &sum), 0u);
    EXPECT_EQ(sum, lp.Crc(false));
}

TEST_F(PykLowPowerEngineTest, WholeAreasAreProgrammedAlsoWhereTheyStartOffTheirUnit)
{
    const Bytes bytes = {9, 8, 7};
    // Three bytes in the middle of the area are enough: the whole area is programmed around them,
    // and 0x9101 receives the second byte, 8.
    image.SetData(0x9100, 3, bytes.data(), 0);
    ASSERT_EQ(engine->Write(image, AREA_SELECT_MEMORY, 0), 0u) << std::hex << GetResult();
    EXPECT_EQ(lp.commands, (Bytes{0x63}));
    EXPECT_EQ(lp.Read(0x9101), 8);

    AddressRange area;
    // 0x9000 to 0xAFFF is the complete 8 KiB area. Half of it, as tried next, is refused because
    // the device programs areas as a whole.
    area.AddTail(0x9000, 0xAFFF);
    EXPECT_EQ(engine->RangeWriteArray(image, area, 0), 0u);
    AddressRange part;
    part.AddTail(0x9000, 0x9FFF);
    EXPECT_EQ(engine->RangeWriteArray(image, part, 0), 0xE2000005u);
    HexBuffer empty;
    EXPECT_EQ(engine->Write(empty, AREA_SELECT_MEMORY, 0), 0xE3000108u);
}

TEST_F(PykLowPowerEngineTest, TheCombinedProcedureDoesWhatTheDeviceCan)
{
    const Bytes bytes = {1, 2, 3, 4};
    image.SetData(0x10, 4, bytes.data(), 0);
    const AddressRange none;
    AddressRange beyond;
    beyond.AddTail(0x0FF0, 0x100F);  // from the code flash into nothing
    device.deviceChecksums = {{1, 0, 0xFFF, 0x1234}};
    // The code flash ends at 0xFFF, so the range runs past it. The stored checksums must survive
    // this refusal, unlike the ones below.
    EXPECT_EQ(engine->AutoProcedure(0x20, image, beyond, 8, 0), 0xE2000005u) << "the range is checked first";
    EXPECT_EQ(device.deviceChecksums.size(), 1u);
    // Steps the device cannot do are left out: nothing runs, the lists are cleared.
    for (u32 mask : {0x20u, 0x5u | 0x300u, 0u}) {
        device.deviceChecksums = {{1, 0, 0xFFF, 0x1234}};
        EXPECT_EQ(engine->AutoProcedure(mask, image, none, 8, AUTO_EVERY_AREA), 0xE3000110u) << mask;
        EXPECT_TRUE(device.deviceChecksums.empty()) << mask;
    }
    EXPECT_TRUE(lp.commands.empty());
    // 0x20 alone ran nothing above, so the programming comes from 0x10 and the two CRCs from
    // 0x1000. The image has bytes in the code flash only, hence one programming command, 0x60,
    // although every area is requested.
    ASSERT_EQ(engine->AutoProcedure(0x30 | 0x1000, image, none, 8, AUTO_EVERY_AREA), 0u) << std::hex << GetResult();
    EXPECT_EQ(lp.commands, (Bytes{0x60, 0x53, 0x54})) << "written, not verified, then both CRCs";
    ASSERT_EQ(device.deviceChecksums.size(), 2u);
    EXPECT_EQ(device.deviceChecksums[0].value, lp.Crc(true));
    EXPECT_EQ(device.deviceChecksums[1].firstAddress, 0x9000u);
}

}  // namespace
