#include <algorithm>
#include <cstring>

#include "emulib/exports/downloads/DownloadFixture.h"
#include "emulib/harness/FirmwareStreams.h"
#include "sim/emu/FirmwareDownloadSim.h"

namespace {

// The Veska's emulation-firmware area inside its monitor area.
constexpr uint32_t kEmulation = 0xFFF88000;
constexpr uint32_t kEmulationSize = 0x60000;
constexpr uint32_t kMonitorEnd = 0xFFFFFFFF;

class FirmwareDownloadTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        downloads.Install(sim);
        // The running firmware: version 1.2.3.4 for target MCU 5, sub-code 1.
        const uint8_t running[8] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, 0x01};
        std::copy(running, running + 8, sim.einf.begin() + 16);
    }

    std::string Firmware(const char* version)
    {
        Run(std::string("/usr/bin/python3 ") + STANDINS + " firmware '" + dir.string() + "' " + version + " 5 1");
        return Path("update/upd.ini");
    }

    emusim::FirmwareDownloadSim downloads;
};

TEST_F(FirmwareDownloadTest, MonitorProgramLandsAsItsRecordsSayBeforeTheOpen)
{
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    const auto writes = sim.Sent(0x28D1);
    ASSERT_EQ(writes.size(), 2u) << "two runs: the S1 records join, the S2 record does not";
    const std::vector<uint8_t> first = writes[0]->params;
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 14),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0x10, 0x00}));
    EXPECT_EQ(writes[1]->params.size(), 14u + 16u);
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(sim.memory[0x1000 + i], 0x5A);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(sim.memory[0x20000 + i], 0xA5);
    }
    EXPECT_EQ(sim.Sent(0x2801).size(), 2u) << "the open's two exchanges";
    EXPECT_EQ(sim.Sent(0x2801)[0]->params, (std::vector<uint8_t>{0x56, 0x4B, 0xFF, 0xFF})) << "the emulator ID";
}

TEST_F(FirmwareDownloadTest, BlocksAreStagedAndTheCloseSendsAndVerifiesTheArea)
{
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    std::vector<uint8_t> block(0x300);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = uint8_t(i * 3 + 1);
    }
    ASSERT_EQ(host.MONP_SEND(kEmulation + 0x100, int32_t(block.size()), block.data()), 0u);
    EXPECT_EQ(host.MONP_SEND(kMonitorEnd - 0xFF, 0x100, block.data()), 0u) << "a block ending on the area's last byte";
    EXPECT_EQ(host.MONP_SEND(kMonitorEnd - 0xFF, 0x101, block.data()), 0x01000000u);
    EXPECT_EQ(host.MONP_SEND(0xFFF67FFF, 1, block.data()), 0x01000000u);
    EXPECT_TRUE(downloads.blocks.empty()) << "nothing goes out before the close";

    ASSERT_EQ(host.MONP_CLOSE(), 0u);
    ASSERT_EQ(downloads.blocks.size(), kEmulationSize / 8192);
    EXPECT_EQ(downloads.blocks.front().address, kEmulation);
    EXPECT_EQ(downloads.blocks.back().address, kEmulation + kEmulationSize - 8192);
    for (size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(sim.memory[uint32_t(kEmulation + 0x100 + i)], block[i]);
    }
    EXPECT_EQ(sim.memory[kEmulation], 0xFF) << "unsent bytes of the area are 0xFF";
    EXPECT_EQ(sim.Sent(0x28D0).size(), kEmulationSize / 65536) << "the read-back in 64 KB pieces";
    EXPECT_EQ(host.progressCount, 1000u);
}

TEST_F(FirmwareDownloadTest, ReadBackDifferenceFailsTheClose)
{
    downloads.lostByte = kEmulation + 0x12345;
    ASSERT_EQ(host.MONPYWJ_OPEN(0), 0u);
    EXPECT_EQ(host.MONPYWJ_CLOSE(), 0u) << "the flash-tool area does not hold the lost byte";
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    EXPECT_EQ(host.MONP_CLOSE(), 0x01010102u);
    EXPECT_EQ(host.MONP_SEND(kEmulation, 1, reinterpret_cast<const uint8_t*>("x")), 0x01000000u)
        << "the staging buffer is gone after the close";
}

TEST_F(FirmwareDownloadTest, BusyEmulatorRefusesTheDownload)
{
    sim.stateE = 1;
    EXPECT_EQ(host.MONP_OPEN(0), 0x02000701u) << "a busy emulator refuses the download";
    EXPECT_TRUE(sim.Sent(0x28D1).empty());
}

