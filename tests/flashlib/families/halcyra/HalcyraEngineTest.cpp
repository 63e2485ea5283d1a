/*
 * Runs the Prot_Halcyra engine through whole operations against the simulated device: connecting,
 * ID code checks, checksums, write, verify, read and the automatic procedure. The Connect helper
 * must succeed before a memory operation is tried, since the engine works from the memory map that
 * the handshake puts into the device record. Tests then compare three views of the same run:
 * commands and memory in the simulator, timeouts and frames on the link, and events in the
 * recorder. The device record belongs to the fixture and outlives each engine, so a second
 * connection meets the description left by the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/halcyra/Prot_Halcyra.h"
#include "flashlib/families/halcyra/HalcyraFixture.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;

class HalcyraEngineTest : public HalcyraFixture {
protected:
    // Every call builds a new engine over the same session parts and destroys the previous one, so
    // a reference from an earlier call must not be used afterwards.
    Prot_Halcyra& Engine(bool riscv)
    {
        engine = std::make_unique<Prot_Halcyra>(Session(), riscv);
        return *engine;
    }

    // Connect, handshake and rate change, as the session core runs them.
    u32 Connect(bool riscv, u32 flags = 0)
    {
        // Each step runs only if the one before returned 0, so the caller gets the first error and
        // later commands are not sent.
        Prot_Halcyra& e = Engine(riscv);
        u32 result = e.Connect(0, 0, flags, nullptr);
        if (result == 0) result = e.SetClockInfo(0, 0, 0, 0);
        if (result == 0) result = e.SetupClock();
        if (result == 0) result = e.SetupBaudrate(115200);
        return result;
    }

    // Both bounds are inclusive: Range(0x1000, 0x103F) covers 0x40 bytes.
    static AddressRange Range(u32 start, u32 end)
    {
        AddressRange r;
        r.AddTail(start, end);
        return r;
    }

    size_t Count(u8 command) const
    {
        const Bytes c = Commands();
        return static_cast<size_t>(std::count(c.begin(), c.end(), command));
    }

    std::unique_ptr<Prot_Halcyra> engine;
    HexBuffer image;
};

TEST_F(HalcyraEngineTest, AnUnlockedDeviceNeverSeesAnIdCode)
{
    ASSERT_EQ(Connect(false), 0u);
    EXPECT_EQ(Count(0x30), 0u);
    // Inquiry, signature, one area record for each of the two areas, then the baud rate. ID
    // command 0x30 would have to appear in this list if it were sent.
    EXPECT_EQ(Commands(), (Bytes{0x00, 0x3A, 0x3B, 0x3B, 0x34}));
    EXPECT_EQ(link.timeouts, (std::vector<u32>{90000, 5000})) << "raised for the handshake, then restored";
    EXPECT_EQ(link.baudrates, std::vector<u32>{115200});
    EXPECT_TRUE(device.IsLoadCompleted());
    EXPECT_EQ(device.protocolCode, 20u);
}

TEST_F(HalcyraEngineTest, ALockedDeviceGetsTheHostsSixteenByteIdCodeWithoutAQuery)
{
    sim.idLocked = true;
    ASSERT_EQ(device.SetConnectInfo(1, 16, sim.idCode.data()), 0u);
    ASSERT_EQ(Connect(false), 0u);
    EXPECT_TRUE(sim.authenticated);
    EXPECT_TRUE(recorder.queries.empty());
}

TEST_F(HalcyraEngineTest, AnyOtherLengthOfHostIdCodeAsksTheHost)
{
    sim.idLocked = true;
    const Bytes twelve(12, 0x3C);
    ASSERT_EQ(device.SetConnectInfo(1, 12, twelve.data()), 0u);
    recorder.queryAnswer = sim.idCode;
    ASSERT_EQ(Connect(false), 0u);
    ASSERT_EQ(recorder.queries.size(), 1u);
    EXPECT_EQ(recorder.queries[0].a, 1u) << "ID kind";
    EXPECT_EQ(recorder.queries[0].length, 16u);
    // Storing the accepted code lets a later connection find sixteen bytes in the record, the case
    // that needs no query.
    EXPECT_EQ(*device.GetConnectData(1), sim.idCode) << "the accepted code replaces the host's";
}

TEST_F(HalcyraEngineTest, ARefusedIdCodeWarnsTheHostAndRestoresTheTimeout)
{
    sim.idLocked = true;
    const Bytes wrong(16, 0x01);
    ASSERT_EQ(device.SetConnectInfo(1, 16, wrong.data()), 0u);
    // This is the result that the boot layer gives for status 0xDB, so the device's own refusal
    // reaches the caller unchanged.
    EXPECT_EQ(Connect(false), 0xE1000007u);
    const auto warnings = recorder.OfKind(EVENT_INFO_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].b, 0x83000001u);
    EXPECT_EQ(link.timeout, 5000u);
    EXPECT_EQ(GetResult(), 0xE1000007u) << "the restore does not overwrite the result";
}

TEST_F(HalcyraEngineTest, AHostThatDeclinesTheIdCodeCancels)
{
    sim.idLocked = true;
    recorder.queryReply = 1;
    EXPECT_EQ(Connect(false), 0xE3000001u);
    // Declining ends the connection before any code is sent, so no attempt is counted on the
    // device.
    EXPECT_EQ(sim.idAttempts, 0u);
}

TEST_F(HalcyraEngineTest, TheAreaCountMustLieBetweenOneAnd64)
{
    for (int count : {0, 65}) {
        // Commands of the previous round would otherwise be counted below. No 0x3B may appear,
        // because the count is refused before the first area record is requested.
        sim.received.clear();
        sim.areaCount = count;
        EXPECT_EQ(Connect(false), 0xE3000106u) << count;
        EXPECT_EQ(GetResultInternalMessage(), "") << count;
        EXPECT_EQ(Count(0x3B), 0u);
    }
    sim.areas.clear();
    for (u32 i = 0; i < 64; ++i) sim.areas.push_back({0, i * 0x1000, i * 0x1000 + 0xFFF, 0x800, 0x100});
    // With -1 the simulator reports the number of areas it holds, here 64, the highest count
    // accepted.
    sim.areaCount = -1;
    ASSERT_EQ(Connect(false), 0u);
    EXPECT_EQ(device.memory.GetAreas().size(), 64u);
    EXPECT_EQ(device.deviceAreaCount, 64u);
}

TEST_F(HalcyraEngineTest, TheVariantDecidesTheDeviceStrings)
{
    sim.longSignature = true;
    ASSERT_EQ(Connect(true), 0u);
    EXPECT_EQ(device.protocolCode, 21u);
    EXPECT_EQ(device.productName, "HALCYRA-H7");
    EXPECT_EQ(device.bootFirmwareVersion, "V2.5.7");
    EXPECT_EQ(device.bootCodeText, "01");
    EXPECT_EQ(device.identificationText, "A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5");
    EXPECT_EQ(device.peripheralClock, 32000000u);
    EXPECT_EQ(device.savedOperatingClock, 32000000u);

    // Clearing the flag makes the next connection fill the strings afresh; with it set, the new
    // device would be compared with the stored one.
    device.loaded = false;
    sim.longSignature = false;
    ASSERT_EQ(Connect(false), 0u);
    EXPECT_EQ(device.productName, "");
    // The short signature has only two version bytes, so the text ends after them and does not
    // read V2.5.0.
    EXPECT_EQ(device.bootFirmwareVersion, "V2.5");
    EXPECT_EQ(device.identificationText, "");
}

TEST_F(HalcyraEngineTest, ALaterConnectionMustFindTheSameDevice)
{
    ASSERT_EQ(Connect(false), 0u);
    sim.deviceType = 7;
    EXPECT_EQ(Connect(false), 0xE3000107u);
    EXPECT_EQ(Connect(false, CONNECT_FLAG_DEVICE_CHECK_OFF), 0u) << "unless the device check is off";
    // Switching the check off lets the connection pass but does not replace the stored code with
    // 7.
    EXPECT_EQ(device.deviceCode, Bytes{1});
    sim.deviceType = 1;
    // The type matches again, so only the area's end differs. Taking over the new record would
    // give a size of 0x2400.
    sim.areas[1].end += 0x400;
    EXPECT_EQ(Connect(false), 0xE3000107u);
    EXPECT_EQ(device.memory.GetAreas()[1].size, 0x2000u) << "the stored description stays";
}

TEST_F(HalcyraEngineTest, CheckSumsNeedAType2Device)
{
    ASSERT_EQ(Connect(false), 0u);
    // The handshake's commands are dropped so that an empty list proves the refusals below happen
    // without any traffic.
    sim.received.clear();
    u32 sum = 0;
    EXPECT_EQ(engine->CheckSum(2, AREA_CODE_FLASH_1, 0, &sum), 0xE2000105u);
    EXPECT_EQ(engine->RangeCheckSum(2, 0, 0xFF, 0, &sum), 0xE2000105u);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_EQ(engine->GetDeviceInfo(11), 0u);
}

TEST_F(HalcyraEngineTest, AType2DeviceGivesItsCrc)
{
    UseType2Device();
    for (u32 a = 0; a < 0x100; ++a) sim.memory[a] = static_cast<u8>(a);
    ASSERT_EQ(Connect(true), 0u);
    EXPECT_EQ(engine->GetDeviceInfo(11), 2u);
    EXPECT_EQ(device.memory.GetAreas()[0].checksumUnit, 4u);
    u32 sum = 0;
    EXPECT_EQ(engine->CheckSum(8, AREA_CODE_FLASH_1, 0, &sum), 0xE2000001u);
    ASSERT_EQ(engine->RangeCheckSum(2, 0, 0xFF, 0, &sum), 0u);
    EXPECT_EQ(sum, sim.Crc(0, 0xFF));
    EXPECT_EQ(link.timeouts.back(), 5000u);
    // The checksum runs under a longer timeout of 15000, and the 5000 checked above must be back
    // afterwards.
    EXPECT_NE(std::find(link.timeouts.begin(), link.timeouts.end(), 15000u), link.timeouts.end());
    ASSERT_EQ(engine->CheckSum(2, AREA_DATA_FLASH_1, 0, &sum), 0u);
    // An area checksum covers the whole area up to its inclusive end, not just the programmed
    // part.
    EXPECT_EQ(sum, sim.Crc(0x01000000, 0x01001FFF));
    // This range starts in code flash and ends in data flash, and a checksum range may not run
    // across areas.
    EXPECT_EQ(engine->RangeCheckSum(2, 0xFF00, 0x01000010, 0, &sum), 0xE2000005u);
}

TEST_F(HalcyraEngineTest, BaudRateInformation)
{
    ASSERT_EQ(Connect(false), 0u);
    tag_QVL_BaudrateInfo info;
    u32 rates[64] = {};
    ASSERT_EQ(engine->GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(info.settable, 1);
    EXPECT_EQ(info.interfaceClock, 32000000u);
    EXPECT_EQ(info.listFlag, 1);
    EXPECT_EQ(info.lowest, 9600u);
    EXPECT_EQ(info.highest, 921600u);
    EXPECT_EQ(info.count, 8u);
    EXPECT_EQ(info.defaultRate, 115200u);
    EXPECT_EQ(rates[7], 921600u);

    link.interfaceType = INTERFACE_USB;
    // A marker value: over USB the call must zero the whole record, and it accepts a null rate
    // list.
    info.settable = 7;
    ASSERT_EQ(engine->GetBaudrateInfo(&info, nullptr), 0u);
    const tag_QVL_BaudrateInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST_F(HalcyraEngineTest, WriteErasesWritesAndVerifiesUnlessTheOptionsSayNot)
{
    ASSERT_EQ(Connect(false), 0u);
    const Bytes data(0x300, 0x42);
    ASSERT_EQ(image.SetData(0x100, static_cast<u32>(data.size()), data.data(), 0), 0u);
    ASSERT_EQ(engine->Write(image, AREA_CODE_FLASH_1, OPT_VERIFY_AFTER_WRITE), 0u);
    ASSERT_EQ(sim.erases.size(), 1u);
    // The data occupies 0x100 to 0x3FF, but flash is erased in units of 0x800, so the erase grows
    // to 0x0 to 0x7FF.
    EXPECT_EQ(sim.erases[0].end, 0x7FFu);
    EXPECT_EQ(sim.Byte(0x100), 0x42);
    EXPECT_EQ(sim.Byte(0x3FF), 0x42);
    EXPECT_EQ(sim.Byte(0x400), 0xFF);
    // Verifying reads the flash back with command 0x15, so at least one such frame must have been
    // sent.
    EXPECT_GE(Count(0x15), 1u);

    sim.erases.clear();
    sim.memory[0x500] = 0x00;  // a second write without erase fails where the flash is programmed
    ASSERT_EQ(image.SetData(0x500, 1, data.data(), 0), 0u);
    // Option 0x20 suppresses the erase. The image still holds 0x100 to 0x3FF from the first write,
    // so this write meets programmed flash there as well as at 0x500.
    EXPECT_EQ(engine->Write(image, AREA_CODE_FLASH_1, 0x20), 0xE1000011u);
    EXPECT_TRUE(sim.erases.empty());
}

TEST_F(HalcyraEngineTest, NothingToWriteAndUnsupportedRequests)
{
    ASSERT_EQ(Connect(false), 0u);
    sim.received.clear();
    EXPECT_EQ(engine->Write(image, AREA_CODE_FLASH_1, 0), 0xE3000108u);
    // The connected device reported only code and data flash, so its map has no configuration area
    // to write.
    EXPECT_EQ(engine->Write(image, AREA_CONFIG, 0), 0xE2000006u);
    EXPECT_EQ(engine->RangeWriteArray(image, Range(0xFF00, 0x01000010), 0), 0xE2000005u);
    EXPECT_EQ(engine->RangeEraseArray(Range(0xFF00, 0x01000010), 0), 0xE2000005u);
    u32 blank = 0;
    EXPECT_EQ(engine->BlankCheck(AREA_CODE_FLASH_1, 0, &blank), 0xE2000105u);
    EXPECT_EQ(engine->ReadDeviceOption(image, 0, 0), 0xE2000105u);
    EXPECT_EQ(engine->BootCommand(0, 0), 0xE2000105u);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(HalcyraEngineTest, AVerifyNamesTheFirstDifferingAddress)
{
    ASSERT_EQ(Connect(false), 0u);
    const Bytes data(0x40, 0x42);
    ASSERT_EQ(image.SetData(0x1000, 0x40, data.data(), 0), 0u);
    for (u32 a = 0x1000; a < 0x1040; ++a) sim.memory[a] = 0x42;
    ASSERT_EQ(engine->Verify(image, AREA_CODE_FLASH_1, 0), 0u);
    // One byte in the middle of the range is changed; the detail must name that byte, not the
    // start of the range or block.
    sim.memory[0x1031] = 0x40;
    EXPECT_EQ(engine->RangeVerifyArray(image, Range(0x1000, 0x103F), 0), 0xE300010Au);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00001031");
}

TEST_F(HalcyraEngineTest, ReadFillsTheImage)
{
    ASSERT_EQ(Connect(false), 0u);
    for (u32 a = 0; a < 0x2000; ++a) sim.memory[0x01000000 + a] = static_cast<u8>(a ^ 0x5A);
    ASSERT_EQ(engine->Read(image, AREA_DATA_FLASH_1, 0), 0u);
    u8 b = 0;
    ASSERT_EQ(image.GetData(0x01001234, 1, &b, 0), 0u);
    EXPECT_EQ(b, static_cast<u8>(0x1234 ^ 0x5A));
    EXPECT_EQ(engine->RangeReadArray(image, Range(0x01000000, 0x0100000F), 0), 0xE3000101u)
        << "the image already holds data there";
}

TEST_F(HalcyraEngineTest, CancellingAWriteSendsTheAbortFrame)
{
    ASSERT_EQ(Connect(false), 0u);
    const Bytes data(0x1000, 0x42);
    ASSERT_EQ(image.SetData(0, 0x1000, data.data(), 0), 0u);
    // A reply of 1 cancels. The filter answers only write progress that way, so the erase before
    // it runs to its end and the cancellation falls into the data transfer.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && i.a == EVENT_OP_WRITE ? 1u : 0u;
    };
    EXPECT_EQ(engine->Write(image, AREA_CODE_FLASH_1, 0), 0xE3000001u);
    EXPECT_EQ(sim.aborts, 1u);
    EXPECT_EQ(link.frames.back(), (Bytes{0x81, 0x00, 0x01, 0x93, 0x6C, 0x03}));
}

TEST_F(HalcyraEngineTest, TheAutomaticProcedure)
{
    ASSERT_EQ(Connect(false), 0u);
    const AddressRange work = Range(0x0, 0xFFFF);
    // Without any option selected there is no work to do, which is an error here and not an empty
    // success.
    EXPECT_EQ(engine->AutoProcedure(0, image, work, 2, 0), 0xE3000110u);

    // Image checksums per area where the device has no range checksum of the kind.
    const Bytes data(0x10, 0x11);
    ASSERT_EQ(image.SetData(0, 0x10, data.data(), 0), 0u);
    // Events from connecting are dropped so that the message found below comes from this run.
    recorder.information.clear();
    ASSERT_EQ(engine->AutoProcedure(0x2000, image, work, 8, 0), 0u);
    // Both areas get a checksum although the work range covers code flash only.
    EXPECT_EQ(device.fileChecksums.size(), 2u) << "code and data flash";
    EXPECT_FALSE(recorder.OfKind(EVENT_INFO_MESSAGE).empty());

    ASSERT_EQ(engine->AutoProcedure(0x1 | 0x10 | 0x20, image, work, 2, 0), 0u);
    // 0x0F is the last byte of the 16-byte image, so the write reached its end.
    EXPECT_EQ(sim.Byte(0x0F), 0x11);
}

}  // namespace
