#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "emulib/exports/e2e/IoTarget.h"
#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "sim/emu/FirmwareDownloadSim.h"

// The emulator library's DLL as a debugger host loads it (LoadLibrary and the
// exported names), over the emulator simulator. Fields of the packed records
// are compared through unary '+', as values.

namespace {

using namespace mcu;
using emusim::Callback;

using io::kBigIo;
using io::kLittleIo;
constexpr uint32_t kEmulation = 0xFFF88000;

// A path of the build tree as the Windows build names it: '\' between parts.
std::string WindowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class EmulatorDllTest : public ::testing::Test {
protected:
    uint32_t SetTarget()
    {
        const io::Target t;
        const uint32_t infoSize = QMX_FIRST_VERSION_DLL ? kFirstVersionInfoSize : kInfoSize;
        return host.SetMCU(kAreaSize, t.area.data(), infoSize, t.info.data());
    }

    static std::vector<uint8_t> Random(size_t n, unsigned seed)
    {
        std::vector<uint8_t> bytes(n);
        std::mt19937 random(seed);
        for (uint8_t& b : bytes) {
            b = uint8_t(random());
        }
        return bytes;
    }

    // A write of random bytes into RAM read back whole, in command pieces.
    void RoundTrip(size_t n)
    {
        const std::vector<uint8_t> data = Random(n, 7);
        const uint32_t end = kRam + uint32_t(n) - 1;
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(kRam, end, 1, 0, data.data(), &verify), 0u);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(sim.target[kRam + uint32_t(i)], data[i]) << i;
        }
        std::vector<uint8_t> back(n);
        ASSERT_EQ(host.DUMP(kRam, end, 0, back.data()), 0u);
        EXPECT_EQ(back, data);
    }

    emusim::EmuSim sim;
    QmxHost host{QMX_LIBRARY};
};

TEST_F(EmulatorDllTest, ExportsFunctionsOnly)
{
    HMODULE module = GetModuleHandleA(QMX_LIBRARY_NAME);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "QMXDurraCmd_INIT"), nullptr);
    for (const char* data : {"CallbackFromQmx2Target", "s_ErrorDetailInfo", "tblORV_INST_CMD", "e_ExtfInfo"}) {
        EXPECT_EQ(GetProcAddress(module, data), nullptr) << data;
    }
}

TEST_F(EmulatorDllTest, SessionStartReadsEveryReplyThroughBulkTransfers)
{
    host.progressCount = 0;
    ASSERT_EQ(host.Init(sim), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2808, 0x2806, 0x281D, 0x2800}));
    EXPECT_EQ(sim.hostTimeouts, std::vector<unsigned long>{30});
    EXPECT_EQ(sim.hostTransferSizes, std::vector<unsigned long>{8192});
    // The first version leaves the count to the steps that report progress.
    if (!QMX_FIRST_VERSION_DLL) {
        EXPECT_EQ(host.progressCount, 1000u);
    }
    EXPECT_EQ(sim.calls[Callback::Receive], 0) << "the byte-wise receive is never called";
    EXPECT_GT(sim.calls[Callback::ReceiveBulk], 0);
    EXPECT_EQ(sim.Pending(), 0u);

    uint16_t library = 0;
    uint16_t emulator = 0;
    EXPECT_EQ(host.GetTMOUT(&library, &emulator), 0u);
    EXPECT_EQ(library, 30);
    EXPECT_EQ(emulator, 5);

    emusim::EmuSim lite;
    lite.type = 4;
    ASSERT_EQ(host.Init(lite), 0u);
    EXPECT_EQ(lite.Words(), (std::vector<uint16_t>{0x2808, 0x2806, 0x281D, 0x2800, 0x28D0}));
}

TEST_F(EmulatorDllTest, EmulatorInformationAndTheBusVoltageWarning)
{
    struct Case {
        uint8_t type;
        uint16_t rawVbus;
        uint32_t code;
    };
    for (const Case c : {Case{5, 2400, 0x01010104}, Case{5, 2483, 0}, Case{4, 2698, 0x01010104}}) {
        emusim::EmuSim s;
        s.type = c.type;
        s.rawVbus = c.rawVbus;
        s.rawUvcc = 1000;
        ASSERT_EQ(host.Init(s), 0u);
        QMXDurra_EINF_DATA info{};
        EXPECT_EQ(host.GetEINF(&info), c.code) << int(c.type) << " " << c.rawVbus;
        EXPECT_EQ(info.emuType, c.type);
        EXPECT_EQ(+info.vbus, float(c.rawVbus) / 4096.0f * 3.3f * 2.0f);
        EXPECT_EQ(+info.uvccOn, 1u);
    }
}