TEST_F(FirmwareDownloadTest, UpdateFromAnIniPairRunsToItsResult)
{
    struct Case {
        const char* version;
        uint32_t result;
        int32_t updated;
        bool downloads;
    } cases[] = {{"0x01020304", 0, 0, false}, {"0x01020400", 0, 1, true}};
    for (const Case& c : cases) {
        sim.log.clear();
        int32_t updated = -1;
        EXPECT_EQ(host.BfwEmlUpdate(Firmware(c.version).c_str(), &updated), c.result) << c.version;
        EXPECT_EQ(updated, c.updated) << c.version;
        EXPECT_EQ(!sim.Sent(0x2801).empty(), c.downloads) << c.version;
    }
    EXPECT_EQ(sim.memory[kEmulation + 0], 0x01);
    EXPECT_EQ(sim.memory[kEmulation + 3], 0x00) << "the new version word";
    EXPECT_EQ(sim.memory[kEmulation + 8], 's') << "the file's data after the version words";
}

// A file the update cannot take is refused before the monitor program or
// the open go out: a record whose checksum is wrong, and data outside the
// monitor area, which no download could stage (sending the rest would leave
// a level written only in part).
TEST_F(FirmwareDownloadTest, AFileTheUpdateCannotTakeIsRefusedBeforeAnythingIsWritten)
{
    // In the line that starts with `line`, `from` becomes `to`.
    struct Case {
        const char* what;
        const char* line;
        const char* from;
        const char* to;
    } cases[] = {
        {"the record at 0xFFF88008 with another checksum", "S309FFF88008", "C1\n", "C2\n"},
        {"four bytes at 0x00001000, below the monitor area", "S0", "1D\n", "1D\nS3090000100001020304DC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = Firmware("0x01020400");
        const std::string mot = Path("fw/BfwVeska.mot");
        const std::vector<uint8_t> bytes = ReadFile(mot);
        std::string text(bytes.begin(), bytes.end());
        const size_t at = text.find(c.from, text.find(c.line));
        ASSERT_NE(at, std::string::npos);
        WriteFile(mot, text.replace(at, std::strlen(c.from), c.to));
        sim.log.clear();
        int32_t updated = -1;
        EXPECT_EQ(host.BfwEmlUpdate(ini.c_str(), &updated), 0x80000004u);
        EXPECT_EQ(updated, 0);
        EXPECT_TRUE(sim.Sent(0x2801).empty());
        EXPECT_TRUE(sim.Sent(0x28D1).empty());
    }
}

// The firmware file is read a record at a time, in a child whose address
// space may grow by 40 MB: a device or a pipe that gives no records fails at
// its first bad line with nothing sent, and a pipe of records takes no more
// memory than the area they are for, however many it sends.
TEST_F(FirmwareDownloadTest, TheFirmwareFileIsReadRecordByRecord)
{
    const std::string ini = Firmware("0x01020400");
    const std::string mot = Path("fw/BfwVeska.mot");
    const std::vector<uint8_t> bytes = ReadFile(mot);
    // The simulator keeps each byte of emulator memory as a node of a map, some
    // 20 MB for the area; a stream of 64 MB is more than a reader that held it
    // could keep besides.
    constexpr uint64_t kBound = 40u << 20, kStream = 64u << 20;
    for (const bounded::Stream& s : bounded::FirmwareStreams(std::string(bytes.begin(), bytes.end()), kStream)) {
        SCOPED_TRACE(s.what);
        sim.log.clear();
        const auto outcome = bounded::RunStream<bounded::UpdateOutcome>(s, mot, kBound, [&] {
            int32_t updated = -1;
            const uint32_t r = host.BfwEmlUpdate(ini.c_str(), &updated);
            return bounded::UpdateOutcome{r, updated, sim.Sent(0x28D1).size() + sim.Sent(0x2801).size(),
                           sim.memory[kEmulation + 3] == 0x00 && sim.memory[kEmulation + 8] == 's'};
        });
        bounded::ExpectUpdate(outcome, s);
    }
}

// The emulator refuses the open (0x01010100): the update closes the
// download there before it reports; the close's own failure, if any, is
// what the update reports instead.
TEST_F(FirmwareDownloadTest, AnOpenRefusedByTheEmulatorIsClosedThere)
{
    struct Case {
        uint16_t closeStatus;  // 0: the close succeeds
        uint32_t result;
    } cases[] = {{0, 0x01010100}, {0x0103, 0x01010101}, {0x0300, 0x80000004}};
    downloads.openRefusal[0x2801] = 0x0102;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeStatus);
        const std::string ini = Firmware("0x01020400");
        downloads.closeRefusal.erase(0x2801);
        if (c.closeStatus != 0) {
            downloads.closeRefusal[0x2801] = c.closeStatus;
        }
        sim.log.clear();
        int32_t updated = -1;
        EXPECT_EQ(host.BfwEmlUpdate(ini.c_str(), &updated), c.result);
        EXPECT_EQ(updated, 0);
        const auto sent = sim.Sent(0x2801);
        ASSERT_EQ(sent.size(), 3u) << "the open's two exchanges and the close";
        EXPECT_EQ(sent[2]->params, (std::vector<uint8_t>{0, 1}));
        EXPECT_TRUE(downloads.blocks.empty());
        EXPECT_FALSE(downloads.Open(0x2801));
    }
}

