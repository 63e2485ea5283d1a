/*
 * Authenticates the host against a simulated emulator and follows what the granted level and the
 * key are used for later. The simulator issues a fixed challenge and holds the expected response
 * and the level to grant, so a test steers the outcome by changing those fields before it calls
 * Auth. The first tests check the authentication exchange itself. The later ones describe an MRAM
 * target with SetMCU, then look in the command log for how a connection or download uses the kept
 * key and level.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The AES-CMAC example of RFC 4493 (one block).
const Bytes kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const std::array<uint8_t, 16> kChallenge = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                            0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
// The 32 bytes the host has to send: the 16-byte CMAC of kChallenge under kKey, followed by
// sixteen 0x01 bytes.
Bytes Response()
{
    Bytes r = {0x07, 0x0a, 0x16, 0xb4, 0x6b, 0x4d, 0x41, 0x44, 0xf7, 0x9b, 0xdd, 0x9d, 0xd0, 0x4a, 0x28, 0x7c};
    r.insert(r.end(), 16, 0x01);
    return r;
}

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host.Init(sim), 0u);
        sim.authChallenge = kChallenge;
        sim.authExpected = Response();
        sim.authGranted = 1;
        // Init may log commands of its own; clearing them lets the tests index the log from their
        // first command.
        sim.log.clear();
    }
    uint32_t Auth(uint8_t level, uint8_t* granted, const Bytes& key = kKey)
    {
        return host.AuthKey(level, key.data(), granted);
    }
    // Gives the first logged command with this word, or null if there is none, so callers assert
    // on the pointer before using it. The result points into sim.log and is stale once the log is
    // cleared.
    const emusim::Logged* Find(uint16_t word) const
    {
        for (const emusim::Logged& l : sim.log) {
            if (l.word == word) {
                return &l;
            }
        }
        return nullptr;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
};

TEST_F(AuthTest, ChallengeLevelSendsTheCmacFollowedByOnesAndGetsTheLevel)
{
    // Both levels end with 1 granted because the simulator grants 1: the output follows the reply
    // and not the level asked for.
    for (uint8_t level : {1, 3}) {
        sim.log.clear();
        uint8_t granted = 0xEE;
        EXPECT_EQ(Auth(level, &granted), 0u);
        EXPECT_EQ(granted, 1);
        // The byte order is read once the level is granted.
        EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2825, 0x2826, 0x2850}));
        EXPECT_EQ(sim.log[0].params, Bytes{level});
        EXPECT_EQ(sim.log[1].params, Response());
    }
}

TEST_F(AuthTest, LevelsAndResults)
{
    struct Case {
        uint8_t level;
        uint8_t replyResult;  // for levels without a challenge
        bool wrongKey;
        uint32_t result;
        std::vector<uint16_t> words;
    };
    const Bytes otherKey(16, 0x11);
    // Levels 2 and 4 are refused without a command. Levels 0 and 255 skip the challenge, so
    // replyResult decides: 1 succeeds, 2 gives 0x01020006 and 0 gives 0x01020004. With the wrong
    // key, level 1 still sends its response in 0x2826 and fails afterwards.
    const Case cases[] = {
        {2, 1, false, 0x01000000, {}},
        {4, 1, false, 0x01000000, {}},
        {0, 1, false, 0, {0x2825, 0x2850}},
        {255, 1, false, 0, {0x2825, 0x2850}},
        {0, 2, false, 0x01020006, {0x2825}},
        {255, 0, false, 0x01020004, {0x2825}},
        {1, 1, true, 0x01020006, {0x2825, 0x2826}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        sim.log.clear();
        sim.authResult = c.replyResult;
        // No case asks for level 3, so a granted 3 can only come from the reply.
        sim.authGranted = 3;
        uint8_t granted = 0xEE;
        EXPECT_EQ(Auth(c.level, &granted, c.wrongKey ? otherKey : kKey), c.result);
        EXPECT_EQ(sim.Words(), c.words) << "a failed authentication leaves the byte order as it was";
        if (c.result == 0) {
            // Once a command has gone out, a failure replaces the 0xEE marker with 0. For levels
            // refused without traffic the output is not checked.
            EXPECT_EQ(granted, 3) << "the access level comes from the emulator's reply";
        } else if (!c.words.empty()) {
            EXPECT_EQ(granted, 0);
        }
    }
}

TEST_F(AuthTest, DebugContinueModeCompletesTheConnectionThroughTheContinueCommand)
{
    MramTarget t;
    // The flag has to be in the information block before SetMCU is given it.
    t.info[mcu::info::kDebugContinue] = 1;
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
    sim.log.clear();
    sim.authGranted = 2;
    uint8_t granted = 0;
    ASSERT_EQ(Auth(1, &granted), 0u);
    EXPECT_EQ(granted, 2);
    const std::vector<uint16_t> words = sim.Words();
    // Guards the two-element range and the back() below against a short log.
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 2), (std::vector<uint16_t>{0x2825, 0x2826}));
    EXPECT_EQ(words.back(), 0x2860);
    const emusim::Logged* ocd = Find(0x285F);
    ASSERT_NE(ocd, nullptr) << "the on-chip debug mode word is switched to debug-continue";
    EXPECT_EQ(ocd->params[10], 0xFC);
    EXPECT_EQ(Bytes(ocd->params.begin() + 6, ocd->params.begin() + 10), (Bytes{0x06, 0xC4, 0xEC, 0x30}));
}

TEST_F(AuthTest, BootConnectionReauthenticatesWithTheKeptKeyUntilTheSessionEnds)
{
    const MramTarget t;
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
    uint8_t granted = 0;
    ASSERT_EQ(Auth(1, &granted), 0u);
    const Bytes image(64, 0x5A);
    QMX_VERIFYERR_DATA verify{};
    // Runs one complete download of 64 bytes to code MRAM and returns the result of the close. The
    // log is cleared first, so a later Find sees this download only.
    auto download = [&] {
        sim.log.clear();
        EXPECT_EQ(host.DWNP_OPEN(), 0u);
        EXPECT_EQ(host.WRITE(MramTarget::kCode, MramTarget::kCode + 63, 0, 0, image.data(), &verify), 0u);
        QMX_DWNP_CHKSUM_DATA record{};
        return host.DWNP_CLOSE(&record);
    };
    ASSERT_EQ(download(), 0u);
    ASSERT_NE(Find(0x2861), nullptr);
    EXPECT_EQ(Find(0x2861)->params, Response()) << "the connect answered the boot challenge";
    ASSERT_NE(Find(0x285D), nullptr);
    EXPECT_EQ(Find(0x285D)->params, (Bytes{1, 1}));
    // A download that succeeds ends with {0, 1}; after a failed close, MramWriteTest expects {0,
    // 0}.
    EXPECT_EQ(sim.log.back().params, (Bytes{0, 1}));

    // A new session forgets the key and level: the boot connection asks for none.
    ASSERT_EQ(Auth(1, &granted), 0u);
    // The authentication just above ensures that a key and level are held at this point, so their
    // absence below is due to Init.
    ASSERT_EQ(host.Init(sim), 0u);
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
    ASSERT_EQ(download(), 0u);
    ASSERT_NE(Find(0x285D), nullptr);
    EXPECT_EQ(Find(0x285D)->params, (Bytes{1, 0}));
    EXPECT_EQ(Find(0x2861), nullptr);
}

TEST_F(AuthTest, KeptKeyAndLevelOutliveADebugClearAndAPowerOff)
{
    emusim::RunTarget core;  // the status, reset and power commands of the clear and the power-off
    core.Install(sim);
    const MramTarget t;
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
    uint8_t granted = 0;
    ASSERT_EQ(Auth(1, &granted), 0u);
    const Bytes image(64, 0x5A);
    // Each case is a step between the authentication and the download. The power case returns 1 if
    // switching off fails and otherwise the result of switching on, so one check covers both
    // calls.
    struct Case {
        const char* name;
        uint32_t (*before)(QmxHost&);
    } cases[] = {
        {"debug clear", [](QmxHost& h) { return h.CLR(); }},
        {"power off and on", [](QmxHost& h) { return h.HPON(2) != 0 ? 1u : h.HPON(0); }},
    };
    // Auth ran once, before the loop, so the second case also relies on the key and level having
    // survived the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.before(host), 0u);
        sim.log.clear();
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        ASSERT_EQ(host.WRITE(MramTarget::kCode, MramTarget::kCode + 63, 0, 0, image.data(), &verify), 0u);
        QMX_DWNP_CHKSUM_DATA record{};
        ASSERT_EQ(host.DWNP_CLOSE(&record), 0u);
        ASSERT_NE(Find(0x285D), nullptr);
        EXPECT_EQ(Find(0x285D)->params, (Bytes{1, 1})) << "the boot connection asks for the kept level";
        ASSERT_NE(Find(0x2861), nullptr);
        EXPECT_EQ(Find(0x2861)->params, Response()) << "and answers with the kept key";
    }
}

}  // namespace