// After the authentication a debugger makes right after powering the target
// on: the mode registers are reached at the level it grants.
TEST_F(EmulatorDllTest, MemoryInBothByteOrders)
{
    ASSERT_EQ(host.Init(sim), 0u);
    ASSERT_EQ(host.Connect(), 0u);
    ASSERT_EQ(SetTarget(), 0u);
    sim.bigEndian = {{kBigIo, io::kBigIoEnd}};
    // The word 0x3412, most significant byte first as the host gives it.
    const uint8_t word[2] = {0x34, 0x12};
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kBigIo, kBigIo + 1, 0, 1, word, &verify), 0u);
    ASSERT_EQ(host.WRITE(kLittleIo, kLittleIo + 1, 0, 1, word, &verify), 0u);
    EXPECT_EQ(sim.target[kBigIo], 0x34);
    EXPECT_EQ(sim.target[kBigIo + 1], 0x12);
    EXPECT_EQ(sim.target[kLittleIo], 0x12);
    EXPECT_EQ(sim.target[kLittleIo + 1], 0x34);

    for (uint32_t at : {kBigIo, kLittleIo}) {
        uint8_t back[2] = {};
        ASSERT_EQ(host.DUMP(at, at + 1, 1, back), 0u);
        EXPECT_EQ(back[0], 0x34) << std::hex << at;
        EXPECT_EQ(back[1], 0x12) << std::hex << at;
    }
    RoundTrip(20000);
}

// Replies that the host hands over in pieces of odd sizes, so that buffer
// refills fall inside words, headers and data, read as whole replies.
TEST_F(EmulatorDllTest, RepliesCutAcrossBufferRefills)
{
    for (long piece : {1L, 7L, 4093L}) {
        emusim::EmuSim s;
        s.bulkTransfer = piece;
        ASSERT_EQ(host.Init(s), 0u) << piece;
        ASSERT_EQ(host.Connect(), 0u) << piece;
        QMXDurra_EINF_DATA info{};
        EXPECT_EQ(host.GetEINF(&info), 0u) << piece;
        EXPECT_EQ(info.emuType, 5);
        ASSERT_EQ(SetTarget(), 0u);
        const std::vector<uint8_t> data = Random(40000, unsigned(piece));
        const uint32_t end = kRam + uint32_t(data.size()) - 1;
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(kRam, end, 1, 0, data.data(), &verify), 0u) << piece;
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(host.DUMP(kRam, end, 0, back.data()), 0u) << piece;
        EXPECT_EQ(back, data) << piece;
        EXPECT_EQ(s.Pending(), 0u) << "nothing of a reply is left behind";
        EXPECT_GE(s.calls[Callback::ReceiveBulk], long(data.size()) / piece) << piece;
    }
}

// A transfer holds more than one read wants: each read takes its bytes and
// the buffer keeps the rest for the reads that follow.
TEST_F(EmulatorDllTest, OneTransferServesTheReadsThatFollow)
{
    // Bytes of a broken earlier exchange arrive with the first reply: the
    // session start skips them and finds its reply in what was kept.
    sim.Queue({0x12, 0x28, 0x00, 0x28});
    ASSERT_EQ(host.Init(sim), 0u);
    const int before = sim.calls[Callback::ReceiveBulk];
    QMXDurra_EINF_DATA info{};
    ASSERT_EQ(host.GetEINF(&info), 0u);
    EXPECT_EQ(info.emuType, 5);
    EXPECT_EQ(sim.calls[Callback::ReceiveBulk] - before, 1) << "echo, status, data and end code from one transfer";
}

