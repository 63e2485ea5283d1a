/*
 * Tests the BootGeneric protocol functions against a simulated device: a call sends its command
 * frame, reads the answer and either decodes it or turns it into a result code. FakeLink hands
 * each sent chunk to the simulator and records it, so tests can compare decoded values as well as
 * the exact bytes on the wire. The simulator can be given a fixed answer for a command, told to
 * stay silent or told to report an error byte. Such settings stay in force until they are removed,
 * which is why the table tests erase them after each row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/generic/BootGeneric.h"
#include "sim/GenericBootSim.h"

namespace {

using Bytes = std::vector<u8>;

// A data answer: code, size, data, sum.
Bytes DataAnswer(u8 code, const Bytes& data)
{
    // The size is a single byte, so at most 255 data bytes fit. The last byte makes the whole
    // answer add up to 0 modulo 256: 0x37, 0x02, 0x00 and 0x80 add up to 0xB9, so the sum byte is
    // 0x47.
    Bytes out = {code, static_cast<u8>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    u32 sum = 0;
    for (u8 b : out) sum += b;
    // If the sum is a multiple of 256, 0x100 - 0 does not fit in a byte and the cast turns it into
    // the correct 0x00.
    out.push_back(static_cast<u8>(0x100 - (sum & 0xFF)));
    return out;
}

class BootGenericTest : public ::testing::Test {
protected:
    void SetUp() override { SetResult(0); }
    FakeClock clock;
    sim::GenericBootSim device;
    // The function reaches device through the fixture. As device is declared first, it is
    // destroyed after the link that uses it.
    FakeLink link{[this](const Bytes& chunk) { return device.Feed(chunk); }};
};

TEST_F(BootGenericTest, InquiriesDecodeWhatTheDeviceReports)
{
    std::vector<BootGeneric::DeviceInfo> devices;
    ASSERT_EQ(BootGeneric::GetDevice(&link, devices), 0u);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Bytes(devices[0].code, devices[0].code + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(devices[0].name, "TESSARO-ORV");

    std::vector<BootGeneric::MultRatioInfo> ratios;
    ASSERT_EQ(BootGeneric::GetMultiplicationRatio(&link, ratios), 0u);
    ASSERT_EQ(ratios.size(), 2u);
    EXPECT_EQ(ratios[0].ratios, (Bytes{0x04}));
    // The ratios are kept as the raw bytes received; 0xFE is not turned into a signed number.
    EXPECT_EQ(ratios[1].ratios, (Bytes{0xFE, 0x01}));

    std::vector<BootGeneric::FreqInfo> frequencies;
    ASSERT_EQ(BootGeneric::GetFrequency(&link, frequencies), 0u);
    ASSERT_EQ(frequencies.size(), 2u);
    EXPECT_EQ(frequencies[0].minimum, 8000000u);
    EXPECT_EQ(frequencies[1].maximum, 50000000u);

    // One all-zero user boot entry means none; the same entry elsewhere is an area.
    std::vector<BootGeneric::AreaInfo> areas;
    ASSERT_EQ(BootGeneric::GetUserBootROM(&link, areas), 0u);
    EXPECT_TRUE(areas.empty());
    device.userAreas = {{0, 0}};
    ASSERT_EQ(BootGeneric::GetUserROM(&link, areas), 0u);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].end, 0u);
    // The vector still holds the user area from the call before and has one entry afterwards, so a
    // call replaces the list and does not append to it.
    ASSERT_EQ(BootGeneric::GetDataROM(&link, areas), 0u);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].start, 0x00100000u);
    EXPECT_EQ(areas[0].end, 0x00107FFFu);

    Bytes types;
    ASSERT_EQ(BootGeneric::GetClockType(&link, types), 0u);
    EXPECT_EQ(types, (Bytes{1, 2}));
    u16 writeSize = 0;
    ASSERT_EQ(BootGeneric::GetWriteSize(&link, &writeSize), 0u);
    EXPECT_EQ(writeSize, 128u);
    u8 boot = 0;
    ASSERT_EQ(BootGeneric::GetBootCode(&link, &boot), 0u);
    EXPECT_EQ(boot, 0xE6);
}

TEST_F(BootGenericTest, BlockInquiryShortAndExtendedForms)
{
    // DataAnswer cannot be used for this inquiry, because its size field has only one byte.
    auto block = [](const Bytes& data) {
        // 0x36, two size bytes counting the data, the data, the sum.
        Bytes out = {0x36, static_cast<u8>(data.size() >> 8), static_cast<u8>(data.size())};
        out.insert(out.end(), data.begin(), data.end());
        u32 sum = 0;
        for (u8 b : out) sum += b;
        out.push_back(static_cast<u8>(0x100 - (sum & 0xFF)));
        return out;
    };
    // As the first data byte, 0xDD marks the extended form; in the short form the number of areas
    // stands in this place.
    Bytes extended = {0xDD};
    // An entry is three 32-bit values, high byte first: start, block size and block count. The two
    // entries describe 8 blocks of 0x400 from address 0 and, from 8 * 0x400 = 0x2000 on, 2 blocks
    // of 0x1000.
    for (u32 v : {0u, 0x400u, 8u, 0x2000u, 0x1000u, 2u}) {
        for (int s = 24; s >= 0; s -= 8) extended.push_back(static_cast<u8>(v >> s));
    }
    std::vector<BootGeneric::BlockInfo> blocks;
    bool isExtended = false;
    device.answers[0x26] = block(extended);
    ASSERT_EQ(BootGeneric::GetBlockInfo(&link, blocks, &isExtended), 0u);
    EXPECT_TRUE(isExtended);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].start, 0x2000u);
    EXPECT_EQ(blocks[1].blockSize, 0x1000u);
    EXPECT_EQ(blocks[1].blockCount, 2u);
    // The extended form carries no end address, so the field stays 0; the end follows from start,
    // size and count.
    EXPECT_EQ(blocks[1].end, 0u);

    // The marker and 11 bytes are one byte short of a full 12-byte entry. The incomplete entry is
    // dropped and the call still succeeds, unlike a wrong count in the short form below.
    device.answers[0x26] = block(Bytes(extended.begin(), extended.begin() + 12));
    ASSERT_EQ(BootGeneric::GetBlockInfo(&link, blocks, &isExtended), 0u);
    EXPECT_TRUE(blocks.empty());

    // Count 1, then start 0 and end 0x3FFF as 32-bit values. This form sends no block size, so
    // blockSize is 0.
    device.answers[0x26] = block({1, 0, 0, 0, 0, 0, 0, 0x3F, 0xFF});
    ASSERT_EQ(BootGeneric::GetBlockInfo(&link, blocks, &isExtended), 0u);
    EXPECT_FALSE(isExtended);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].end, 0x3FFFu);
    EXPECT_EQ(blocks[0].blockSize, 0u);

    // A count beyond the data and a size of 0 are data errors.
    device.answers[0x26] = block({2, 0, 0, 0, 0, 0, 0, 0x3F, 0xFF});
    EXPECT_EQ(BootGeneric::GetBlockInfo(&link, blocks, &isExtended), qvlerr::RECEIVED_DATA_CORRUPTED);
    device.answers[0x26] = {0x36, 0x00, 0x00, 0x00};
    EXPECT_EQ(BootGeneric::GetBlockInfo(&link, blocks, &isExtended), qvlerr::RECEIVED_DATA_CORRUPTED);
}

TEST_F(BootGenericTest, DeviceAnswersThatOverrunTheirDataAreRefused)
{
    std::vector<BootGeneric::DeviceInfo> devices;
    std::vector<BootGeneric::AreaInfo> areas;
    std::vector<BootGeneric::MultRatioInfo> ratios;
    Bytes types;
    // The sums are correct in these rows, so only the decoding can refuse the answers. A device
    // entry is a length, four code bytes and the name: length 3 cannot hold the code, length 9
    // runs past the 5 bytes that follow, and a count of 2 finds no second entry.
    const struct {
        const char* name;
        u8 command;
        Bytes answer;
        std::function<u32()> call;
    } cases[] = {
        {"device entry shorter than its code", 0x20, DataAnswer(0x30, {1, 3, 1, 2, 3}),
         [&] { return BootGeneric::GetDevice(&link, devices); }},
        {"device entry past the data", 0x20, DataAnswer(0x30, {1, 9, 1, 2, 3, 4, 'A'}),
         [&] { return BootGeneric::GetDevice(&link, devices); }},
        {"device count past the data", 0x20, DataAnswer(0x30, {2, 5, 1, 2, 3, 4, 'A'}),
         [&] { return BootGeneric::GetDevice(&link, devices); }},
        {"area count past the data", 0x25, DataAnswer(0x35, {2, 0, 0, 0, 0, 0, 0, 0, 1}),
         [&] { return BootGeneric::GetUserROM(&link, areas); }},
        {"ratio list past the data", 0x22, DataAnswer(0x32, {1, 3, 4}),
         [&] { return BootGeneric::GetMultiplicationRatio(&link, ratios); }},
        {"clock type count past the data", 0x2D, DataAnswer(0x3D, {3, 1}),
         [&] { return BootGeneric::GetClockType(&link, types); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.answers[c.command] = c.answer;
        EXPECT_EQ(c.call(), qvlerr::RECEIVED_DATA_CORRUPTED);
        device.answers.erase(c.command);
    }
}

TEST_F(BootGenericTest, ErrorAnswersGiveTheirCodesAndDetails)
{
    u8 byte = 0;
    u16 size = 0;
    u32 start = 0, end = 0;
    std::vector<BootGeneric::AreaInfo> areas;
    // An error answer is the command with bit 7 set and an error byte, so 0x58 fails as D8 51;
    // 0x80 with one byte answers an unknown command. A listed error byte gives a code starting
    // with 0xE1 and a message with command and byte. Unexpected bytes give 0xE300010D and a
    // message with the byte in question: an unlisted error byte, a wrong answer code or, for the
    // boot status, a wrong size. A wrong sum gives 0xE300010C without a message.
    const struct {
        const char* name;
        u8 command;
        Bytes answer;  // empty: silence
        std::function<u32()> call;
        u32 code;
        std::string detail;
    } cases[] = {
        {"boot code 0xFF", 0x55, {0xFF}, [&] { return BootGeneric::GetBootCode(&link, &byte); }, 0xE1000004,
         "Command: 55, Response: FF"},
        {"unknown inquiry", 0x25, {0x80, 0x12}, [&] { return BootGeneric::GetUserROM(&link, areas); }, 0xE1000003,
         "Command: 25, Response: 12"},
        {"unknown single-status command", 0x48, {0x80, 0x48}, [&] { return BootGeneric::ErasePrepare(&link); },
         0xE1000003, "Command: 48, Response: 48"},
        {"select clock mode", 0x11, {0x91, 0x22}, [&] { return BootGeneric::SelectClockMode(&link, 1); },
         0xE1000004, "Command: 11, Response: 22"},
        {"write error", 0x50, {0xD0, 0x53}, [&] { return BootGeneric::Write(&link, 0xFFFFFFFF, 0, nullptr); },
         0xE1000011, "Command: 50, Response: 53"},
        {"address error", 0x59, {0xD9, 0x29}, [&] { return BootGeneric::EraseBlockEX(&link, 0x100); },
         0xE1000004, "Command: 59, Response: 29"},
        {"erase error", 0x58, {0xD8, 0x51}, [&] { return BootGeneric::EraseBlock(&link, false, 3); }, 0xE1000012,
         "Command: 58, Response: 51"},
        {"not blank", 0x4C, {0xCC, 0x52}, [&] { return BootGeneric::AreaBlankCheck(&link, 0); }, 0xE100000F,
         "Command: 4C, Response: 52"},
        {"ID code refused", 0x60, {0xE0, 0x61}, [&] { return BootGeneric::CheckIDCode(&link, Bytes(16).data(), &byte); },
         0xE1000007, "Command: 60, Response: 61"},
        {"baud-rate request refused", 0x3F, {0xBF, 0x24},
         [&] { return BootGeneric::SetBaudrate(&link, 9600, 8000000, {{{0x04}}}); }, 0xE1000009,
         "Command: 3F, Response: 24"},
        {"access-window error", 0x73, {0xF3, 0x11}, [&] { return BootGeneric::GetAccessWindow(&link, &start, &end); },
         0xE1000004, "Command: 73, Response: 11"},
        {"unlisted error byte", 0x58, {0xD8, 0x2A}, [&] { return BootGeneric::EraseBlock(&link, false, 3); },
         0xE300010D, "0x2A"},
        {"unexpected status", 0x43, {0x15}, [&] { return BootGeneric::WritePrepare(&link, false); }, 0xE300010D,
         "0x15"},
        {"wrong answer code", 0x27, DataAnswer(0x38, {0, 128}), [&] { return BootGeneric::GetWriteSize(&link, &size); },
         0xE300010D, "0x38"},
        {"wrong fixed size", 0x27, DataAnswer(0x37, {0, 128, 0}),
         [&] { return BootGeneric::GetWriteSize(&link, &size); }, 0xE300010D, "0x37"},
        {"empty variable answer", 0x21, DataAnswer(0x31, {}), [&] { Bytes l; return BootGeneric::GetClockMode(&link, l); },
         0xE300010D, "0x31"},
        {"bad sum", 0x27, [] { Bytes a = DataAnswer(0x37, {0, 128}); a.back() ^= 1; return a; }(),
         [&] { return BootGeneric::GetWriteSize(&link, &size); }, 0xE300010C, ""},
        {"silence", 0x27, {}, [&] { return BootGeneric::GetWriteSize(&link, &size); }, 0xE4000003, ""},
        {"status answer size", 0x4F, {0x5F, 0x03, 0, 0, 0, 0}, [&] { u8 e; return BootGeneric::GetBootStatus(&link, &byte, &e); },
         0xE300010D, "0x03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetResult(0);
        // An answer refused early may leave bytes on the line, such as the data after the wrong
        // code 0x38, and the next row would read them as its own answer.
        link.ClearBuffer();
        if (c.answer.empty()) {
            device.silent.insert(c.command);
        } else {
            device.answers[c.command] = c.answer;
        }
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(GetResult(), c.code);
        // For a time-out only the code is compared; the message is left open.
        if (c.code != qvlerr::TIMEOUT) {
            EXPECT_EQ(GetResultInternalMessage(), c.detail);
        }
        device.answers.erase(c.command);
        device.silent.erase(c.command);
    }
}

TEST_F(BootGenericTest, SelectDeviceKeepsTheErrorAnswerByte)
{
    u8 status = 0;
    const u8 code[4] = {1, 2, 3, 4};
    ASSERT_EQ(BootGeneric::SelectDevice(&link, &status, code), 0u);
    // The status is the first byte of the answer: 0x06 on success and 0x90, which is 0x10 with bit
    // 7 set, on an error. The caller gets it in both cases, while the error byte 0x21 that follows
    // decides the result code.
    EXPECT_EQ(status, 0x06);
    EXPECT_EQ(link.frames.back(), (Bytes{0x10, 0x04, 1, 2, 3, 4, 0xE2}));
    device.errorByte[0x10] = 0x21;
    EXPECT_EQ(BootGeneric::SelectDevice(&link, &status, code), 0xE1000004u);
    EXPECT_EQ(status, 0x90);
}

TEST_F(BootGenericTest, FixedFramesOnTheWire)
{
    u32 start = 0, end = 0;
    // Starts as true so that the answer 0x00 has to change it.
    bool isProtected = true;
    u8 state = 0;
    // The column frame is the whole expected frame with its sum. For the access window only
    // address bits 8 to 23 are sent, low byte first: 0xFF012300 becomes 23 01 and 0xFF0456FF
    // becomes 56 04. The lock-bit row cuts 0x12345678 to 56 34 12 in the same way. Equal start and
    // end mean an empty window and send FF in all five data bytes. For the user boot area bit 7 of
    // the block number is set, so block 2 goes out as 0x82.
    const struct {
        const char* name;
        u8 command;
        Bytes answer;
        std::function<u32()> call;
        Bytes frame;
    } cases[] = {
        {"select clock mode", 0x11, {0x06}, [&] { return BootGeneric::SelectClockMode(&link, 2); },
         {0x11, 0x01, 0x02, 0xEC}},
        {"set bank swap", 0x7E, {0x06}, [&] { return BootGeneric::SetBankSwapState(&link, 1); },
         {0x7E, 0x01, 0x01, 0x80}},
        {"access-window inquiry", 0x73, DataAnswer(0x73, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
         [&] { return BootGeneric::GetAccessWindow(&link, &start, &end); }, {0x73, 0x01, 0xFF, 0x8D}},
        {"protect inquiry", 0x7B, DataAnswer(0x7B, {0x00}),
         [&] { return BootGeneric::GetAccessWindowProtect(&link, &isProtected); }, {0x7B, 0x01, 0xFF, 0x85}},
        {"set protect", 0x7C, {0x06}, [&] { return BootGeneric::SetAccessWindowProtect(&link); },
         {0x7C, 0x01, 0xFF, 0x84}},
        {"bank-swap inquiry", 0x7D, DataAnswer(0x7D, {0x01}), [&] { return BootGeneric::GetBankSwapState(&link, &state); },
         {0x7D, 0x01, 0xFF, 0x83}},
        {"set window", 0x74, {0x06}, [&] { return BootGeneric::SetAccessWindow(&link, 0xFF012300, 0xFF0456FF); },
         {0x74, 0x05, 0x00, 0x23, 0x01, 0x56, 0x04, 0x09}},
        {"set empty window", 0x74, {0x06}, [&] { return BootGeneric::SetAccessWindow(&link, 5, 5); },
         {0x74, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x8C}},
        {"lock bit", 0x71, {0x00}, [&] { bool l; return BootGeneric::GetLockBit(&link, 0x12345678, true, &l); },
         {0x71, 0x04, 0x00, 0x56, 0x34, 0x12, 0xEF}},
        {"end of write", 0x50, {0x06}, [&] { return BootGeneric::Write(&link, 0xFFFFFFFF, 0, nullptr); },
         {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"user boot block", 0x58, {0x06}, [&] { return BootGeneric::EraseBlock(&link, true, 2); },
         {0x58, 0x01, 0x82, 0x25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.answers[c.command] = c.answer;
        EXPECT_EQ(c.call(), 0u);
        EXPECT_EQ(link.frames.back(), c.frame);
        device.answers.erase(c.command);
    }
    EXPECT_FALSE(isProtected);
    EXPECT_EQ(state, 1u);
    // 73 05 FF FF FF FF 00: no window.
    EXPECT_EQ(start, 0xFFFFFFFFu);
    EXPECT_EQ(end, 0xFFFFFFFFu);
    // The answer holds the same shortened addresses. Decoding puts 0xFF back on top, 0x00 below
    // the start and 0xFF below the end, so a window covers whole units of 256 bytes.
    device.answers[0x73] = DataAnswer(0x73, {0x23, 0x01, 0x56, 0x04, 0x00});
    ASSERT_EQ(BootGeneric::GetAccessWindow(&link, &start, &end), 0u);
    EXPECT_EQ(start, 0xFF012300u);
    EXPECT_EQ(end, 0xFF0456FFu);
}

TEST_F(BootGenericTest, BaudRateChangeWithConfirmation)
{
    ASSERT_EQ(BootGeneric::SetBaudrate(&link, 115200, 12000000, {{{0x04}}}), 0u);
    // The baud rate goes out in units of 100 and the clock in units of 10 kHz, both as 16-bit
    // values: 115200 / 100 = 0x0480 and 12000000 / 10000 = 0x04B0. The number of ratios and the
    // ratios themselves follow.
    EXPECT_EQ(link.frames.at(0), (Bytes{0x3F, 0x06, 0x04, 0x80, 0x04, 0xB0, 0x01, 0x04, 0x7E}));
    // This single byte is the confirmation that follows an accepted request. The link has changed
    // its rate by then, so the device's reply to it shows whether the new rate works.
    EXPECT_EQ(link.frames.at(1), (Bytes{0x06}));
    EXPECT_EQ(link.baudrates, (std::vector<u32>{115200}));
    EXPECT_EQ(device.baudChanges.at(0), (std::pair<u32, u32>{115200, 12000000}));

    // A confirmation of 0xFF is the device's baud-rate error; the link stays at the new rate.
    device.confirmAnswer = 0xFF;
    EXPECT_EQ(BootGeneric::SetBaudrate(&link, 38400, 12000000, {{{0x04}}}), 0xE1000009u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 06, Response: FF");
    EXPECT_EQ(link.baudrates.back(), 38400u);

    // Requests the frame cannot carry are refused before anything is sent.
    const size_t sent = link.frames.size();
    EXPECT_EQ(BootGeneric::SetBaudrate(&link, 9600, 12000000, {}), qvlerr::INVALID_ARGUMENT);
    // The size byte counts two 16-bit values, the ratio count and the ratios, so 251 ratios make 2
    // + 2 + 1 + 251 = 256, one too many. In the next call 700000000 / 10000 = 70000 does not fit
    // in 16 bits.
    EXPECT_EQ(BootGeneric::SetBaudrate(&link, 9600, 12000000, {{Bytes(251, 1)}}), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootGeneric::SetBaudrate(&link, 9600, 700000000, {{{0x04}}}), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.frames.size(), sent);
}

TEST_F(BootGenericTest, ReadIsBoundedByTheRequest)
{
    for (u32 i = 0; i < 8; ++i) device.memory[0x100 + i] = static_cast<u8>(i + 1);
    u8 buffer[8] = {};
    ASSERT_EQ(BootGeneric::Read(&link, buffer, 0x100, 8, false), 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // The size of 9 covers the 0x01 after it, the 32-bit address and the 32-bit length, both high
    // byte first.
    EXPECT_EQ(link.frames.back(), (Bytes{0x52, 0x09, 0x01, 0, 0, 0x01, 0x00, 0, 0, 0, 8, 0x9B}));

    // More data than asked for is refused and never stored.
    u8 small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // A read answer has a four-byte size after its code. Here it announces 8 bytes for a request
    // of 4, so it has to be compared with the request before anything goes into the caller's
    // buffer.
    device.answers[0x52] = {0x52, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    EXPECT_EQ(BootGeneric::Read(&link, small, 0x100, 4, false), qvlerr::RECEIVED_DATA_CORRUPTED);
    EXPECT_EQ(Bytes(small, small + 4), Bytes(4, 0xAA));
    // The data of the refused answer may still be waiting and would be taken for the start of the
    // next one.
    link.ClearBuffer();

    // A wrong sum is found once the whole answer is in, and the buffer stays as it was.
    device.answers[0x52] = {0x52, 0, 0, 0, 4, 9, 9, 9, 9, 0x00};
    // The bytes add up to 0x52 + 0x04 + 4 * 0x09 = 0x7A, so the right sum would be 0x86 and not
    // 0x00.
    EXPECT_EQ(BootGeneric::Read(&link, small, 0x100, 4, false), qvlerr::RECEIVED_DATA_CORRUPTED);
    EXPECT_EQ(Bytes(small, small + 4), Bytes(4, 0xAA));
    device.answers[0x52] = {0xD2, 0x2A};
    // The same byte 0x2A is a known error for a read but counts as unlisted for a block erase, so
    // the meaning of an error byte depends on the command.
    EXPECT_EQ(BootGeneric::Read(&link, small, 0x100, 4, false), 0xE1000008u);
}

TEST_F(BootGenericTest, ArgumentsAreCheckedBeforeSending)
{
    u32 sum;
    u8 status;
    // A null pointer is refused here because the size is above 0; with size 0 it is the way to
    // send the end of a write. WriteDataArea has a one-byte size field, which cannot hold 256. The
    // area number 3 is out of range for both CheckSum and AreaBlankCheck.
    const std::function<u32()> calls[] = {
        [&] { return BootGeneric::Write(&link, 0, 4, nullptr); },
        [&] { return BootGeneric::Write(&link, 0, 1025, Bytes(1025).data()); },
        [&] { return BootGeneric::WriteDataArea(&link, 0, 4, nullptr); },
        [&] { return BootGeneric::WriteDataArea(&link, 0, 256, Bytes(256).data()); },
        [&] { return BootGeneric::SelectDevice(&link, &status, nullptr); },
        [&] { return BootGeneric::CheckIDCode(&link, nullptr, &status); },
        [&] { return BootGeneric::CheckSum(&link, &sum, 3); },
        [&] { return BootGeneric::AreaBlankCheck(&link, 3); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(BootGenericTest, SynchronisationAndBootCodeRetryRestoreTheTimeout)
{
    // An unusual value, so that a restore of the caller's time-out can be told from a reset to
    // some default.
    link.timeout = 1234;
    ASSERT_EQ(BootGeneric::ZeroTransmission(&link, true), 0u);
    // The short form begins with two zero bytes in one frame and goes on with a single one, while
    // the long form below begins with ten.
    EXPECT_EQ(link.frames.at(0), (Bytes{0, 0}));
    EXPECT_EQ(link.frames.at(1), (Bytes{0}));
    // The time-out is set to 100 for the synchronisation and then back to the caller's value.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{100, 1234}));

    device.ExpectLongSync(true);
    link.frames.clear();
    ASSERT_EQ(BootGeneric::ZeroTransmission(&link, false), 0u);
    EXPECT_EQ(link.frames.at(0), Bytes(10, 0));

    // A wrong answer ends the long form at once.
    device.syncLongAnswer = 0x55;
    link.frames.clear();
    EXPECT_EQ(BootGeneric::ZeroTransmission(&link, false), qvlerr::UNRECOGNIZED_RESPONSE);
    EXPECT_EQ(link.frames.size(), 1u);
    // The caller's time-out has to come back on the failing path as well.
    EXPECT_EQ(link.timeout, 1234u);

    // A silent device gets three tries at the boot code.
    link.frames.clear();
    link.timeouts.clear();
    device.silent.insert(0x55);
    u8 code = 0;
    EXPECT_EQ(BootGeneric::GetBootCodeWithRetry(&link, &code), qvlerr::TIMEOUT);
    EXPECT_EQ(link.frames.size(), 3u);
    // The three tries share one change of the time-out: it is set to 500 once and restored once,
    // although the call fails.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{500, 1234}));
    // A failing restore does not replace the result.
    link.setTimeoutResult = qvlerr::INVALID_STATE;
    device.silent.clear();
    EXPECT_EQ(BootGeneric::GetBootCodeWithRetry(&link, &code), 0u);
    EXPECT_EQ(code, 0xE6);
}

TEST_F(BootGenericTest, ChecksumAndWriteFrames)
{
    const u8 data[4] = {0x10, 0x20, 0x30, 0x40};
    // A write frame has no size field, so the simulator must be told how many data bytes to
    // expect.
    device.writeSize = 4;
    ASSERT_EQ(BootGeneric::Write(&link, 0x200, 4, data), 0u);
    // The address goes out high byte first, then the data. The bytes add up to 0x50 + 0x02 + 0xA0
    // = 0xF2, which gives the sum byte 0x0E.
    EXPECT_EQ(link.frames.back(), (Bytes{0x50, 0, 0, 0x02, 0, 0x10, 0x20, 0x30, 0x40, 0x0E}));
    u32 sum = 0;
    ASSERT_EQ(BootGeneric::CheckSum(&link, &sum, 2), 0u);
    EXPECT_EQ(link.frames.back(), (Bytes{0x61}));
    // The result is the plain sum of the bytes written above, 0x10 + 0x20 + 0x30 + 0x40, so this
    // check needs the write to come first.
    EXPECT_EQ(sum, 0xA0u);
    ASSERT_EQ(BootGeneric::WriteDataArea(&link, 0x100000, 2, data), 0u);
    // Unlike Write, this frame carries a size byte after the address, and only the first 2 of the
    // 4 bytes in data are sent.
    EXPECT_EQ(link.frames.back(), (Bytes{0x51, 0, 0x10, 0, 0, 2, 0x10, 0x20, 0x6D}));
}

}  // namespace
