/*
 * Checks the command layer that turns single calls into frames on a link and turns the answers
 * into results. The tests look at both ends: the raw bytes the link recorded, and what the caller
 * gets back in the result, the output arguments and the message text. Normal traffic is answered
 * by the simulator, while a replaced device function supplies answers that are malformed or report
 * an error. A replaced function stays in place until the next SetDevice call, so a test that needs
 * the simulator again must connect it itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/zant/BootZant.h"
#include "flashlib/families/zant/ZantFixture.h"
#include "sim/KindACodec.h"

namespace {

class BootZantTest : public ZantFixture {};

TEST_F(BootZantTest, CommandFramesAreTheWireForms)
{
    ASSERT_EQ(BootZant::Inquiry(&link), 0u);
    // The length bytes, the command, the payload and the checksum add up to zero in a byte: 0x00 +
    // 0x01 + 0x00 + 0xFF = 0x100.
    EXPECT_EQ(link.frames.back(), (Bytes{0x01, 0x00, 0x01, 0x00, 0xFF, 0x03}));
    const Bytes id(32, 0x3C);
    ASSERT_EQ(BootZant::CheckIDAuth(&link, 0, id.data()), 0u);
    const Bytes& frame = link.frames.back();
    // The length field 0x0022 is 34: the command, the kind and 32 code bytes. With the start byte,
    // two length bytes, checksum and end byte that makes 39.
    ASSERT_EQ(frame.size(), 39u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0x01, 0x00, 0x22, 0x30, 0x00}));
    EXPECT_EQ(Bytes(frame.begin() + 5, frame.end() - 2), id);
    EXPECT_EQ(frame.back(), 0x03);
    EXPECT_EQ(BootZant::CheckIDAuth(&link, 1, id.data()), qvlerr::DEVICE_AUTHENTICATION) << "no code of kind 1";
}

TEST_F(BootZantTest, ReadRequestsDifferByFamily)
{
    u32 count = 0;
    bool isData = false;
    u8 buffer[1024];
    sim.memory[CODE] = 0x42;
    // The last address is inclusive, so CODE to CODE + 3 asks for the four bytes counted below.
    ASSERT_EQ(BootZant::ReadCommand(&link, CODE, CODE + 3, false), 0u);
    ASSERT_EQ(BootZant::ReadData(ZANT_DROV, &link, false, &count, &isData, buffer), 0u);
    EXPECT_EQ(link.frames.back(), (Bytes{0x81, 0x00, 0x0A, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1, 0x03}));
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(isData);
    EXPECT_EQ(buffer[0], 0x42);

    sim.gen2 = true;
    ASSERT_EQ(BootZant::ReadCommand(&link, CODE, CODE + 3, true), 0u);
    ASSERT_EQ(BootZant::ReadData(ZANT_GEN2, &link, true, &count, &isData, buffer), 0u);
    // Here the request is a short status frame under code 0x63 with length 2, where the Drov
    // request above has code 0x15 and length 10.
    EXPECT_EQ(link.frames.back(), (Bytes{0x81, 0x00, 0x02, 0x63, 0x00, 0x9B, 0x03}));
}

TEST_F(BootZantTest, ASkipAnswerCarriesACountAndNoData)
{
    // The count is four bytes, high byte first: 00 00 04 00 is 0x400, or 1024.
    link.SetDevice([](const Bytes&) { return sim::KindAAnswer(0x70, {0x00, 0x00, 0x04, 0x00}); });
    u32 count = 0;
    // Starts as the opposite of the expected value, so the check fails if the call leaves it
    // untouched.
    bool isData = true;
    u8 buffer[1024];
    ASSERT_EQ(BootZant::ReadData(ZANT_DROV, &link, true, &count, &isData, buffer), 0u);
    EXPECT_EQ(count, 1024u);
    EXPECT_FALSE(isData);
    link.SetDevice([](const Bytes&) { return sim::KindAAnswer(0x70, {0x00, 0x04}); });
    EXPECT_EQ(BootZant::ReadData(ZANT_DROV, &link, true, &count, &isData, buffer), qvlerr::RECEIVED_DATA_CORRUPTED)
        << "a count field cut short";
}

TEST_F(BootZantTest, AnswersOfTheWrongLengthLeaveTheRecordAlone)
{
    // One byte below and one above 25, so a length check that tests just one side would be caught.
    for (size_t length : {24u, 26u}) {
        link.SetDevice([length](const Bytes&) { return sim::KindAAnswer(0x3A, Bytes(length, 0x11)); });
        ZantSignature signature{};
        // A marker that the answer's 0x11 bytes could not produce; finding 9 afterwards shows that
        // nothing was copied.
        signature.areaCount = 9;
        EXPECT_EQ(BootZant::GetSignature(&link, &signature), qvlerr::RECEIVED_DATA_CORRUPTED) << length;
        EXPECT_EQ(signature.areaCount, 9) << length;
    }
    ZantSignature signature{};
    // The loop replaced the device function, so the simulator has to be connected again before a
    // good answer can come.
    link.SetDevice([this](const Bytes& chunk) { return sim.Feed(chunk); });
    sim.deviceType = 7;
    ASSERT_EQ(BootZant::GetSignature(&link, &signature), 0u);
    EXPECT_EQ(signature.cpuMax, sim.cpuMax);
    EXPECT_EQ(signature.peripheralMax, sim.peripheralMax);
    EXPECT_EQ(signature.areaCount, 3);
    EXPECT_EQ(signature.deviceTypeCode, 7);
}

TEST_F(BootZantTest, WriteDataSendsOneFrameOrOneBurst)
{
    EXPECT_EQ(BootZant::GetWriteDataSize(&link), 1024u) << "serial port";
    link.tool = TOOL_VESKA;
    EXPECT_EQ(BootZant::GetWriteDataSize(&link), 16384u);
    // The tool is still the emulator, yet the size falls back to 1024: the interface decides as
    // well as the tool.
    link.interfaceType = INTERFACE_USB;
    EXPECT_EQ(BootZant::GetWriteDataSize(&link), 1024u);

    // 261121 is 255 * 1024 + 1, the size that is refused at the end; the smaller writes use the
    // front of the same buffer.
    const Bytes data(261121, 0x00);
    ASSERT_EQ(BootZant::WriteCommand(&link, CODE, CODE_END), 0u);
    ASSERT_EQ(BootZant::WriteData(&link, 1024, data.data()), 0u);
    // Six bytes of framing surround the data: start, two length bytes, command, checksum and end.
    EXPECT_EQ(link.frames.back().size(), 1030u);
    EXPECT_EQ(BootZant::WriteData(&link, 1025, data.data()), qvlerr::NOT_SUPPORTED) << "no burst on this link";

    link.burst = true;
    const size_t before = link.frames.size();
    ASSERT_EQ(BootZant::WriteData(&link, 1025, data.data()), 0u);
    EXPECT_EQ(link.bursts, 1u);
    ASSERT_EQ(link.frames.size(), before + 2);
    // The 1025 bytes split into 1024 and 1, so the frames are 1030 and 7 bytes long.
    EXPECT_EQ(link.frames[before].size() + link.frames[before + 1].size(), 1037u);

    // With the log emptied, an empty log afterwards proves that the oversized write was refused
    // before its first frame.
    link.frames.clear();
    EXPECT_EQ(BootZant::WriteData(&link, 261121, data.data()), qvlerr::FATAL);
    EXPECT_TRUE(link.frames.empty());
}

TEST_F(BootZantTest, ABurstStoppedByAnotherAnswerGivesItsError)
{
    link.burst = true;
    const Bytes data(2048, 0x00);
    link.SetDevice([](const Bytes&) {
        // 0x93 is command 0x13 with the top bit set, which marks an error answer. Behind the code
        // 0xE5 come the status 00 00 20 00 and the address 00 01 00 00, both high byte first, as
        // the message shows them.
        return sim::KindAAnswer(0x93, {0xE5, 0x00, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00});
    });
    EXPECT_EQ(BootZant::WriteData(&link, 2048, data.data()), qvlerr::DEVICE_ERASE);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 13, Response: E5, Status: 00002000, Address: 0x00010000");
    // Without the top bit the answer holds no device error to report, so the result is the general
    // FATAL.
    link.SetDevice([](const Bytes&) { return sim::KindAAnswer(0x13, Bytes(9, 0x01)); });
    EXPECT_EQ(BootZant::WriteData(&link, 2048, data.data()), qvlerr::FATAL) << "a normal answer, not the expected one";
}

TEST_F(BootZantTest, SvrCommandsBelongToZantGen2)
{
    const Bytes block(32, 0x01);
    EXPECT_EQ(BootZant::SVRSetParam(ZANT_DROV, &link, block.data(), 32), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(BootZant::SVREnable(ZANT_DROV, &link), qvlerr::NOT_SUPPORTED);
    EXPECT_TRUE(link.frames.empty());
    // The simulator must change family too, because from here on the commands do reach it.
    sim.gen2 = true;
    EXPECT_EQ(BootZant::SVRSetParam(ZANT_GEN2, &link, block.data(), 32), 0u);
    EXPECT_EQ(sim.svrParameters, block);
    const Bytes big(256, 0x01);
    EXPECT_EQ(BootZant::SVRSetParam(ZANT_GEN2, &link, big.data(), 256), qvlerr::INVALID_ARGUMENT);
}

}  // namespace
