/*
 * Checks the command layers, packet frames, memory areas and image headers of the mrl family
 * against fake links that record what is sent and answer from short scripts. In the tests that use
 * a session, state.boot decides whether a call goes over the serial line or the debug probe and
 * where its mailbox lies; the session sees later changes to it. Many checks are about silence: a
 * refused argument must leave the link's record empty. The last two tests need no link and check
 * computed tables and headers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "families/mrl/CORVANE_IF.h"
#include "families/mrl/MRLAreas.h"
#include "families/mrl/PINDREL_IF_SWD.h"
#include "families/mrl/PINDREL_IF_UART.h"
#include "families/mrl/UtilityMRL.h"
#include "flashlib/families/mrl/MrlFixture.h"

namespace {

using Bytes = std::vector<u8>;

// The serial loader's argument checks refuse before anything is sent, and
// the fields that are sent follow the table.
TEST_F(MrlFixture, SerialCommandsCheckTheirSizesBeforeSending)
{
    FakeLink link;  // answers nothing: only what was sent matters here
    const FlashSession core = Core(link);
    state.boot.uartConnection = true;
    const MRLSession s{core, state};
    Bytes buffer(0x10000);
    // 0xE6000102 means that the call passed its checks, was sent and got no answer; the 0xE2 codes
    // are refusals before sending. The limits come from 16-bit lengths: a write of 65530 bytes
    // gives a head ending in FF FF, which is 65530 + 5 = 65535, so one more byte no longer fits.
    // Reading 0 to 0xFFFF would be 65536 bytes.
    struct Case {
        const char* what;
        std::function<u32()> call;
        u32 result;
        Bytes head;  // the 4-byte head, when one is sent
    } cases[] = {
        {"read 0..0xFFFE", [&] { return BootMRL_A::ReadQSPI(s, 0, 0xFFFE, buffer.data()); }, 0xE6000102, {1, 0x08, 6, 0}},
        {"read 0..0xFFFF", [&] { return BootMRL_A::ReadQSPI(s, 0, 0xFFFF, buffer.data()); }, 0xE2000001, {}},
        {"write 65530", [&] { return BootMRL_A::DirectWriteQSPI(s, 0, 65530, buffer.data()); }, 0xE6000102, {1, 0x12, 0xFF, 0xFF}},
        {"write 65531", [&] { return BootMRL_A::DirectWriteQSPI(s, 0, 65531, buffer.data()); }, 0xE2000001, {}},
        {"OTP write of 6", [&] { return BootMRL_A::WriteOTP(s, 0, 6, buffer.data()); }, 0xE2000001, {}},
        {"eFlash over UART", [&] { return BootMRL_A::ReadEFLash(s, 0, 0xF, buffer.data()); }, 0xE2000105, {}},
    };
    for (const Case& c : cases) {
        // The link is shared by all cases, so bytes from the case before must go first.
        link.sent.clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        const Bytes head = link.sent.size() >= 4 ? Bytes(link.sent.begin(), link.sent.begin() + 4) : Bytes{};
        EXPECT_EQ(head, c.head) << c.what;
    }
}

TEST_F(MrlFixture, BootRomDownloadsAnnounceLongImagesAndRefuseTooLongOnes)
{
    // Plays the boot ROM: a short chunk that starts with 0x01 is a header and gets 0x06, a longer
    // one gets the XOR of all its bytes as its checksum, and any other single byte gets no answer.
    FakeLink link([](const Bytes& chunk) {
        if (chunk[0] == 0x01 && chunk.size() <= 6) return Bytes{0x06};
        u8 sum = 0;
        for (u8 b : chunk) sum ^= b;
        return chunk.size() > 1 ? Bytes{sum} : Bytes{};
    });
    const Bytes large(0x10000, 0x5A);
    EXPECT_EQ(PINDREL_IF_UART::SendInitialCode(link, large.data(), 0x10000), 0);
    // 0x10000 does not fit in 16 bits, so the two bytes after 0x01 are zero and the last three
    // give the length, lowest byte first: 00 00 01.
    EXPECT_EQ(link.frames.at(0), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
    link.frames.clear();
    const Bytes tooLong(0xB0000, 0);
    // Refused on its length alone, before a header is sent.
    EXPECT_EQ(PINDREL_IF_UART::SendInitialCode(link, tooLong.data(), 0xB0000), PINDREL_IF_UART::DOWNLOAD_REFUSED);
    EXPECT_TRUE(link.frames.empty());
    EXPECT_EQ(PINDREL_IF_UART::ConvertQVLErrorCode(-104), 0xE6000102u);
    EXPECT_EQ(GetResultInternalMessage(), "(-104)");
}

// The probe loader: the mailbox comes from the image's record, each command
// raises the command counter, and the loader's ACK word answers it.
TEST_F(MrlFixture, ProbeCommandsGoThroughTheMailboxOfTheImage)
{
    TickingClock clock;
    FakeDebugLink link;
    const FlashSession core = Core(link);
    const MRLSession s{core, state};
    Bytes image(0x200, 0);
    const Bytes record = {'D', 'B', 'G', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0x20, 0x00, 0x50, 0, 0x20};
    // The record sits at 0x40: four letters, the run word at 0x44, the command counter at 0x48,
    // then two little-endian buffer addresses at 0x4C and 0x50. The ACK word is the one right
    // behind it, at 0x54.
    std::copy(record.begin(), record.end(), image.begin() + 0x40);
    PINDREL_IF_SWD::SetPindrelInterface(&state.boot.pindrel, image);
    EXPECT_EQ(state.boot.pindrel.runField, 0x44u);
    EXPECT_EQ(state.boot.pindrel.commandBuffer, 0x20004000u);
    EXPECT_EQ(state.boot.pindrel.dataBuffer, 0x20005000u);
    EXPECT_EQ(state.boot.pindrel.ackField, 0x54u);

    // The image is laid out from address 0, so offsets in it are also addresses on the target.
    for (u32 i = 0; i < image.size(); ++i) link.memory[i] = image[i];
    u8 ackByte = 0x06;
    // Plays the loader each time the target runs: it stores the ACK word and puts "Live" in the
    // data buffer. `ackByte` is captured by reference, so assigning to it below changes the next
    // answer.
    link.onRun = [&] {
        link.PutWord(0x54, ackByte);
        const Bytes live = {'L', 'i', 'v', 'e'};
        for (u32 i = 0; i < 4; ++i) link.memory[0x20005000 + i] = live[i];
    };
    EXPECT_TRUE(PINDREL_IF_SWD::IsRunningBootloader(s));
    EXPECT_EQ(link.Word(0x48), 1u);  // the command counter
    EXPECT_EQ(BootMRL_A::EraseOQSPI(s, 0x1000, 0x1000), 0u);
    EXPECT_EQ(link.Word(0x48), 2u);
    // 0x15 is reported as a refusal by the device, while 0x00, which is neither of the two known
    // answers, gives a different error.
    ackByte = 0x15;
    EXPECT_EQ(BootMRL_A::EraseOQSPI(s, 0x1000, 0x1000), 0xE1000012u);
    ackByte = 0x00;
    EXPECT_EQ(BootMRL_A::ReadOTP(s, 0, 4, image.data()), 0xE4000003u);

    // An image without the record leaves the mailbox empty: nothing is asked.
    PINDREL_IF_SWD::SetPindrelInterface(&state.boot.pindrel, Bytes(0x100, 0));
    EXPECT_EQ(state.boot.pindrel.commandBuffer, 0u);
    // Counting reads from here shows that an empty mailbox ends the call before the target's
    // memory is touched.
    link.memoryReads = 0;
    EXPECT_FALSE(PINDREL_IF_SWD::IsRunningBootloader(s));
    EXPECT_EQ(link.memoryReads, 0u);
}

TEST_F(MrlFixture, FirmwareActionsCheckTheirArgumentsBeforeSending)
{
    TickingClock clock;
    FakeDebugLink link;
    const FlashSession core = Core(link);
    const MRLSession s{core, state};
    state.boot.mistrel = MistrelInterface{true, 0x07FC3C00, 0x07FC4000, 0x07FC3C00, 0x07FC3C02, 0x07FC3C04, 0x07FC3C08,
                                          0x07FC3C0C};
    // Nobody plays the firmware here, so an action that passes its checks waits for an answer
    // until it gives up.
    link.onRun = nullptr;
    Bytes data(16, 0);
    EXPECT_EQ(BootMRL_B::ActionOTPWrite(s, 0, 12, data.data()), 0xE2000001u);
    EXPECT_TRUE(link.writes.empty());
    // Refused because the connection is not a serial one; further down, with UART set, a different
    // code shows that the rate itself is refused.
    EXPECT_EQ(BootMRL_B::ActionUartBaud(s, 115200), 0xE2000105u);
    // Without a flash entry the erase sector size is 0.
    EXPECT_EQ(BootMRL_B::ActionSPIEraseBlock(s, 0, 0x1001), 0xE2000001u);

    const std::string config =
        "[Header]\nType=Quillon Flash Configuration File\nVersion=1\nNumber=1\n[Device 1]\nName=F\nJEDEC ID=EF4014\n"
        "Size=100000\nERASE_SECTOR_SIZE=1000\n";
    ASSERT_EQ(state.boot.flashConfiguration.LoadText(reinterpret_cast<const u8*>(config.data()),
                                                     static_cast<u32>(config.size()), "c"),
              0u);
    // The erase sector size is looked up by this ID, which matches the one section loaded above
    // and gives 0x1000.
    device.jedecId = {0xEF, 0x40, 0x14};
    link.writes.clear();
    // No firmware answers here: the action is sent and its answer awaited in vain.
    EXPECT_EQ(BootMRL_B::ActionSPIEraseBlock(s, 0x2000, 0x1001), 0xE6000102u);
    u16 count = 0;
    for (const auto& w : link.writes) {
        // The count is stored low byte first. 0x1001 bytes in sectors of 0x1000 are rounded up to
        // 2.
        if (w.address == 0x07FC3C02) count = static_cast<u16>(w.bytes[0] | w.bytes[1] << 8);
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(link.memory[0x07FC3C00], 0x94);

    state.boot.uartConnection = true;
    link.writes.clear();
    EXPECT_EQ(BootMRL_B::ActionUartBaud(s, 38400), 0xE2000103u);
    EXPECT_TRUE(link.frames.empty());
}

TEST_F(MrlFixture, FirmwareRepliesOverSerialAreCheckedBeforeTheyAreCopied)
{
    // `announced` is the length placed in the frame's head.
    struct Case {
        const char* what;
        Bytes body;
        u16 announced;
        u32 result;
    } cases[] = {
        {"length 0", {}, 0, 0xE6000102},
        {"length 1026", Bytes(1026, 0x82), 1026, 0xE6000102},
        {"answer only", {0x82}, 1, 0},
        {"version", {0x82, 'v', '1'}, 3, 0},
    };
    for (const Case& c : cases) {
        Bytes answer = {static_cast<u8>(c.announced >> 8), static_cast<u8>(c.announced)};
        // The CRC is right in every case, so the lengths 0 and 1026 are refused for the length
        // alone. The answer is built as a 16-bit length, a 32-bit CRC, both high byte first, and
        // then the body.
        const u32 crc = CORVANE_IF::CalcCRC32L_ISOHDLC(c.body.data(), static_cast<u32>(c.body.size()));
        for (int i = 3; i >= 0; --i) answer.push_back(static_cast<u8>(crc >> (8 * i)));
        answer.insert(answer.end(), c.body.begin(), c.body.end());
        FakeLink link([&](const Bytes&) { return answer; });
        const FlashSession core = Core(link);
        u8 code = 0;
        // The marker 0xEE must survive a failed call and be replaced by a good one.
        Bytes reply = {0xEE};
        EXPECT_EQ(CORVANE_IF::ProcessCommand(core, CORVANE_IF::CreatePacketFrame(0x10, nullptr, 0), &code, reply),
                  c.result)
            << c.what;
        // The body's first byte is the answer code and is not part of the reply, so a body of 0x82
        // alone gives an empty reply.
        const Bytes expected = c.result == 0 ? Bytes(c.body.begin() + 1, c.body.end()) : Bytes{0xEE};
        EXPECT_EQ(reply, expected) << c.what;
    }
    // The frame's CRC is zlib's over the body.
    const Bytes frame = CORVANE_IF::CreateReadPacketFrame(0x80, 0x2FD0, 4);
    // Length 7 is one command byte, four address bytes and two length bytes. The CRC bytes are
    // taken from the frame itself, so this line checks the layout only.
    EXPECT_EQ(frame, (Bytes{0x00, 0x07, frame[2], frame[3], frame[4], frame[5], 0x80, 0, 0, 0x2F, 0xD0, 0, 4}));
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(CORVANE_IF::CalcCRC32L_ISOHDLC(reinterpret_cast<const u8*>("123456789"), 9), 0xCBF43926u);

    Bytes eight(8, 1), empty, thirteen(13, 1);
    // A length that is already a multiple of 8 stays as it is, but an empty buffer still grows to
    // 8.
    CORVANE_IF::PaddingTo8ByteAlign(eight, 0);
    CORVANE_IF::PaddingTo8ByteAlign(empty, 0);
    BootMRL_B::AppendMetaDataForCorvane(thirteen, 0);
    EXPECT_EQ(eight.size(), 8u);
    EXPECT_EQ(empty.size(), 8u);
    EXPECT_EQ(thirteen.size(), 17u);
}

TEST(MrlAreas, SectorListsBecomeAreasAndMissingEntriesAreRefused)
{
    MRLAreaInput in;
    in.family = MRL_FAMILY_MRLWX;
    in.configVersion = 2;
    in.configFound = true;
    // Each area starts where the one before it ends: 0x1000 * 16 = 0x10000 is both the size of the
    // first and the start of the second, which spans 0x10000 * 4 = 0x40000.
    in.config.sectors = {{0x1000, 16}, {0x10000, 4}};
    std::vector<tag_QVL_MemoryAreaInfo> areas;
    ASSERT_EQ(CreateMRLMemoryAreas(in, areas), 0u);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].start, 0u);
    EXPECT_EQ(areas[0].size, 0x10000u);
    EXPECT_EQ(areas[0].eraseUnit, 0x1000u);
    EXPECT_EQ(areas[1].start, 0x10000u);
    EXPECT_EQ(areas[1].size, 0x40000u);
    EXPECT_EQ(areas[1].writeUnit, 128u);

    in.configFound = false;
    EXPECT_EQ(CreateMRLMemoryAreas(in, areas), 0xE300010Fu);
    in.configFound = true;
    // Version 1 takes its geometry from the erase sector size, which is not set here, so the
    // sector list does not help.
    in.configVersion = 1;
    EXPECT_EQ(CreateMRLMemoryAreas(in, areas), 0xE300010Fu);
    in.bridgeMode = true;
    EXPECT_EQ(CreateMRLMemoryAreas(in, areas), 0xE3000106u);
    // The same input, still in bridge mode and without a usable sector size, is accepted for this
    // family.
    in.family = MRL_FAMILY_LYX3Q7;
    ASSERT_EQ(CreateMRLMemoryAreas(in, areas), 0u);
    EXPECT_EQ(areas.size(), 3u);
}

TEST(MrlFlashImage, HeadersFollowTheGroupsLayoutAndAnOversizedCommandIsRefused)
{
    FlashConfigurationParameter p;
    p.updateFwImageAddress = 0x2000;
    for (MRLDeviceFamily f : {MRL_FAMILY_MRLTX, MRL_FAMILY_MRLWX}) {
        const std::vector<u8> h = UtilityMRL::FlashImage::CreateProductHeader(f, 4096, p);
        // The offset of the CRC when the header carries no command. The marker 0xAA and the 16-bit
        // command length n come just before it.
        const u32 crcAt = f == MRL_FAMILY_MRLTX ? 22 : 26;
        ASSERT_EQ(h.size(), 4096u);
        EXPECT_EQ(h[crcAt - 4], 0xAA);
        EXPECT_EQ(h[crcAt - 2] | h[crcAt - 1], 0);  // n = 0
        // Works out the CRC independently, bit by bit from the top with start value 0xFFFF and
        // polynomial 0x1021, over all bytes before the CRC itself. The header stores it low byte
        // first.
        u16 crc = 0xFFFF;
        for (u32 i = 0; i < crcAt; ++i) {
            crc ^= static_cast<u16>(h[i] << 8);
            for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<u16>(crc << 1 ^ 0x1021) : static_cast<u16>(crc << 1);
        }
        EXPECT_EQ(h[crcAt] | h[crcAt + 1] << 8, crc);
        EXPECT_EQ(h[crcAt + 2], 0xFF);
    }
    // 26 bytes before the command, 4068 of command and 2 of CRC fill the 4096 exactly; one byte
    // more gives an empty header and not a truncated one.
    p.writeConfigCommand.assign(4068, 0x11);  // the most the MRLWx form holds
    EXPECT_EQ(UtilityMRL::FlashImage::CreateProductHeader(MRL_FAMILY_MRLWX, 4096, p).size(), 4096u);
    p.writeConfigCommand.push_back(0x11);
    EXPECT_TRUE(UtilityMRL::FlashImage::CreateProductHeader(MRL_FAMILY_MRLWX, 4096, p).empty());

    const std::vector<u8> bootable = UtilityMRL::FlashImage::CreateBootableHeader(8, 0x12345);
    // The last two bytes are the low 16 bits of 0x12345, high byte first; the leading 1 is not
    // stored.
    EXPECT_EQ(bootable, (std::vector<u8>{0x70, 0x50, 0, 0, 0, 0, 0x23, 0x45}));
}

}  // namespace
