/*
 * Exercises the start of a session and the calls that work without a target: time-outs, transfer
 * size, emulator information, level switches, target power and error detail. Init takes a
 * simulated emulator whose type, supply readings and faults are set beforehand, since the start
 * already talks to it. Most checks then clear the log, so that the words compared belong to the
 * call under test alone. Refused arguments are expected to send nothing, and errors differ in how
 * long they last: a transport error stays until the next Init, a firmware warning ends with its
 * own call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "emulib/harness/QmxHost.h"

// Fields of the packed records are compared through unary '+', as values:
// a reference bound to them would be misaligned.

namespace {

using emusim::Callback;

// No session is started here; each test calls Init itself, so it can prepare the emulator first or
// pass one of its own.
class SessionTest : public ::testing::Test {
protected:
    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
};

// The bodies are empty because the tests only compare which of the two addresses the library
// holds.
void Notify1(unsigned long) {}
void Notify2(unsigned long) {}

TEST_F(SessionTest, StartsOnTheBootLevelWithTheDefaultSettings)
{
    // The count is reset so that the 1000 expected below belongs to this start.
    host.progressCount = 0;
    ASSERT_EQ(host.Init(sim, Notify1), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2808, 0x2806, 0x281D, 0x2800}));
    // The transfer size travels as four bytes, high byte first: 00 00 20 00 is 0x2000, the same
    // 8192 that the host side is given.
    EXPECT_EQ(sim.log[1].params, (std::vector<uint8_t>{0x00, 0x00, 0x20, 0x00}));
    EXPECT_EQ(sim.log[2].params, std::vector<uint8_t>{0});
    EXPECT_EQ(sim.hostTimeouts, std::vector<unsigned long>{30});
    EXPECT_EQ(sim.hostTransferSizes, std::vector<unsigned long>{8192});
    EXPECT_EQ(host.progressCount, 1000u);
    EXPECT_EQ(*host.notifyCallback, &Notify1);

    uint16_t library = 0;
    uint16_t emulator = 0;
    EXPECT_EQ(host.GetTMOUT(&library, &emulator), 0u);
    EXPECT_EQ(library, 30);
    EXPECT_EQ(emulator, 5);
}

TEST_F(SessionTest, VeskaLiteStartReadsTheVariantByte)
{
    sim.type = 4;
    ASSERT_EQ(host.Init(sim), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2808, 0x2806, 0x281D, 0x2800, 0x28D0}));
}

TEST_F(SessionTest, OlderHostSystemsGetTheSmallTransferSize)
{
    // The host version must be in place before Init, which picks the transfer size from it: 1024
    // here against 8192 by default.
    host.osVersion = {5, 0, 2195, 2, {}};
    ASSERT_EQ(host.Init(sim), 0u);
    EXPECT_EQ(sim.transferSize, 1024u);
}

TEST_F(SessionTest, StaleBytesBeforeTheFirstReplyAreSkipped)
{
    // These bytes are waiting ahead of the first real reply. Init has to discard them, or it would
    // take them for the answer to its first command.
    sim.Queue({0x12, 0x28, 0x00, 0x28});
    EXPECT_EQ(host.Init(sim), 0u);
}

TEST_F(SessionTest, FailuresOfTheSessionStart)
{
    struct Case {
        const char* what;
        std::function<void(emusim::EmuSim&)> fault;
        uint32_t code;
    };
    const Case cases[] = {
        {"time-out callback", [](emusim::EmuSim& s) { s.failAt[Callback::TimeOut] = 1; }, 0x7F000000},
        {"speed query transport", [](emusim::EmuSim& s) { s.failAt[Callback::Send] = 1; }, 0x7F000006},
        {"transfer-size echo", [](emusim::EmuSim& s) { s.faults[0x2806].echo = 0; }, 0x7F000007},
        {"transfer-size host call", [](emusim::EmuSim& s) { s.failAt[Callback::TransferSize] = 1; }, 0x7F000000},
        {"information read", [](emusim::EmuSim& s) { s.faults[0x2800].status = 0x0301; }, 0x02000001},
    };
    // The emulator is new for each case but the host is shared, so a failed start must leave
    // nothing behind that changes the result of the next one.
    for (const Case& c : cases) {
        emusim::EmuSim s;
        c.fault(s);
        EXPECT_EQ(host.Init(s), c.code) << c.what;
    }
}

TEST_F(SessionTest, AFailingTimeOutCallbackKeepsTheOldNotificationCallback)
{
    ASSERT_EQ(host.Init(sim, Notify1), 0u);
    emusim::EmuSim failing;
    failing.failAt[Callback::TimeOut] = 1;
    // The time-out callback is the first thing that can fail. The new notification callback is
    // stored only after it, and no command has been sent by then.
    EXPECT_EQ(host.Init(failing, Notify2), 0x7F000000u);
    EXPECT_EQ(*host.notifyCallback, &Notify1);
    EXPECT_TRUE(failing.log.empty());
}

TEST_F(SessionTest, ANewSessionClearsTheLatchedError)
{
    ASSERT_EQ(host.Init(sim), 0u);
    // Failures are aimed by call number, so one more than the count so far hits the next receive.
    // The second read then repeats the code, because the error is kept until a new Init clears it.
    sim.failAt[Callback::Receive] = sim.calls[Callback::Receive] + 1;
    QMXDurra_EINF_DATA info{};
    EXPECT_EQ(host.GetEINF(&info), 0x7F000000u);
    EXPECT_EQ(host.GetEINF(&info), 0x7F000000u);
    emusim::EmuSim fresh;
    EXPECT_EQ(host.Init(fresh), 0u);
    EXPECT_EQ(host.GetEINF(&info), 0u);
}

TEST_F(SessionTest, ReadsWithoutAnOutputAreArgumentErrors)
{
    ASSERT_EQ(host.Init(sim), 0u);
    uint16_t timeout = 0;
    const std::pair<const char*, std::function<uint32_t()>> reads[] = {
        {"information", [&] { return host.GetEINF(nullptr); }},
        {"transfer size", [&] { return host.GetUSBTS(nullptr); }},
        {"library time-out", [&] { return host.GetTMOUT(nullptr, &timeout); }},
        {"emulator time-out", [&] { return host.GetTMOUT(&timeout, nullptr); }},
        {"checksums", [&] { return host.SUMCHECK(nullptr); }},
    };
    for (const auto& [what, read] : reads) {
        // One argument at most is null in each read and the other is valid, so the refusal is due
        // to the missing output alone.
        sim.log.clear();
        EXPECT_EQ(read(), 0x01000000u) << what;
        EXPECT_TRUE(sim.log.empty()) << what;
    }
}

TEST_F(SessionTest, ErrorDetailIsEmptyAfterTheStart)
{
    ASSERT_EQ(host.Init(sim), 0u);
    // Starting at -1 shows that the zero was written by the call.
    int32_t code = -1;
    char texts[16][32];
    EXPECT_EQ(host.GetErrorDetail(&code, texts), 0u);
    EXPECT_EQ(code, 0);
    for (const auto& text : texts) {
        EXPECT_STREQ(text, "No Message");
    }
    EXPECT_STREQ(host.errorDetail->text[15], "No Message");
}

TEST_F(SessionTest, EmulatorInformationAndTheBusVoltageWarning)
{
    struct Case {
        uint8_t type;
        uint16_t rawVbus;
        uint32_t code;
    };
    // The limit depends on the type. With raw / 4096 * 3.3 * 2, type 5 warns at 2400 (3.867 V) but
    // not at 2483 (4.001 V), and type 4 warns at 2698 (4.347 V) but not at 2700 (4.351 V). The
    // record is filled in either way.
    for (const Case c : {Case{5, 2400, 0x01010104}, Case{5, 2483, 0}, Case{4, 2700, 0}, Case{4, 2698, 0x01010104}}) {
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

TEST_F(SessionTest, TransferSizeArguments)
{
    ASSERT_EQ(host.Init(sim), 0u);
    struct Case {
        uint32_t size;
        uint32_t code;
    };
    // 8704 is a multiple of 512 but above 8192, and 1000 is below it but no multiple. The refused
    // sizes come last, so the 512 read back afterwards also shows that they changed nothing.
    for (const Case c : {Case{8192, 0}, Case{512, 0}, Case{8704, 0x01000000}, Case{1000, 0x01000000},
                         Case{0, 0x01000000}}) {
        sim.log.clear();
        EXPECT_EQ(host.SetUSBTS(c.size), c.code) << c.size;
        EXPECT_EQ(sim.log.empty(), c.code != 0) << c.size;
    }
    uint32_t size = 0;
    EXPECT_EQ(host.GetUSBTS(&size), 0u);
    EXPECT_EQ(size, 512u);
}

TEST_F(SessionTest, TimeOutsAreSetAndReadBack)
{
    ASSERT_EQ(host.Init(sim), 0u);
    // Equal time-outs are refused; 40 for the library with 10 for the emulator is accepted.
    EXPECT_EQ(host.SetTMOUT(30, 30), 0x01000000u);
    EXPECT_EQ(host.SetTMOUT(40, 10), 0u);
    uint16_t library = 0;
    uint16_t emulator = 0;
    EXPECT_EQ(host.GetTMOUT(&library, &emulator), 0u);
    EXPECT_EQ(library, 40);
    EXPECT_EQ(emulator, 10);

    sim.log.clear();
    sim.hostTimeouts.clear();
    EXPECT_EQ(host.TRANS_EML(), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x281D, 0x28E3}));
    EXPECT_EQ(sim.hostTimeouts, std::vector<unsigned long>{40});
    // The emulator's value now differs from the 10 set earlier, so an answer of 8 cannot come from
    // the library's own copy.
    sim.emulatorTimeout = 8;
    EXPECT_EQ(host.GetTMOUT(&library, &emulator), 0u);
    EXPECT_EQ(emulator, 8) << "read from the emulator at the emulation level";

    EXPECT_EQ(host.TRANS_LV0(), 0u);
    EXPECT_EQ(host.TRANS_YWJ(), 0u);
    EXPECT_EQ(sim.level, 2);
}

TEST_F(SessionTest, LevelZeroClearsTheEmulationLevelEvenWhenItFails)
{
    sim.type = 2;
    ASSERT_EQ(host.Init(sim), 0u);
    ASSERT_EQ(host.TRANS_EML(), 0u);
    // The fault stays set for the second call, which succeeds because it no longer uses 0x28EA:
    // the first call gave up the emulation level although it failed.
    sim.faults[0x28EA].status = 0x0300;
    EXPECT_EQ(host.TRANS_LV0(), 0x02000000u);
    sim.log.clear();
    EXPECT_EQ(host.TRANS_LV0(), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x281D});
}

TEST_F(SessionTest, TargetPowerOfTheOlderCommand)
{
    struct Case {
        const char* what;
        uint8_t type;
        int32_t enable;
        int32_t value;
        uint16_t rawUvcc;
        double reached;
        uint32_t code;
        std::vector<uint16_t> words;  // after the session start
    };
    // Type 5 reads the supply first, which is how it finds the target already powered, and reads
    // it again after switching on to catch a sagging supply. Switching off needs no second read.
    // Type 4 uses 0x280C instead of 0x28EE, and refusals that depend on type alone send nothing.
    const Case cases[] = {
        {"Veska Lite knows 3.3 V only", 4, 1, 2, 0, 1.0, 0x80000002, {}},
        {"Veska selector 4", 5, 1, 4, 0, 1.0, 0x80000002, {0x2800}},
        {"Veska already powered", 5, 1, 1, 745, 1.0, 0x02000105, {0x2800}},
        {"Veska switch on 5 V", 5, 1, 2, 0, 1.0, 0, {0x2800, 0x28EE, 0x2800}},
        {"Veska supply sags", 5, 1, 1, 0, 0.85, 0x010A0000, {0x2800, 0x28EE, 0x2800}},
        {"Veska switch off", 5, 0, 1, 745, 1.0, 0, {0x2800, 0x28EE}},
        {"Veska Lite switch on", 4, 1, 1, 0, 1.0, 0, {0x280C, 0x2800, 0x28D0}},
        {"older emulator", 2, 1, 1, 0, 1.0, 0x80000002, {}},
    };
    for (const Case& c : cases) {
        emusim::EmuSim s;
        s.type = c.type;
        s.rawUvcc = c.rawUvcc;
        s.supplyReached = c.reached;
        s.memory[0xFFFE8006] = '1';
        ASSERT_EQ(host.Init(s), 0u);
        s.log.clear();
        EXPECT_EQ(host.EXTPWR(c.enable, c.value), c.code) << c.what;
        EXPECT_EQ(s.Words(), c.words) << c.what;
    }
}

TEST_F(SessionTest, VeskaPowerCommandCarriesModeAndVoltage)
{
    ASSERT_EQ(host.Init(sim), 0u);
    sim.log.clear();
    ASSERT_EQ(host.EXTPWR(1, 3), 0u);
    ASSERT_EQ(sim.log.size(), 3u);
    // Entry 1 is the power command itself; the entries around it are the supply reads before and
    // after.
    EXPECT_EQ(sim.log[1].params, (std::vector<uint8_t>{1, 0x00, 0xB4, 0}));
}

TEST_F(SessionTest, ChecksumsOfAVeskaAreZeroWithoutAnExchange)
{
    ASSERT_EQ(host.Init(sim), 0u);
    sim.log.clear();
    // The sums start out nonzero, so the zeros must have been written by the call.
    QMXDurra_SUM_DATA sums{{1, 2, 3, 4}};
    EXPECT_EQ(host.SUMCHECK(&sums), 0u);
    EXPECT_EQ(sums.sum[0] | sums.sum[1] | sums.sum[2] | sums.sum[3], 0);
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(host.SetCPUD(), 0u);
}

TEST_F(SessionTest, AFirmwareWarningComesBackAtTheEndOfTheExport)
{
    ASSERT_EQ(host.Init(sim), 0u);
    // The reply carries its data along with the warning status, so the record is valid although
    // the result is not 0.
    sim.faults[0x2800] = {.status = 0x031C, .dataWithStatus = true};
    QMXDurra_EINF_DATA info{};
    EXPECT_EQ(host.GetEINF(&info), 0x0103012Cu);
    EXPECT_EQ(info.emuType, 5);
    sim.faults.clear();
    EXPECT_EQ(host.GetEINF(&info), 0u) << "the next export starts with a clear latch";
}

}  // namespace
