/*
 * Runs the connect, set-up, memory, erase and checksum tasks against a simulated device and checks
 * both the result code and the traces a run leaves. A test prepares the simulator, the device
 * description, the link or the callback recorder, runs a task on the session and reads the same
 * objects back. These objects live for the whole test, so their counts and lists grow from run to
 * run and are cleared where a later check needs a fresh start. The memory tests begin with a
 * described device and run no connect; two of them replace the simulator with canned answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/core/ResultCodes.h"
#include "families/zant/Task_Connect_Zant.h"
#include "families/zant/Task_Memory_Zant.h"
#include "flashlib/families/zant/ZantFixture.h"
#include "image/HexBuffer.h"
#include "sim/KindACodec.h"

namespace {

class ZantConnectTest : public ZantFixture {
protected:
    u32 Connect(const ZantFamily& family = ZANT_DROV, ZantSvrMode mode = ZantSvrMode::None,
                const HexBuffer* image = nullptr)
    {
        return Task_Connect_Zant(family, mode, image).Run(Session());
    }

    // Counts the warnings since the recorder was last emptied, so several connects in one test add
    // up.
    size_t Warnings() const { return recorder.OfKind(EVENT_INFO_WARNING).size(); }
};

TEST_F(ZantConnectTest, AStoredIdCodeTheDeviceAcceptsAsksNothing)
{
    const Bytes id = sim.idCodes[0];
    device.SetConnectInfo(1, 32, id.data());
    ASSERT_EQ(Connect(), 0u);
    EXPECT_TRUE(recorder.queries.empty());
    EXPECT_EQ(*device.GetConnectData(1), id);
    EXPECT_EQ(device.protocolCode, 70u);
    EXPECT_EQ(device.productName, "Drov");
    EXPECT_EQ(device.bootFirmwareVersion, "V2.1.7");
    EXPECT_EQ(device.memory.GetAreas().size(), 3u);
    EXPECT_EQ(link.timeout, 5000u) << "the connect's time-out given back";
}

TEST_F(ZantConnectTest, TheCallerIsAskedWhenNoFittingCodeIsStored)
{
    // The stored code has 16 bytes where the device wants 32, so it does not fit and the query
    // asks for the full length. The accepted answer then replaces it in the device's connect data.
    const Bytes shortId(16, 0x3C);
    device.SetConnectInfo(1, 16, shortId.data());
    recorder.queryAnswer = sim.idCodes[0];
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(recorder.queries.size(), 1u);
    EXPECT_EQ(recorder.queries[0].a, 1u);
    EXPECT_EQ(recorder.queries[0].length, 32u);
    EXPECT_EQ(*device.GetConnectData(1), sim.idCodes[0]);
}

TEST_F(ZantConnectTest, WrongCodesEndAfterTenWarningsOrAtOnceWithoutAQueryCallback)
{
    recorder.queryAnswer = Bytes(32, 0x01);
    EXPECT_EQ(Connect(), qvlerr::DEVICE_AUTHENTICATION);
    // The same wrong answer comes back at every query, so only the limit ends the loop: ten codes
    // tried, with one warning for each of them.
    EXPECT_EQ(Warnings(), 10u);
    EXPECT_EQ(sim.idKindsTried.size(), 10u);

    recorder.queryReply = 1;
    EXPECT_EQ(Connect(), qvlerr::CANCELED) << "the caller declines";

    // No query callback: a refused code cannot turn right by sending it again.
    events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    // The ten tries of the first connect are still listed here; without the clear the count of one
    // below could not hold.
    sim.idKindsTried.clear();
    EXPECT_EQ(Connect(), qvlerr::DEVICE_AUTHENTICATION);
    EXPECT_EQ(sim.idKindsTried.size(), 1u);
}

TEST_F(ZantConnectTest, ALoadedDescriptionIsComparedNotReplaced)
{
    sim.idCodes[0] = Bytes(32, 0xFF);  // the factory code
    ASSERT_EQ(Connect(), 0u);
    // The first connect fills the description from the device. Marked as loaded, it becomes the
    // reference that later connects compare the device with.
    device.SetLoadComplete();
    ASSERT_EQ(Connect(), 0u);
    sim.areas[1].end -= 0x100;
    EXPECT_EQ(Connect(), qvlerr::DEVICE_MISMATCH);
    // Area 1 stays shortened, so from here on the device differs from the description in an area
    // and in its type. The run with the check off has to pass over both.
    sim.deviceType = 2;
    EXPECT_EQ(Connect(), qvlerr::DEVICE_MISMATCH);
    settings.config[CONFIG_DEVICE_CHECK_OFF] = 1;
    sim.received.clear();
    ASSERT_EQ(Connect(), 0u) << "the check off: the loaded description holds";
    const Bytes seen = Commands();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x3B), 0) << "no area table read";
    // The check is still off, but without a loaded description the connect depends on what the
    // device reports, and type 2 is refused for this family.
    device.loaded = false;
    EXPECT_EQ(Connect(), qvlerr::DEVICE_NOT_SUPPORTED) << "Drov takes device type 1 only";
}

TEST_F(ZantConnectTest, DeviceTypeCodesGiveTheProtocolCodeAndTheSvrSetUp)
{
    sim.idCodes[0] = Bytes(32, 0xFF);
    const struct {
        u8 type;
        ZantSvrMode mode;
        u32 protocol;
        // Size in bytes of the parameters the simulator received: in Default mode 32 for type 3
        // and 40 for type 4, in mode None nothing.
        size_t parameters;
        // Not tied to the parameters: type 3 in mode None ends enabled although no parameter bytes
        // were sent.
        bool enabled;
    } cases[] = {
        {2, ZantSvrMode::Default, 30, 0, false}, {3, ZantSvrMode::Default, 31, 32, true},
        {4, ZantSvrMode::Default, 31, 40, true}, {3, ZantSvrMode::None, 31, 0, true},
        {9, ZantSvrMode::Default, 32, 0, false},
    };
    for (const auto& c : cases) {
        UseGen2(c.type);
        // One fixture serves all the cases, so the parameters, the enable flag and the device code
        // of the case before are cleared; otherwise a connect that sent nothing could pass on old
        // values.
        sim.svrParameters.clear();
        sim.svrEnabled = false;
        device.deviceCode.clear();
        // The type is a u8, which a stream would print as a character; the cast makes the failure
        // message show the number.
        ASSERT_EQ(Connect(ZANT_GEN2, c.mode), 0u) << int(c.type);
        EXPECT_EQ(device.protocolCode, c.protocol) << int(c.type);
        EXPECT_EQ(device.productName, "ZANT");
        EXPECT_EQ(sim.svrParameters.size(), c.parameters) << int(c.type);
        EXPECT_EQ(sim.svrEnabled, c.enabled) << int(c.type);
    }
}

TEST_F(ZantConnectTest, SvrParametersFromTheImageAreSwappedToBigEndianWords)
{
    sim.idCodes[0] = Bytes(32, 0xFF);
    UseGen2(4);
    HexBuffer image;
    Bytes main(32);
    for (u32 i = 0; i < 32; ++i) main[i] = static_cast<u8>(i);
    // These four bytes fill both single words. With the 32 bytes from 0x3E0 they make up the 40
    // bytes that type 4 takes.
    const Bytes extra = {0xA0, 0xA1, 0xA2, 0xA3};
    ASSERT_EQ(image.SetData(CONFIG + 0x3E0, 32, main.data(), 0), 0u);
    ASSERT_EQ(image.SetData(CONFIG + 0x404, 4, extra.data(), 0), 0u);
    EXPECT_EQ(Connect(ZANT_GEN2, ZantSvrMode::FromImage, &image), qvlerr::NO_SVR_PARAMETERS);
    EXPECT_FALSE(sim.svrEnabled) << "nothing sent without the bytes at B + 0x410";

    ASSERT_EQ(image.SetData(CONFIG + 0x410, 4, extra.data(), 0), 0u);
    ASSERT_EQ(Connect(ZANT_GEN2, ZantSvrMode::FromImage, &image), 0u);
    ASSERT_EQ(sim.svrParameters.size(), 40u);
    // The swap works within four bytes: image bytes 0, 1, 2, 3 are the little-endian word
    // 0x03020100 and go out as 3, 2, 1, 0. The order of the words themselves stays.
    EXPECT_EQ(Bytes(sim.svrParameters.begin(), sim.svrParameters.begin() + 4), (Bytes{3, 2, 1, 0}));
    EXPECT_EQ(Bytes(sim.svrParameters.end() - 4, sim.svrParameters.end()), (Bytes{0xA3, 0xA2, 0xA1, 0xA0}));
}

class ZantSetupTest : public ZantFixture {};

TEST_F(ZantSetupTest, TheRateChangeAndTheFurtherIdChecks)
{
    const Bytes id10(32, 0x10), id14(32, 0x14);
    // The number a code is stored under is not the kind that is sent: the code under 10 is tried
    // as kind 1, the one under 14 as kind 0x20.
    sim.idCodes = {{1, id10}, {0x20, id14}};
    device.SetConnectInfo(10, 32, id10.data());
    device.SetConnectInfo(14, 32, id14.data());
    device.SetConnectInfo(12, 16, id10.data());  // not 32 bytes: skipped
    ASSERT_EQ(Task_SetupBaudrate_Zant(ZANT_DROV, 500000).Run(Session()), 0u);
    // A rate change has two sides: the device is told the new rate and the link is switched to it.
    // Both must have happened exactly once.
    EXPECT_EQ(sim.baudrates, std::vector<u32>{500000});
    EXPECT_EQ(link.baudrates, std::vector<u32>{500000});
    EXPECT_EQ(sim.idKindsTried, Bytes{1}) << "Drov does not check kind 14";

    sim.idKindsTried.clear();
    sim.baudrates.clear();
    link.interfaceType = INTERFACE_SERIAL_SLOW;
    ASSERT_EQ(Task_SetupBaudrate_Zant(ZANT_GEN2, 2000000).Run(Session()), 0u);
    EXPECT_TRUE(sim.baudrates.empty()) << "no rate command on interface 3";
    // Although the device gets no rate command on this interface, the host's side of the link
    // still takes the new rate.
    EXPECT_EQ(link.baudrates.back(), 2000000u);
    EXPECT_EQ(Commands().back(), 0x30);
    EXPECT_EQ(sim.idKindsTried, (Bytes{1, 0x20}));

    settings.config[CONFIG_KEEP_COMM] = 1;
    // The earlier runs left 500000 and 2000000 in this list; emptied, it shows that keeping the
    // communication leaves the link's rate alone.
    link.baudrates.clear();
    sim.idKindsTried.clear();
    ASSERT_EQ(Task_SetupBaudrate_Zant(ZANT_GEN2, 9600).Run(Session()), 0u);
    EXPECT_TRUE(link.baudrates.empty());
    EXPECT_EQ(sim.idKindsTried, (Bytes{1, 0x20})) << "the ID checks still run";
}

TEST_F(ZantSetupTest, ClockAndBootCommand)
{
    ASSERT_EQ(Task_SetupClock_Zant(12000000, 48000000).Run(Session()), 0u);
    EXPECT_EQ(device.systemClock, 48000000u);
    // The system clock is the second argument, whereas the peripheral clock is taken from the
    // device and not from the caller.
    EXPECT_EQ(device.peripheralClock, sim.peripheralMax);
    EXPECT_EQ(Task_BootCommand_Zant(0x1C).Run(Session()), qvlerr::NOT_SUPPORTED);
    ASSERT_EQ(Task_BootCommand_Zant(0x1B).Run(Session()), 0u);
    // Counted over both calls, so the refused 0x1C did not start a recovery either.
    EXPECT_EQ(sim.recoveries, 1u);
}

class ZantMemoryTest : public ZantFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because Describe works on the objects of the fixture.
        // 70 is the protocol code that a connect to Drov gives in the first test.
        ZantFixture::SetUp();
        Describe(70);
    }
};

TEST_F(ZantMemoryTest, WritesGoInPortionsOfTheLinksSize)
{
    HexBuffer image;
    const Bytes bytes(0x8000, 0x5A);
    // Only 0x7F00 of the 0x8000 bytes go into the image, which leaves the last 0x100 bytes of the
    // written range without data.
    ASSERT_EQ(image.SetData(CODE, 0x7F00, bytes.data(), 0), 0u);
    ASSERT_EQ(Task_Write_Zant(Ranges({{CODE, CODE + 0x7FFF}}), image).Run(Session()), 0u);
    EXPECT_EQ(sim.writes.size(), 1u);
    // One frame for the command and 32 for the data: 0x8000 bytes in 32 portions are 1024 bytes
    // each.
    EXPECT_EQ(link.frames.size(), 1u + 32u);
    EXPECT_EQ(sim.memory.at(CODE + 0x7F00), 0xFF) << "bytes the image lacks go as blank";

    // The second run writes the same range in burst mode, so the memory and the frames of the
    // first are dropped.
    sim.memory.clear();
    link.frames.clear();
    link.tool = TOOL_VESKA;
    link.burst = true;
    ASSERT_EQ(Task_Write_Zant(Ranges({{CODE, CODE + 0x7FFF}}), image).Run(Session()), 0u);
    EXPECT_EQ(link.bursts, 2u);
}

TEST_F(ZantMemoryTest, ACancelDuringTheSecondPortionAbortsTheTransfer)
{
    HexBuffer image;
    u32 portions = 0;
    recorder.informationReply = [&](const CallbackRecorder::Information& i) {
        // The && counts progress events alone, since other kinds of information never reach the
        // increment. The second progress event is answered with 1, which cancels.
        return i.kind == EVENT_INFO_PROGRESS && ++portions == 2 ? 1u : 0u;
    };
    EXPECT_EQ(Task_Write_Zant(Ranges({{CODE, CODE + 0x1FFF}}), image).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(sim.aborts, 1u);
    EXPECT_EQ(Commands().back(), 0x93);
    // Both portions of 1024 bytes had reached the memory when the cancel took effect; the other 6
    // KB of the range were never written.
    EXPECT_EQ(sim.memory.size(), 2048u);
}

TEST_F(ZantMemoryTest, SkippedPiecesStayUnwrittenAndFailTheVerify)
{
    for (u32 a = CODE; a < CODE + 0x1000; ++a) sim.memory[a] = static_cast<u8>(a);
    // The device passes over 0x800 bytes from offset 0x400, that is 0x400 to 0xBFF, and then goes
    // on with data at 0xC00.
    sim.skips[CODE + 0x400] = 0x800;
    HexBuffer image;
    ASSERT_EQ(Task_Read_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0xFFF}}), image, 0).Run(Session()), 0u);
    EXPECT_EQ(sim.received[0].command, 0x15) << "option bit 8 clear";
    // IsFilled takes a start and a length, IsBlank a start and an inclusive end, hence 0x400 here
    // and 0xBFF in the next line.
    EXPECT_TRUE(image.IsFilled(CODE, 0x400));
    EXPECT_TRUE(image.IsBlank(CODE + 0x400, CODE + 0xBFF));
    EXPECT_TRUE(image.IsFilled(CODE + 0xC00, 0x400));

    // Without the clear, received[0] would still be the command of the read.
    sim.received.clear();
    EXPECT_EQ(Task_ReadVerify_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0xFFF}}), image).Run(Session()),
              qvlerr::DATA_MISMATCH);
    EXPECT_EQ(sim.received[0].command, 0x14);
    // The image came from the read above, so the first 0x400 bytes agree and the verify stops
    // where the skip starts.
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000400");
}

TEST_F(ZantMemoryTest, AReadVerifyNamesTheFirstDifferentByte)
{
    HexBuffer image;
    const Bytes bytes(0x100, 0xFF);
    ASSERT_EQ(image.SetData(CODE, 0x100, bytes.data(), 0), 0u);
    // The image expects 0xFF throughout and this is the only byte set in the simulator, so offsets
    // 0 and 1 have to compare equal before the failure is named at 2.
    sim.memory[CODE + 2] = 0x00;
    EXPECT_EQ(Task_ReadVerify_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0xFF}}), image).Run(Session()),
              qvlerr::DATA_MISMATCH);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000002");
}

TEST_F(ZantMemoryTest, AReadAnswerThatDoesNotAdvanceOrOverrunsTheRangeIsADataError)
{
    const struct {
        const char* name;
        Bytes answer;
    } cases[] = {
        {"no data bytes", sim::KindAAnswer(0x15, {})},
        {"a skip of 0 bytes", sim::KindAAnswer(0x70, {0, 0, 0, 0})},
        {"more data than the range holds", sim::KindAAnswer(0x15, Bytes(0x20, 0x00))},
    };
    for (const auto& c : cases) {
        // Stands in for the simulator: a chunk that starts with 0x01 is acknowledged with its own
        // command byte from chunk[3], and every other chunk gets the answer of the case.
        link.SetDevice([&](const Bytes& chunk) { return chunk[0] == 0x01 ? sim::KindAAnswer(chunk[3], {}) : c.answer; });
        HexBuffer image;
        EXPECT_EQ(Task_Read_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0x0F}}), image, 0).Run(Session()),
                  qvlerr::RECEIVED_DATA_CORRUPTED)
            << c.name;
        // The 0x20 bytes sent for a range of 0x10 are refused as a whole; the part that would have
        // fitted is not stored either.
        EXPECT_TRUE(image.IsBlank(CODE, CODE + 0x0F)) << c.name;
    }
}

TEST_F(ZantMemoryTest, AnAnswerWithoutDataMovesAReadOnAndFailsAVerify)
{
    // The skip length is four bytes, high byte first: 0, 0, 0x10, 0 is 0x1000, far more than the
    // 0x10 bytes of the range. For a read this ends the range, unlike data that runs past it.
    const Bytes pastTheRange = sim::KindAAnswer(0x70, {0, 0, 0x10, 0});
    const auto answering = [this](const Bytes& skip) {
        // The answer is captured by value because the link keeps the function after this call has
        // returned.
        link.SetDevice([skip](const Bytes& chunk) { return chunk[0] == 0x01 ? sim::KindAAnswer(chunk[3], {}) : skip; });
    };
    answering(pastTheRange);
    HexBuffer back;
    EXPECT_EQ(Task_Read_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0x0F}}), back, 0).Run(Session()), 0u)
        << "the device skips the whole range";
    EXPECT_TRUE(back.IsBlank(CODE, CODE + 0x0F));

    const struct {
        const char* name;
        Bytes answer;
    } cases[] = {
        {"a skip of 0 bytes", sim::KindAAnswer(0x70, {0, 0, 0, 0})},
        {"a skip within the range", sim::KindAAnswer(0x70, {0, 0, 0, 8})},
        {"a skip past the range", pastTheRange},
    };
    HexBuffer image;
    // The image expects blank bytes, yet a skip does not count as blank: each of the cases fails
    // at the first address of the range.
    const Bytes blank(0x10, 0xFF);
    ASSERT_EQ(image.SetData(CODE, 0x10, blank.data(), 0), 0u);
    for (const auto& c : cases) {
        answering(c.answer);
        EXPECT_EQ(Task_ReadVerify_Zant(ZANT_DROV, Ranges({{CODE, CODE + 0x0F}}), image).Run(Session()),
                  qvlerr::DATA_MISMATCH)
            << c.name;
        EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000000") << c.name;
    }
}

TEST_F(ZantMemoryTest, EraseAndChecksum)
{
    // An empty range list is a success that produces no events.
    EXPECT_EQ(Task_Erase_Zant(AddressRange()).Run(Session()), 0u);
    EXPECT_TRUE(recorder.information.empty()) << "nothing to erase: no begin, no end";
    sim.memory[CODE + 5] = 0;
    ASSERT_EQ(Task_Erase_Zant(Ranges({{CODE, CODE + 0x1FFF}})).Run(Session()), 0u);
    EXPECT_TRUE(sim.memory.empty());
    // The erase runs with a time-out of its own, 120000, and gives back the usual 5000 afterwards.
    EXPECT_EQ(link.timeouts.front(), 120000u);
    EXPECT_EQ(link.timeout, 5000u);
    u32 crc = 0;
    // A byte written after the erase, so that the checksum does not run over blank memory alone.
    sim.memory[CODE] = 0x12;
    ASSERT_EQ(Task_CheckSum_Zant(CODE, CODE + 0xFF, &crc).Run(Session()), 0u);
    EXPECT_EQ(crc, sim.Crc(CODE, CODE + 0xFF));
}

}  // namespace