TEST_F(EmulatorDllTest, FailedOrShortBulkTransfersAreTransportFailures)
{
    struct Case {
        const char* what;
        std::function<void(emusim::EmuSim&)> fault;
    };
    const Case cases[] = {
        {"the host's call fails in the middle of a reply",
         [](emusim::EmuSim& s) {
             s.bulkTransfer = 3;
             s.failAt[Callback::ReceiveBulk] = s.calls[Callback::ReceiveBulk] + 2;
         }},
        {"the host reports no byte", [](emusim::EmuSim& s) { s.bulkCount = 0; }},
        {"the host reports more than was asked", [](emusim::EmuSim& s) { s.bulkCount = 131073; }},
    };
    for (const Case& c : cases) {
        emusim::EmuSim s;
        ASSERT_EQ(host.Init(s), 0u) << c.what;
        c.fault(s);
        QMXDurra_EINF_DATA info{};
        EXPECT_EQ(host.GetEINF(&info), 0x7F000000u) << c.what;
        const auto calls = s.calls;
        EXPECT_EQ(host.GetEINF(&info), 0x7F000000u) << c.what << ": latched";
        EXPECT_EQ(s.calls, calls) << c.what << ": no host call while latched";
        s.bulkCount.reset();
        s.failAt.clear();
        s.Discard();
        ASSERT_EQ(host.Init(s), 0u) << c.what << ": a new session clears the latch";
        EXPECT_EQ(host.GetEINF(&info), 0u) << c.what;
    }
}

using DownloadAndRun = RunSession;

TEST_F(DownloadAndRun, DownloadThenRunAndStop)
{
    std::vector<uint8_t> image(3000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = uint8_t(i * 7 + 3);
    }
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kRam, kRam + uint32_t(image.size()) - 1, 0, 0, image.data(), &verify), 0u);
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
    for (size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(sim.target[kRam + uint32_t(i)], image[i]) << i;
    }

    sim.log.clear();
    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_TRUE(core.running);
    EXPECT_EQ(core.Pc(), kRam);
    EXPECT_EQ(Poll().running, 1u);
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_FALSE(core.running);
    EXPECT_EQ(host.STOP(), 0x02000001u) << "a stopped target cannot be stopped";
}

// The firmware update of a Veska: an INI pair, read by the system's profile
// functions, names an S-record file below the folder above the INI's.
class FirmwareUpdateTest : public EmulatorDllTest {
protected:
    void SetUp() override
    {
        downloads.Install(sim);
        const uint8_t running[8] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, 0x01};
        std::copy(running, running + 8, sim.einf.begin() + 16);
        ASSERT_EQ(host.Init(sim), 0u);
        sim.log.clear();
    }
    static std::string Ini(const char* set) { return WindowsPath(std::string(QMX_FW_FILES) + "/" + set + "/update/upd.ini"); }
    emusim::FirmwareDownloadSim downloads;
};

TEST_F(FirmwareUpdateTest, IniPairNamesTheFirmwareThatIsDownloaded)
{
    int32_t updated = -1;
    ASSERT_EQ(host.BfwEmlUpdate(Ini("good").c_str(), &updated), 0u);
    EXPECT_EQ(updated, 1);
    EXPECT_FALSE(sim.Sent(0x28D1).empty()) << "the monitor program beside the DLL went first";
    EXPECT_FALSE(sim.Sent(0x2801).empty());
    EXPECT_EQ(sim.memory[kEmulation + 3], 0x00) << "the new version word";
    EXPECT_EQ(sim.memory[kEmulation + 8], 's') << "the file's data after the version words";
}

TEST_F(FirmwareUpdateTest, BadRecordChecksumIsRefusedBeforeAnythingIsSent)
{
    // The record at 0xFFF88008 of the good file with its checksum changed.
    const std::string folder = std::string(QMX_FW_FILES);
    std::ifstream in(folder + "/good/fw/BfwVeska.mot", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t record = text.find("S309FFF88008");
    ASSERT_NE(record, std::string::npos);
    const size_t digit = text.find_first_of("\r\n", record) - 1;
    text[digit] = text[digit] == '1' ? '2' : '1';
    std::ofstream(folder + "/bad/fw/BfwVeska.mot", std::ios::binary) << text;

    int32_t updated = -1;
    EXPECT_EQ(host.BfwEmlUpdate(Ini("bad").c_str(), &updated), 0x80000004u);
    EXPECT_EQ(updated, 0);
    EXPECT_TRUE(sim.Sent(0x2801).empty());
    EXPECT_TRUE(sim.Sent(0x28D1).empty());
    EXPECT_EQ(host.BfwEmlUpdate(WindowsPath(std::string(QMX_FW_FILES) + "/none.ini").c_str(), &updated),
              0x80000005u);
}

}  // namespace
