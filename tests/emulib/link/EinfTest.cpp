/*
 * Checks how a raw emulator information reply becomes the host's record, and how that record is
 * cached between reads. The first group builds replies byte by byte and passes them straight to
 * DecodeEinf, so no exchange is involved. The second group runs DO_GetDurraEINF against the
 * simulator and looks at the cache, the returned code and the command words sent. The cached
 * emulator type matters beyond the read itself, because it helps choose the command form of the
 * next read.
 */
#include <cstring>
#include <string>

#include "base/QmxResult.h"
#include "emulib/link/LinkFixture.h"
#include "link/CmdWords.h"
#include "link/EmuInfo.h"

// Fields of the packed records are compared through unary '+', as values:
// a reference bound to them would be misaligned.

namespace {

EinfReply Reply(uint8_t type)
{
    EinfReply r{};
    r[0] = type;
    return r;
}

// The reply carries its words high byte first, so 0xA1A2 at offset 1 becomes 0xA1 in byte 1 and
// 0xA2 in byte 2.
void Put16(EinfReply& r, size_t at, uint16_t v)
{
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
}

// The volts the emulator's readings stand for, computed as the library must:
// single precision, in this order.
float Volts(uint16_t raw) { return float(raw) / 4096.0f * 3.3f * 2.0f; }

TEST(DecodeEinf, FieldsOfTheHostRecord)
{
    EinfReply r = Reply(4);
    Put16(r, 1, 0xA1A2);
    r[3] = 1;
    Put16(r, 6, 0x0123);
    // Any nonzero byte has to come out as 1 in flagD, which is why 7 is used here rather than 1.
    r[8] = 7;
    r[11] = 0x5E;
    const uint8_t tail[] = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22, 0x23};
    std::memcpy(&r[12], tail, sizeof tail);
    Put16(r, 48, 0xBEEF);
    r[64] = 0xDE;
    r[68] = 0x99;
    r[69] = 2;
    r[70] = 0x77;
    r[71] = 1;
    r[72] = 0x66;
    // One word feeds two fields: 0x10AB gives sLow its low byte, 0xAB, and sFlag the value 1 from
    // the high byte 0x10.
    Put16(r, 73, 0x10AB);
    const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF);
    EXPECT_EQ(d.emuType, 4);
    EXPECT_EQ(d.wordA, 0xA1A2);
    EXPECT_EQ(d.flagB, 1u);
    EXPECT_EQ(d.levelC, 0x0123);
    EXPECT_EQ(d.derivedLevel, 3u);
    EXPECT_EQ(d.flagD, 1u);
    EXPECT_EQ(d.stateE, 0x5E);
    EXPECT_EQ(+d.valueF, 0x01020304u);
    EXPECT_EQ(+d.firmwareVersion, 0x11121314u);
    EXPECT_EQ(+d.targetMcu, 0x2021);
    EXPECT_EQ(+d.targetMcuSub, 0x2223);
    EXPECT_EQ(std::string(d.textJ, 16), std::string(16, ' '));
    // In the plain form the word at offset 48 is shown as four hex digits padded with blanks to 16
    // characters; the text fields have no terminator, hence the explicit length.
    EXPECT_EQ(std::string(d.textN, 16), "BEEF" + std::string(12, ' '));
    EXPECT_EQ(+d.valueO, 0xDE000000u);
    EXPECT_EQ(d.byteP, 0x99);
    EXPECT_EQ(d.q1, 2);
    EXPECT_EQ(+d.q1Derived, 2u);
    EXPECT_EQ(d.q2, 0x77);
    EXPECT_EQ(d.r1, 1);
    EXPECT_EQ(+d.r1Derived, 1u);
    EXPECT_EQ(d.r2, 0x66);
    EXPECT_EQ(d.sLow, 0xAB);
    EXPECT_EQ(d.sFlag, 1);
}

// Type 5 ignores what the reply says here: the level word 0x0123 gives way to 3, and the four Q
// and R bytes are cleared along with the values derived from them.
TEST(DecodeEinf, VeskaOverridesLevelAndQRFields)
{
    EinfReply r = Reply(5);
    Put16(r, 6, 0x0123);
    r[69] = 1;
    r[70] = 2;
    r[71] = 1;
    r[72] = 3;
    const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF);
    EXPECT_EQ(d.levelC, 3);
    EXPECT_EQ(d.q1 | d.q2 | d.r1 | d.r2, 0);
    EXPECT_EQ(+d.q1Derived, 0u);
    EXPECT_EQ(+d.r1Derived, 0u);
}

TEST(DecodeEinf, UndefinedQAndRValuesDeriveZero)
{
    EinfReply r = Reply(4);
    r[69] = 3;
    r[71] = 2;
    const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF);
    EXPECT_EQ(+d.q1Derived, 0u);
    EXPECT_EQ(+d.r1Derived, 0u);
}