TEST_F(FirmwareDownloadTest, IniNamesThatLeaveTheFolderAreRefused)
{
    const std::string ini = Firmware("0x01020400");
    struct Case {
        const char* file;
        const char* text;
        uint32_t result;
    } cases[] = {
        {"update/upd.ini", "[ENVIRONMENT]\nFirmwareSettings=../settings.ini\n", 0x80000004},
        {"update/upd.ini", "[ENVIRONMENT]\nFirmwareSettings=/etc/settings.ini\n", 0x80000004},
        {"settings.ini", "[FILES]\nBFWFileNameVeska=fw/../../BfwVeska.mot\n", 0x80000004},
        {"settings.ini", "[FILES]\nBFWFileNameVeska=fw/BfwVeska.bin\n", 0x80000004},
    };
    for (const Case& c : cases) {
        Firmware("0x01020400");
        WriteFile(Path(c.file), c.text);
        int32_t updated = -1;
        EXPECT_EQ(host.BfwEmlUpdate(ini.c_str(), &updated), c.result) << c.text;
        EXPECT_TRUE(sim.Sent(0x2801).empty()) << c.text;
    }
    int32_t updated = -1;
    EXPECT_EQ(host.BfwEmlUpdate(Path("update/none.ini").c_str(), &updated), 0x80000005u);
    sim.type = 2;
    EXPECT_EQ(host.BfwEmlUpdate(ini.c_str(), &updated), 0x80000002u);
}

TEST_F(FirmwareDownloadTest, FpgaBlockIsTheBitstreamAfterItsHeader)
{
    Run(std::string("/usr/bin/python3 ") + STANDINS + " bitstream '" + Path("d.bit") + "' veska 300");
    const std::vector<uint8_t> file = ReadFile(Path("d.bit"));
    ASSERT_EQ(host.DCNF_OPEN(uint32_t(file.size()), 0x1234), 0u);
    EXPECT_EQ(downloads.fpgaParameter, 0x1234);
    ASSERT_EQ(host.DCNF_SEND(uint32_t(file.size()), file.data()), 0u);
    EXPECT_EQ(downloads.bitstream, std::vector<uint8_t>(file.end() - 300, file.end()));
    EXPECT_EQ(host.DCNF_CLOSE(), 0u);

    // A length that runs past the block is refused and nothing is sent.
    std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    const size_t before = sim.Sent(0x2802).size();
    EXPECT_EQ(host.DCNF_SEND(uint32_t(cut.size()), cut.data()), 0x01000000u);
    EXPECT_EQ(sim.Sent(0x2802).size(), before);
    EXPECT_EQ(host.DCNF_CLOSE(), 0x01000000u) << "the close reports the failed block";

    // A new session forgets the failure of the last one.
    EXPECT_EQ(host.DCNF_SEND(uint32_t(cut.size()), cut.data()), 0x01000000u);
    ASSERT_EQ(host.Init(sim), 0u);
    EXPECT_EQ(host.DCNF_CLOSE(), 0u);
}

TEST_F(FirmwareDownloadTest, VeskaLiteTakesNoFpgaDownload)
{
    sim.type = 4;
    ASSERT_EQ(host.Init(sim), 0u);
    sim.log.clear();
    const uint8_t data[4] = {};
    EXPECT_EQ(host.DCNF_OPEN(4, 0), 0u);
    EXPECT_EQ(host.DCNF_SEND(4, data), 0u);
    EXPECT_EQ(host.DCNF_CLOSE(), 0u);
    EXPECT_TRUE(sim.Sent(0x2802).empty());
}

}  // namespace
