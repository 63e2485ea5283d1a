/*
 * Drives the BootKilnF protocol functions against a simulated device and checks both the values
 * they return and the exact bytes they put on the link. Frames pass from FakeLink to
 * KilnFSim::Feed, or to a lambda with scripted answers where the simulated device cannot produce
 * the case, and the answer returns the same way. Tests set the device's fields before a call and
 * look at link.frames or device.lastSet after it. Error settings stay in force until cleared, so
 * the order of steps within a test matters. The last test needs no link and checks how
 * UtilityKilnF decodes device records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/UtilityKilnF.h"
#include "sim/KilnFSim.h"

namespace {

using Bytes = std::vector<u8>;

class BootKilnFTest : public ::testing::Test {
protected:
    // The result is state outside the fixture, read back through free functions such as
    // GetResultInternalMessage, so it is reset before each test.
    void SetUp() override { SetResult(0); }
    FakeClock clock;
    sim::KilnFSim device;
    // The lambda reaches device through this. Members are destroyed in reverse order, so device
    // has to stay declared before link to outlive it.
    FakeLink link{[this](const Bytes& chunk) { return device.Feed(chunk); }};
};

TEST_F(BootKilnFTest, InquiryAndDeviceTypeExchange)
{
    device.typeCode = {0x11, 0x01, 0x03, 0x41, 0x00, 0x32, 0x48, 0x00};
    ASSERT_EQ(BootKilnF::Inquiry(&link), 0u);
    BootKilnF::TypeCode type;
    BootKilnF::FreqRangeInfo ranges;
    ASSERT_EQ(BootKilnF::GetDeviceType(&link, &type, &ranges), 0u);
    EXPECT_EQ(Bytes(type.bytes, type.bytes + 8), device.typeCode);
    EXPECT_EQ(ranges.systemMax, device.systemMax);
    EXPECT_EQ(ranges.systemMin, device.systemMin);
    EXPECT_EQ(ranges.inputMax, device.inputMax);
    EXPECT_EQ(ranges.inputMin, device.inputMin);
    ASSERT_EQ(link.frames.size(), 3u);
    // A frame is a start byte, two length bytes, the command, its data, a checksum and an end
    // byte. Length, command, data and checksum add up to 0 modulo 256: in the next frame 0x01 +
    // 0x38 + 0xC7 = 0x100. The third frame starts with 0x81 instead of 0x01, as it fetches the
    // data of a command already acknowledged.
    EXPECT_EQ(link.frames[0], (Bytes{0x01, 0x00, 0x01, 0x00, 0xFF, 0x03}));
    EXPECT_EQ(link.frames[1], (Bytes{0x01, 0x00, 0x01, 0x38, 0xC7, 0x03}));
    EXPECT_EQ(link.frames[2], (Bytes{0x81, 0x00, 0x01, 0x38, 0xC7, 0x03}));
}

TEST_F(BootKilnFTest, ReadWidensToTheUnitAndReturnsTheRequestedBytes)
{
    for (u32 a = 0; a < 8; ++a) device.memory[a] = static_cast<u8>(0x10 + a);
    u8 out[2] = {};
    ASSERT_EQ(BootKilnF::Read(&link, 3, 4, out, 4), 0u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x13, 0x14}));
    // Unit 4 widens the request 3..4 to 0..7, and only the two requested bytes reach the buffer.
    // Length 9 is the command plus two four-byte addresses, high byte first; the checksum follows
    // from 0x09 + 0x15 + 0x07 + 0xDB = 0x100.
    EXPECT_EQ(link.frames[0], (Bytes{0x01, 0x00, 0x09, 0x15, 0, 0, 0, 0, 0, 0, 0, 7, 0xDB, 0x03}));

    // Several answer frames, chained by 0x17.
    device.readChunk = 3;
    u8 all[8] = {};
    ASSERT_EQ(BootKilnF::ReadConfig_ORV(&link, 0, 7, all), 0u);
    // This 0x17 is the memory content 0x10 + 7, not the frame end byte of the same value.
    EXPECT_EQ(all[7], 0x17);
}

TEST_F(BootKilnFTest, ReadRefusesAnswersBeyondTheRange)
{
    // A device that keeps sending, or stops early, never fills more than the range.
    const struct {
        const char* name;
        std::vector<Bytes> frames;
    } cases[] = {
        {"too much data", {sim::KindAAnswer(0x15, Bytes(12, 1))}},
        {"ends early", {sim::KindAAnswer(0x15, Bytes(4, 1))}},
        {"empty continued frame", {sim::KindAAnswer(0x15, {}, 0x17)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t next = 0;
        // A command frame is acknowledged without data; every other frame takes the next scripted
        // answer. Once the script runs out the link offers empty continued frames, so Read has to
        // give up by itself.
        FakeLink scripted([&](const Bytes& frame) {
            if (frame[0] == 0x01) return sim::KindAAnswer(0x15, {});
            return next < c.frames.size() ? c.frames[next++] : sim::KindAAnswer(0x15, {}, 0x17);
        });
        // The range 0..7 needs eight bytes; the four after them are a guard that shows whether the
        // twelve-byte answer spilled over.
        Bytes out(8 + 4, 0xAA);
        EXPECT_EQ(BootKilnF::Read(&scripted, 0, 7, out.data(), 1), qvlerr::RECEIVED_DATA_CORRUPTED);
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(4, 0xAA));
    }
}

TEST_F(BootKilnFTest, ReadEXReportsErasedStretchesAsBlank)
{
    device.readChunk = 256;
    for (u32 a = 0x100; a < 0x200; ++a) device.memory[a] = static_cast<u8>(a);
    Bytes out(0x200, 0);
    AddressRange ranges;
    ASSERT_EQ(BootKilnF::ReadEX(&link, 0, 0x1FF, 4, out.data(), ranges), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 0x100), Bytes(0x100, 0xFF));
    // Address 0x1FE is checked because the data at 0x1FF is itself 0xFF and would look the same as
    // the blank fill.
    EXPECT_EQ(out[0x1FE], 0xFE);
    ASSERT_EQ(ranges.GetCount(), 1u);
    EXPECT_EQ(ranges.GetList()[0].start, 0x100u);
    EXPECT_EQ(ranges.GetList()[0].end, 0x1FFu);

    // An unaligned request keeps only its own part of the list.
    Bytes part(6, 0);
    // Unit 0x100 widens the request to 0x100..0x1FF, yet the buffer holds six bytes and the list
    // must start at 0x1FA. The list from the call before is replaced, not added to.
    ASSERT_EQ(BootKilnF::ReadEX(&link, 0x1FA, 0x1FF, 0x100, part.data(), ranges), 0u);
    EXPECT_EQ(part[0], 0xFA);
    ASSERT_EQ(ranges.GetCount(), 1u);
    EXPECT_EQ(ranges.GetList()[0].start, 0x1FAu);

    // A blank count beyond the range is refused.
    FakeLink scripted([](const Bytes& frame) {
        if (frame[0] == 0x01) return sim::KindAAnswer(0x14, {});
        // The blank count is 0x1000, or 4096, while the range 0..0xFF holds 256 addresses.
        return sim::KindAAnswer(0x94, {0, 0, 0x10, 0});
    });
    EXPECT_EQ(BootKilnF::ReadEX(&scripted, 0, 0xFF, 1, out.data(), ranges), qvlerr::RECEIVED_DATA_CORRUPTED);
    EXPECT_TRUE(ranges.IsEmpty());
}

TEST_F(BootKilnFTest, WriteDataSendsLongDataInOneBurst)
{
    Bytes data(1025);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
    // WriteCommand announces the range, both ends included, and WriteData then sends its content.
    // The refused attempt below leaves the announced range usable, as the next WriteData succeeds
    // without a new WriteCommand.
    ASSERT_EQ(BootKilnF::WriteCommand(&link, 0x1000, 0x1000 + 1024), 0u);
    // Without the burst operation the link cannot take it.
    EXPECT_EQ(BootKilnF::WriteData(&link, 1025, data.data(), true), qvlerr::NOT_SUPPORTED);

    link.burst = true;
    link.frames.clear();
    ASSERT_EQ(BootKilnF::WriteData(&link, 1025, data.data(), true), 0u);
    EXPECT_EQ(link.bursts, 1u);
    ASSERT_EQ(link.frames.size(), 2u);
    // 1025 bytes split into 1024 and 1, each with six bytes of framing: 1030 and 7. End byte 0x17
    // says that more follows, 0x03 closes the data.
    EXPECT_EQ(link.frames[0].size(), 1030u);
    EXPECT_EQ(link.frames[0].back(), 0x17);
    EXPECT_EQ(link.frames[1].size(), 7u);
    EXPECT_EQ(link.frames[1].back(), 0x03);
    EXPECT_EQ(device.memory.at(0x1000 + 1024), data[1024]);

    // A device error in the middle of a burst gives the device's reason.
    device.errorStatus[0x13] = 0xE2;
    ASSERT_EQ(BootKilnF::WriteCommand(&link, 0x1000, 0x1000 + 2047), 0xE1000011u);
    device.errorStatus.clear();
    int frames = 0;
    // The simulated device already refuses at WriteCommand, so a scripted link is needed to accept
    // the first of the two data frames and refuse the second.
    FakeLink refusing([&frames](const Bytes&) {
        return ++frames == 1 ? sim::KindAAnswer(0x13, {}) : sim::KindAError(0x13, 0xE2);
    });
    refusing.burst = true;
    Bytes twice(2048, 0);
    EXPECT_EQ(BootKilnF::WriteData(&refusing, 2048, twice.data(), true), 0xE1000011u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 13, Response: E2");

    // One byte more than 255 frames of 1024 can carry. The link still has its burst operation, so
    // the refusal is due to the size alone.
    Bytes huge(255 * 1024 + 1);
    EXPECT_EQ(BootKilnF::WriteData(&link, static_cast<u32>(huge.size()), huge.data(), true), qvlerr::FATAL);
}

TEST_F(BootKilnFTest, DeviceRefusalsGiveTheirCodesAndDetails)
{
    // Every case refuses the same command, so only the status selects the code; 0x42 shows the
    // general code given to a status without its own.
    const struct {
        const char* name;
        u8 command;
        u8 status;
        u32 code;
    } cases[] = {
        {"erase", 0x12, 0xE1, 0xE1000012}, {"unknown command", 0x12, 0xC0, 0xE1000003},
        {"blank", 0x12, 0xE0, 0xE100000F}, {"address", 0x12, 0xD0, 0xE1000008},
        {"protection", 0x12, 0xDA, 0xE100000E}, {"unlisted", 0x12, 0x42, 0xE1000001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.errorStatus[c.command] = c.status;
        EXPECT_EQ(BootKilnF::Erase(&link, 0x400), c.code);
        char detail[40];
        std::snprintf(detail, sizeof(detail), "Command: %02X, Response: %02X", c.command, c.status);
        EXPECT_EQ(GetResultInternalMessage(), detail);
    }
    device.errorStatus.clear();

    // Command 0x00 is the inquiry. A wrong checksum counts as corrupt data, while an answer that
    // breaks off or never comes ends in a timeout.
    device.badSum.insert(0x00);
    EXPECT_EQ(BootKilnF::Inquiry(&link), qvlerr::RECEIVED_DATA_CORRUPTED);
    device.badSum.clear();
    device.shortAnswer.insert(0x00);
    EXPECT_EQ(BootKilnF::Inquiry(&link), qvlerr::TIMEOUT);
    device.shortAnswer.clear();
    device.silent.insert(0x3C);
    u8 version[3];
    EXPECT_EQ(BootKilnF::GetVersion(&link, version), qvlerr::TIMEOUT);
}

TEST_F(BootKilnFTest, AnswerRules)
{
    u8 value = 0;
    device.idAuth = 0x12;
    EXPECT_EQ(BootKilnF::GetIDAuth(&link, &value), qvlerr::UNRECOGNIZED_RESPONSE);
    EXPECT_EQ(GetResultInternalMessage(), "0x12");
    device.idAuth = 0x00;
    ASSERT_EQ(BootKilnF::GetIDAuth(&link, &value), 0u);
    EXPECT_EQ(value, 0x00);

    device.icuAccepts = 0x00;
    // The odd start value proves that the 0x00 expected below was really stored.
    u8 accepted = 0x77;
    ASSERT_EQ(BootKilnF::CheckICUMode(&link, &accepted), 0u);
    EXPECT_EQ(accepted, 0x00);

    bool enabled = true;
    device.errorStatus[0x57] = 0xC0;
    EXPECT_EQ(BootKilnF::GetOCDE(&link, &enabled), 0xE1000003u);
    // The flag started as true, so a refused query must actively clear it. The answer byte is
    // inverted: 0x00 means enabled.
    EXPECT_FALSE(enabled);
    device.errorStatus.clear();
    device.answers[0x57] = {0x00};
    ASSERT_EQ(BootKilnF::GetOCDE(&link, &enabled), 0u);
    EXPECT_TRUE(enabled);

    // Trusted memory: enable byte, four raw bytes, start and end.
    device.tmData = {0x00, 1, 2, 3, 4, 0, 0, 0x10, 0, 0, 0, 0x1F, 0xFF};
    BootKilnF::TMData tm;
    ASSERT_EQ(BootKilnF::GetTMemory(&link, &tm), 0u);
    EXPECT_EQ(tm.enable, 0);
    EXPECT_EQ(tm.setting[3], 4);
    EXPECT_EQ(u32{tm.start}, 0x1000u);
    EXPECT_EQ(u32{tm.end}, 0x1FFFu);
}

TEST_F(BootKilnFTest, OptionAndConfigurationForms)
{
    Bytes data(32);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i);
    // KPX option bytes go as two indexed banks.
    ASSERT_EQ(BootKilnF::SetOptionByte(&link, data.data(), true), 0u);
    // lastSet holds the latest payload of a command, so this is the second bank: its index 1, then
    // bytes 16 to 31.
    Bytes bank1 = {1};
    bank1.insert(bank1.end(), data.begin() + 16, data.end());
    EXPECT_EQ(device.lastSet[0x26], bank1);

    // The ICU setting is split over two commands.
    Bytes icu(20, 0);
    icu[1] = 0xF0;
    icu[2] = 0x30;
    icu[3] = 0xFF;
    // Each byte from 4 on equals its own position, so the expected payloads show where every one
    // came from: 16 to 19 go with 0x75, and 8 to 15 go ahead of 4 to 7 in 0x74.
    for (int i = 4; i < 20; ++i) icu[i] = static_cast<u8>(i);
    ASSERT_EQ(BootKilnF::SetICUM(&link, icu.data()), 0u);
    EXPECT_EQ(device.lastSet[0x75], (Bytes{16, 17, 18, 19}));
    EXPECT_EQ(device.lastSet[0x74], (Bytes{0xFF, 8, 9, 10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 0x00, 0xFF}));

    // Without ICU-S a non-KPX device has no extended option bytes to read.
    Bytes out(32, 0);
    ASSERT_EQ(BootKilnF::GetOptionByteEx(&link, out.data(), false, false), 0u);
    EXPECT_EQ(out, Bytes(32, 0xFF));

    Bytes config(16, 0x5A);
    ASSERT_EQ(BootKilnF::WriteConfig_ORV(&link, 0x10, 0x1F, config.data()), 0u);
    EXPECT_EQ(device.lastSet[0x51], config);
    // 0..1024 includes both ends and so is 1025 bytes, one over the limit.
    EXPECT_EQ(BootKilnF::WriteConfig_ORV(&link, 0, 1024, Bytes(1025).data()), qvlerr::INVALID_ARGUMENT);
}

TEST_F(BootKilnFTest, WriteDataSizeFollowsTheLink)
{
    EXPECT_EQ(BootKilnF::GetWriteDataSize(&link), 1024u);
    link.tool = TOOL_VESKA;
    link.interfaceType = 1;
    EXPECT_EQ(BootKilnF::GetWriteDataSize(&link), 16384u);
    // The tool alone does not give the larger size; with the same tool this interface falls back
    // to 1024.
    link.interfaceType = 10;
    EXPECT_EQ(BootKilnF::GetWriteDataSize(&link), 1024u);
}

TEST(UtilityKilnFTest, DecodesTheFlashTechnologyRecord)
{
    const Bytes kpx = {0x11, 0x01, 0x03, 0x41, 0x00, 0x32, 0x48, 0x00};
    const Bytes orv = {0x25, 0x06, 0x00, 0x00, 0x00, 0x72, 0x02, 0x00};
    const Bytes kilnf2 = {0x30, 0x01, 0x03, 0x41, 0x00, 0x32, 0x48, 0x00};
    const struct {
        const Bytes& record;
        u32 type;
        u32 value;
    } cases[] = {
        {kpx, 0x1002, 1},    {kpx, 0x1003, 12},   {kpx, 0x1203, 32},  {kpx, 0x1204, 32},  {kpx, 0x1211, 32},
        {kpx, 0x1205, 32},   {kpx, 0x1101, 1},    {kpx, 0x1102, 1},   {kpx, 0x1103, 1},   {kpx, 0x1104, 1},
        {kpx, 0x1107, 1},    {kpx, 0x1109, 1},    {kpx, 0x1201, 4},   {kpx, 0x1202, 8},   {orv, 0x1001, 1},
        {orv, 0x1204, 16},   {orv, 0x1003, 10},   {orv, 0x1105, 0},   {orv, 0x1108, 1},   {orv, 0x110A, 1},
        {orv, 0x1205, 20},   {orv, 0x1106, 0},    {orv, 0x1210, 0},   {orv, 0x1211, 0},   {orv, 0x1202, 128},
        {kilnf2, 0x1003, 14}, {kilnf2, 0x1105, 0}, {kilnf2, 0x1001, 1}, {kilnf2, 0x1108, 1}, {kilnf2, 0x1203, 16},
        {kilnf2, 0x1002, 0}, {orv, 0x9999, 0},
    };
    for (const auto& c : cases) {
        // Both numbers print in decimal: record 0x11 with type 0x1002 shows as "17 4098".
        SCOPED_TRACE(std::to_string(c.record[0]) + " " + std::to_string(c.type));
        EXPECT_EQ(UtilityKilnF::GetKilnFInfo(c.record, c.type), c.value);
    }
    const Bytes icu4 = {0x25, 0x01, 0, 0, 0, 0, 0x04, 0};
    EXPECT_EQ(UtilityKilnF::GetKilnFInfo(icu4, 0x1106), 1u);
    EXPECT_EQ(UtilityKilnF::GetKilnFInfo(icu4, 0x1210), 2048u);
    EXPECT_EQ(UtilityKilnF::GetKilnFInfo(icu4, 0x1003), 11u);
    // A record cut to four bytes gives 0 for these types, although the full record with the same
    // first byte gives 1 for 0x1001.
    for (u32 type : {0x1001u, 0x1003u, 0x1203u, 0x1204u}) {
        EXPECT_EQ(UtilityKilnF::GetKilnFInfo({0x25, 0, 0, 0}, type), 0u);
    }
}

}  // namespace