TEST(DecodeEinf, VoltagesAndTheTargetPoweredFlag)
{
    struct Case {
        uint8_t type;
        uint16_t rawUvcc;
        uint32_t on;
    };
    // The limit for uvccOn depends on the type. Type 5 switches between 744 (1.1988 V) and 745
    // (1.2004 V), type 4 between 924 (1.4889 V) and 925 (1.4905 V).
    const Case cases[] = {
        {5, 744, 0}, {5, 745, 1}, {4, 744, 0}, {4, 924, 0}, {4, 925, 1}, {5, 0, 0},
    };
    for (const Case& c : cases) {
        EinfReply r = Reply(c.type);
        Put16(r, 4, 2400);
        Put16(r, 9, c.rawUvcc);
        const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF);
        EXPECT_EQ(d.rawUvcc, c.rawUvcc);
        EXPECT_EQ(+d.uvcc, Volts(c.rawUvcc));
        EXPECT_EQ(+d.uvccOn, c.on) << int(c.type) << " " << c.rawUvcc;
        EXPECT_EQ(+d.vbus, Volts(2400));
        EXPECT_NEAR(d.vbus, 3.867, 0.0005);
    }
    EXPECT_NEAR(Volts(744), 1.199, 0.0005);
    EXPECT_NEAR(Volts(745), 1.2004, 0.00005);
}

TEST(DecodeEinf, OlderEmulatorsHaveNoVoltagesInThisLibrary)
{
    EinfReply r = Reply(2);
    Put16(r, 4, 2400);
    Put16(r, 9, 2400);
    const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF);
    EXPECT_EQ(+d.vbus, 0.0f);
    EXPECT_EQ(+d.uvcc, 0.0f);
}

TEST(DecodeEinf, DurraLevelFromTheLevelWord)
{
    struct Case {
        uint32_t v;  // the level word shifted right by 6
        uint32_t level;
    };
    // The pairs sit on both sides of each band edge: 0x3C1 is still level 0 and 0x3C0 is already
    // 1. Below the last band, at 0x24C, the level goes back to 3.
    const Case cases[] = {{0x3FF, 0}, {0x3C1, 0}, {0x3C0, 1}, {0x383, 1}, {0x382, 2}, {0x326, 2},
                          {0x325, 3}, {0x2C9, 3}, {0x2C8, 4}, {0x27F, 4}, {0x27E, 5}, {0x24D, 5}, {0x24C, 3}};
    for (const Case& c : cases) {
        EinfReply r = Reply(2);
        Put16(r, 6, uint16_t(c.v << 6));
        EXPECT_EQ(DecodeEinf(r, cmd::GetDurraEINF).derivedLevel, c.level) << std::hex << c.v;
        // The same word under type 4 must not go through the bands; the level is 3 whatever the
        // word holds.
        r[0] = 4;
        EXPECT_EQ(DecodeEinf(r, cmd::GetDurraEINF).derivedLevel, 3u);
    }
}

TEST(DecodeEinf, EmulationLevelFormCarriesTexts)
{
    EinfReply r = Reply(2);
    std::memcpy(&r[24], "JJJJJJJJJJJJJJJJ", 16);
    std::memcpy(&r[48], "NNNNNNNNNNNNNNNN", 16);
    const QMXDurra_EINF_DATA d = DecodeEinf(r, cmd::GetDurraEINF_EML);
    EXPECT_EQ(std::string(d.textJ, 16), std::string(16, 'J'));
    EXPECT_EQ(std::string(d.textN, 16), std::string(16, 'N'));
}

class EinfReadTest : public LinkFixture {};

TEST_F(EinfReadTest, AReadFillsTheCache)
{
    sim.type = 5;
    sim.rawUvcc = 1000;
    QMXDurra_EINF_DATA info{};
    ASSERT_EQ(DO_GetDurraEINF(&info), 0u);
    EXPECT_EQ(GetEinfDataSetFlg(), 1);
    EXPECT_EQ(CachedEmulatorType(), 5);
    EXPECT_EQ(info.rawUvcc, 1000);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2800});
}

TEST_F(EinfReadTest, AFailedReadIsNotCached)
{
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    sim.type = 4;
    sim.faults[0x2800].status = 0x0300;
    QMXDurra_EINF_DATA info{};
    info.emuType = 0xEE;
    EXPECT_EQ(DO_GetDurraEINF(&info), 0x02000000u);
    EXPECT_EQ(info.emuType, 0xEE) << "the caller's record is untouched";
    EXPECT_EQ(CachedEmulatorType(), 5) << "the earlier read stays";

    // Clearing the cache first shows what a failed read leaves behind: the defaults, with type 0
    // and both levels 3. Assigning a whole new fault also drops the status set above.
    InitQmxCmdData_Sys();
    sim.faults[0x2800] = {.echo = 0x2801};
    EXPECT_EQ(DO_GetDurraEINF(nullptr), qmx::kErrEcho);
    EXPECT_EQ(GetEinfDataSetFlg(), 0);
    QMXDurra_EINF_DATA cached{};
    getEinfData(&cached);
    EXPECT_EQ(cached.emuType, 0);
    EXPECT_EQ(cached.levelC, 3);
    EXPECT_EQ(cached.derivedLevel, 3u);
}

TEST_F(EinfReadTest, SessionResetKeepsTheEmulatorStateByte)
{
    sim.stateE = 1;
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    InitQmxCmdData_Sys();
    QMXDurra_EINF_DATA cached{};
    getEinfData(&cached);
    EXPECT_EQ(cached.stateE, 1);
    EXPECT_EQ(GetEinfDataSetFlg(), 0);
}

TEST_F(EinfReadTest, OlderEmulatorAtTheEmulationLevelGetsTheEmulationForms)
{
    sim.type = 2;
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    SetLevelEML(1);
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    ASSERT_EQ(DO_DurraTrans(0), 0u);
    // The form is chosen from the type cached by the previous read. The first read after the
    // change therefore still sends 0x28E8, and only the second, now knowing type 5, sends 0x2800.
    sim.type = 5;
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2800, 0x28E8, 0x28EA, 0x28E8, 0x2800}));
}

}  // namespace
