/*
 * Checks the rules and data layouts that differ between TrustZone groups, without any device
 * exchange. make() gets a group's behaviour object from the factory, and the tests run it through
 * tables of states, levels, boundaries and codes. Checks that can refuse go through outcome(),
 * which turns the result into 0 or an error number, so that a table can state the expected reason.
 * The buffer tests fill memory with a marker value beforehand, which makes a field that a group
 * leaves alone as visible as one that it writes.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/TzTypeBehavior.h"
#include "core/TzTypeBehaviorFactory.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

using S = HALO_DLM_STATE;
using T = HALO_MCUTZ_TYPE;

const T GROUPS[] = {T::COMET, T::LYX5, T::BRIO, T::LYX5X2, T::ORVM7_PZ, T::LYXW};
// The groups whose lifecycle target is OEM and that have protection levels. Their boundary rules
// still differ, so the boundary tests list them one by one.
const T LYX5_FAMILY[] = {T::LYX5, T::LYX5X2, T::ORVM7_PZ, T::LYXW};
// Includes UNKNOWN, so the acceptance tests also show what a group does with a state that was not
// recognised.
const S ALL_STATES[] = {S::UNKNOWN, S::CM,       S::SSD,     S::NSECSD,  S::DPL,
                        S::LCK_DBG, S::LCK_BOOT, S::RMA_REQ, S::RMA_ACK, S::OEM};

std::unique_ptr<ITzTypeBehavior> make(T type)
{
    return createTzTypeBehaviorObject(type);
}

std::uint32_t number(HALOAPI_ERROR_CODE code)
{
    return static_cast<std::uint32_t>(code);
}

std::string text(std::uint32_t code, HALO_LANGUAGE language = HALO_LANGUAGE::ENGLISH)
{
    return ErrorHandler().getErrorMessage(static_cast<HALOAPI_ERROR_CODE>(code), language);
}

// The outcome of a check: 0 when it passed, else the error code whose text
// it left, which must also be the behaviour's last error code.
template <typename Check>
std::uint32_t outcome(ITzTypeBehavior& behavior, Check check)
{
    // A passing check must leave err as the caller had it, and this marker reveals a write that an
    // empty string could hide.
    std::string err = "untouched";
    if (check(err)) {
        EXPECT_EQ(err, "untouched");
        return 0;
    }
    // The interface has no error handler, so the cast goes to the common base class; being a
    // reference cast, it throws if the object is of another type. The text is then compared in
    // English, so the checks passed in must ask for English as well.
    const std::uint32_t code = number(dynamic_cast<TzTypeBehavior&>(behavior).getErrorHandler().getLastErrorCode());
    EXPECT_EQ(err, text(code));
    return code;
}

// The arguments follow the member order of HALO_IDAU_REGION, since the braces assign them by
// position. A reordering of the struct would silently change the meaning of each row below.
HALO_IDAU_REGION region(std::uint32_t cfs, std::uint32_t cfnsc, std::uint32_t dfs, std::uint32_t ss,
                        std::uint32_t snsc, std::uint32_t sip)
{
    return {cfs, cfnsc, dfs, ss, snsc, sip};
}

}  // namespace

TEST(TzTypeBehavior, GroupByTrustZoneType)
{
    struct Case {
        std::uint32_t type;
        T group;
    };
    // Numbers without a group of their own fall back to COMET instead of giving no object: 4
    // inside the range, 7 just after it and the largest 32-bit value.
    const Case cases[] = {{0, T::COMET}, {1, T::LYX5},     {2, T::BRIO},  {3, T::LYX5X2},     {4, T::COMET},
                          {5, T::ORVM7_PZ}, {6, T::LYXW}, {7, T::COMET}, {0xFFFFFFFF, T::COMET}};
    for (const Case& c : cases) EXPECT_EQ(make(static_cast<T>(c.type))->getMcuTrustZoneType(), c.group) << c.type;
}

TEST(TzTypeBehavior, FeaturesAndCodes)
{
    struct Case {
        T group;
        bool dlm, idau, protLevel, initialization, dlmPlTransition;
        unsigned closeType;
        unsigned char initTargetDlm;
        S stateForCode4;
        HALO_DBG_LEVEL debugForCode4;
    };
    // Device code 4 is the one that depends on the group, hence the last two columns. LYXW alone
    // forbids lifecycle and protection level transitions and has its own close type, while BRIO
    // supports none of the four features.
    const Case cases[] = {
        {T::COMET, true, true, false, true, true, 0, 2, S::DPL, HALO_DBG_LEVEL::DBG0},
        {T::LYX5, true, true, true, true, true, 0, 4, S::OEM, HALO_DBG_LEVEL::UNKNOWN},
        {T::BRIO, false, false, false, false, true, 0, 0xFF, S::UNKNOWN, HALO_DBG_LEVEL::UNKNOWN},
        {T::LYX5X2, true, true, true, true, true, 0, 4, S::OEM, HALO_DBG_LEVEL::UNKNOWN},
        {T::ORVM7_PZ, true, true, true, true, true, 0, 4, S::OEM, HALO_DBG_LEVEL::UNKNOWN},
        {T::LYXW, true, true, true, true, false, 3, 4, S::OEM, HALO_DBG_LEVEL::UNKNOWN},
    };
    for (const Case& c : cases) {
        auto b = make(c.group);
        SCOPED_TRACE(static_cast<int>(c.group));
        EXPECT_EQ(b->supportDlmState(), c.dlm);
        EXPECT_EQ(b->supportIdauRegions(), c.idau);
        EXPECT_EQ(b->supportProtLevel(), c.protLevel);
        EXPECT_EQ(b->supportInitialization(), c.initialization);
        EXPECT_EQ(b->isDlmPlTransitionAllowed(), c.dlmPlTransition);
        EXPECT_EQ(b->getQvlCloseType(), c.closeType);
        EXPECT_EQ(b->getInitTargetDlmBootCode(), c.initTargetDlm);
        EXPECT_EQ(b->getDlmStateForDplOrOemBootCode(), c.stateForCode4);
        EXPECT_EQ(b->getDebugLevelForDplOrOemBootCode(), c.debugForCode4);
        // The sizes are the same for all groups, including those that fill only part of the
        // buffer: five 2-byte fields for the boot firmware and five 4-byte slots for the flash
        // library.
        EXPECT_EQ(b->getBoundaryBufferSize(), 10u);
        EXPECT_EQ(b->getQvlBoundaryBufferSize(), 20u);
    }
}

TEST(TzTypeBehavior, StatesAcceptedPerGroup)
{
    struct Case {
        T group;
        std::set<S> targets, initialize, setIdau;
    };
    const std::set<S> any(std::begin(ALL_STATES), std::end(ALL_STATES));
    // BRIO accepts every state for initialization although it does not support initialization. The
    // state check alone therefore does not permit it; supportInitialization() has to be asked as
    // well.
    const Case cases[] = {
        {T::COMET, {S::SSD, S::NSECSD, S::DPL}, {S::SSD, S::NSECSD, S::DPL}, {S::SSD}},
        {T::LYX5, {S::OEM}, {S::OEM}, {S::OEM}},
        {T::LYX5X2, {S::OEM}, {S::OEM}, {S::OEM}},
        {T::ORVM7_PZ, {S::OEM}, {S::OEM}, {S::OEM}},
        {T::LYXW, {S::OEM}, {S::OEM}, {S::OEM}},
        {T::BRIO, {}, any, {}},
    };
    for (const Case& c : cases) {
        auto b = make(c.group);
        for (S state : ALL_STATES) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.group)) + " state " + std::to_string(static_cast<int>(state)));
            EXPECT_EQ(b->isValidDlmTargetState(state), c.targets.count(state) == 1);
            EXPECT_EQ(b->isValidDlmForInitialize(state), c.initialize.count(state) == 1);
            EXPECT_EQ(b->isValidDlmForSetIdau(state), c.setIdau.count(state) == 1);
        }
    }
}

TEST(TzTypeBehavior, CometMovesOneStepAtATime)
{
    struct Case {
        S current;
        std::array<std::uint32_t, 3> toSsdNsecsdDpl;
    };
    // The allowed steps form the chain CM, SSD, NSECSD, DPL. A refusal depends on the target, not
    // on the current state: 14 for SSD, 16 for NSECSD and 17 for DPL, so a locked device gets the
    // same numbers as one that is merely at the wrong step.
    const Case cases[] = {
        {S::CM, {0, 16, 17}},     {S::SSD, {14, 0, 17}},    {S::NSECSD, {14, 16, 0}},
        {S::DPL, {14, 16, 17}},   {S::LCK_DBG, {14, 16, 17}},
    };
    auto b = make(T::COMET);
    const S targets[] = {S::SSD, S::NSECSD, S::DPL};
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i) {
            // Staying in the same state is not a step the group has to judge, so those cells of
            // the table are filler and are not checked.
            if (c.current == targets[i]) continue;
            EXPECT_EQ(outcome(*b, [&](std::string& err) {
                          return b->isValidDlmTransition(c.current, targets[i], HALO_LANGUAGE::ENGLISH, err);
                      }),
                      c.toSsdNsecsdDpl[i])
                << static_cast<int>(c.current) << " to " << static_cast<int>(targets[i]);
        }
}

TEST(TzTypeBehavior, LyxFamilyMovesOnlyFromCmToOem)
{
    for (T group : LYX5_FAMILY) {
        auto b = make(group);
        // CM is the only starting state that passes. SSD and NSECSD are refused with 15 just like
        // a locked state, although COMET would treat them as steps of its chain.
        for (S current : {S::CM, S::SSD, S::NSECSD, S::LCK_DBG})
            EXPECT_EQ(outcome(*b, [&](std::string& err) {
                          return b->isValidDlmTransition(current, S::OEM, HALO_LANGUAGE::ENGLISH, err);
                      }),
                      current == S::CM ? 0u : 15u)
                << static_cast<int>(group) << " from " << static_cast<int>(current);
    }
    auto brio = make(T::BRIO);
    // BRIO has no lifecycle states, so even the step from CM to SSD that COMET allows is refused,
    // with a number of its own.
    EXPECT_EQ(outcome(*brio, [&](std::string& err) {
                  return brio->isValidDlmTransition(S::CM, S::SSD, HALO_LANGUAGE::ENGLISH, err);
              }),
              36u);
}

TEST(TzTypeBehavior, AuthenticationLevels)
{
    using A = HALO_AUTH_LEVEL;
    // Rows: current AL0, AL1, AL2; columns: target AL0, AL1, AL2.
    const std::uint32_t lyx[3][3] = {{26, 0, 0}, {26, 27, 0}, {25, 25, 25}};
    const A levels[] = {A::AL0, A::AL1, A::AL2};
    for (T group : GROUPS) {
        auto b = make(group);
        // COMET and BRIO have no authentication levels and answer 40 for all nine pairs, before
        // the levels themselves matter.
        const bool lyxFamily = group != T::COMET && group != T::BRIO;
        for (int current = 0; current < 3; ++current)
            for (int target = 0; target < 3; ++target)
                EXPECT_EQ(outcome(*b, [&](std::string& err) {
                              return b->isValidAlAuthentication(levels[current], levels[target],
                                                                HALO_LANGUAGE::ENGLISH, err);
                          }),
                          lyxFamily ? lyx[current][target] : 40u)
                    << static_cast<int>(group) << " " << current << " to " << target;
    }
}

TEST(TzTypeBehavior, BoundaryAlignmentAndFit)
{
    struct Case {
        T group;
        HALO_IDAU_REGION regions;
        std::uint32_t expected;
    };
    // COMET checks the end of the code region, secure plus NSC: 48 + 16 = 64 is a multiple of 32
    // and passes, 48 + 8 = 56 gives 30. SRAM works alike, with 12 + 4 = 16 accepted and 12 + 2 =
    // 14 refused. The other groups check the secure size itself, and LYXW accepts 24 where LYX5
    // would not. Fields a group does not keep are ignored, so 70000 in them passes on LYX5.
    const Case cases[] = {
        {T::COMET, region(48, 16, 3, 12, 4, 7), 0},
        {T::COMET, region(48, 8, 0, 12, 4, 0), 30},
        {T::COMET, region(48, 16, 0, 12, 2, 0), 35},
        {T::COMET, region(40, 8, 0, 13, 3, 1), 30},  // the code rule decides first
        {T::LYX5, region(96, 1, 3, 1, 1, 1), 0},
        {T::LYX5, region(40, 0, 0, 0, 0, 0), 31},
        {T::ORVM7_PZ, region(96, 0, 3, 0, 0, 0), 34},
        {T::ORVM7_PZ, region(40, 0, 3, 0, 0, 0), 31},
        {T::ORVM7_PZ, region(96, 0, 4, 0, 0, 0), 0},
        {T::LYXW, region(24, 0, 1, 0, 0, 0), 0},
        {T::LYXW, region(20, 0, 0, 0, 0, 0), 32},
        {T::LYX5X2, region(64, 0, 0, 0, 0, 16), 33},
        {T::LYX5X2, region(40, 0, 0, 0, 0, 64), 31},
        {T::LYX5X2, region(64, 1, 1, 1, 1, 96), 0},
        {T::BRIO, region(0, 0, 0, 0, 0, 0), 37},
        // Sizes beyond the 16-bit fields are refused, never cut to another
        // boundary that would pass (65600 kB would go out as 64 kB).
        {T::COMET, region(65600, 0, 0, 0, 0, 0), 60},
        {T::COMET, region(65504, 32, 0, 0, 0, 0), 60},        // the end 65536 does not fit
        {T::COMET, region(0xFFFFFFE0, 0x20, 0, 0, 0, 0), 60},  // 32-bit sum wraps to 0
        {T::COMET, region(65504, 0, 0, 0, 0, 0x7FFFFFFF), 0},  // Comet keeps no SiP boundary
        {T::COMET, region(0, 0, 0, 65528, 8, 0), 60},
        {T::LYX5, region(32, 0, 70000, 0, 0, 0), 60},
        {T::LYX5, region(32, 70000, 0, 70000, 70000, 70000), 0},
        {T::LYX5X2, region(32, 0, 0, 0, 0, 65536 + 32), 60},
        {T::LYXW, region(65544, 0, 0, 0, 0, 0), 60},
        {T::ORVM7_PZ, region(32, 0, 65538, 0, 0, 0), 60},
    };
    for (const Case& c : cases) {
        auto b = make(c.group);
        EXPECT_EQ(outcome(*b, [&](std::string& err) {
                      return b->checkBoundaryAlignment(c.regions, HALO_LANGUAGE::ENGLISH, err);
                  }),
                  c.expected)
            << static_cast<int>(c.group) << " " << c.regions.codeFlashSecure;
    }
}

TEST(TzTypeBehavior, RefusalsSpeakTheCallersLanguage)
{
    // The behaviour object holds no language here; it comes with the call, so the same object can
    // answer callers in different languages.
    auto b = make(T::LYXW);
    std::string err;
    EXPECT_FALSE(b->checkBoundaryAlignment(region(20, 0, 0, 0, 0, 0), HALO_LANGUAGE::JAPANESE, err));
    EXPECT_EQ(err, text(32, HALO_LANGUAGE::JAPANESE));
}

TEST(TzTypeBehavior, BootBoundaryData)
{
    struct Case {
        T group;
        std::array<unsigned char, 10> written;  // 0xAA: left as the caller had it
    };
    const HALO_IDAU_REGION regions = region(0x0140, 0x0020, 0x0302, 0x0404, 0x0008, 0x0606);
    // Values go out high byte first. COMET sends the ends of the NSC regions instead of their
    // sizes: 0x0140 + 0x0020 = 0x0160 in the second field and 0x0404 + 0x0008 = 0x040C in the
    // last. The other groups that write put the code boundary in the second field and leave the
    // first alone, and LYX5X2 uses the last field for SiP flash.
    const Case cases[] = {
        {T::COMET, {0x01, 0x40, 0x01, 0x60, 0x03, 0x02, 0x04, 0x04, 0x04, 0x0C}},
        {T::LYX5, {0xAA, 0xAA, 0x01, 0x40, 0x03, 0x02, 0xAA, 0xAA, 0xAA, 0xAA}},
        {T::ORVM7_PZ, {0xAA, 0xAA, 0x01, 0x40, 0x03, 0x02, 0xAA, 0xAA, 0xAA, 0xAA}},
        {T::LYXW, {0xAA, 0xAA, 0x01, 0x40, 0x03, 0x02, 0xAA, 0xAA, 0xAA, 0xAA}},
        {T::LYX5X2, {0xAA, 0xAA, 0x01, 0x40, 0xAA, 0xAA, 0xAA, 0xAA, 0x06, 0x06}},
        {T::BRIO, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        auto b = make(c.group);
        std::array<unsigned char, 10> buffer;
        buffer.fill(0xAA);
        b->getDataBufferFromIdauRegions(buffer.data(), regions);
        EXPECT_EQ(buffer, c.written) << static_cast<int>(c.group);

        // Reading back sets exactly the boundaries the group keeps.
        HALO_IDAU_REGION read = region(0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE);
        b->getIdauRegionsFromDataBuffer(&read, c.written.data());
        HALO_IDAU_REGION expected = region(0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE);
        // The default branch also covers LYXW, which carries a data flash boundary in this buffer,
        // although it has none in the flash library's buffer and ignores it when comparing
        // regions.
        switch (c.group) {
        case T::COMET: expected = region(0x0140, 0x0020, 0x0302, 0x0404, 0x0008, 0xEE); break;
        case T::LYX5X2: expected.codeFlashSecure = 0x0140; expected.sipFlashSecure = 0x0606; break;
        case T::BRIO: break;
        default: expected.codeFlashSecure = 0x0140; expected.dataFlashSecure = 0x0302; break;
        }
        EXPECT_EQ(read, expected) << static_cast<int>(c.group);
    }
}

TEST(TzTypeBehavior, CometNscSizesAreDistancesOfTheEnds)
{
    // Both NSC ends lie below their secure ends here: 0x0020 after 0x0040 for code flash, and
    // 0x0008 after 0x0010 for SRAM.
    const unsigned char buffer[10] = {0x00, 0x40, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x00, 0x08};
    HALO_IDAU_REGION read;
    make(T::COMET)->getIdauRegionsFromDataBuffer(&read, buffer);
    // The size is end minus secure in unsigned 32-bit arithmetic, so 0x20 - 0x40 wraps to
    // 0xFFFFFFE0. The reader neither clamps the value nor reports an error, so its callers can
    // receive such sizes.
    EXPECT_EQ(read.codeFlashNsc, 0xFFFFFFE0u);
    EXPECT_EQ(read.sramNsc, 0xFFFFFFF8u);
}

TEST(TzTypeBehavior, FlashLibraryBoundaryData)
{
    struct Case {
        T group;
        std::array<unsigned char, 20> written;  // 0xAA: not written
        HALO_IDAU_REGION read;                  // 0xEE: not read
    };
    const HALO_IDAU_REGION regions = region(0x0140, 0x0020, 0x0302, 0x0404, 0x0008, 0x0606);
    const unsigned char A = 0xAA;
    // Here values go low byte first into 4-byte slots, of which only the first two bytes are
    // written, and the NSC fields hold sizes, not ends as in the boot buffer. The fourth slot is
    // secure SRAM for COMET but SiP flash for LYX5X2.
    const Case cases[] = {
        {T::COMET, {0x40, 0x01, A, A, 0x20, 0x00, A, A, 0x02, 0x03, A, A, 0x04, 0x04, A, A, 0x08, 0x00, A, A},
         region(0x0140, 0x0020, 0x0302, 0x0404, 0x0008, 0xEE)},
        {T::LYX5, {0x40, 0x01, A, A, A, A, A, A, 0x02, 0x03, A, A, A, A, A, A, A, A, A, A},
         region(0x0140, 0xAAAA, 0x0302, 0xAAAA, 0xAAAA, 0xEE)},
        {T::ORVM7_PZ, {0x40, 0x01, A, A, A, A, A, A, 0x02, 0x03, A, A, A, A, A, A, A, A, A, A},
         region(0x0140, 0xAAAA, 0x0302, 0xAAAA, 0xAAAA, 0xEE)},
        {T::LYXW, {0x40, 0x01, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A},
         region(0x0140, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xEE)},
        {T::LYX5X2, {0x40, 0x01, A, A, A, A, A, A, A, A, A, A, 0x06, 0x06, A, A, A, A, A, A},
         region(0x0140, 0xEE, 0xEE, 0xEE, 0xEE, 0x0606)},
        {T::BRIO, {A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A},
         region(0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xEE)},
    };
    for (const Case& c : cases) {
        auto b = make(c.group);
        std::array<unsigned char, 20> buffer;
        buffer.fill(A);
        b->prepareQvlIdauSendDataBuffer(regions, buffer.data());
        EXPECT_EQ(buffer, c.written) << static_cast<int>(c.group);
        HALO_IDAU_REGION read = region(0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE);
        // Reading does not mirror writing. LYX5, ORVM7_PZ, LYXW and BRIO read all five slots,
        // including those they never write, so leftovers in the buffer come back as sizes: 0xAAAA
        // here. Each value is taken from two bytes, or it would be 0xAAAAAAAA.
        b->getRegionSizeFromQvlBuffer(&read, c.written.data());
        EXPECT_EQ(read, c.read) << static_cast<int>(c.group);
    }
}

TEST(TzTypeBehavior, ComparesOnlyTheBoundariesTheGroupKeeps)
{
    // The fields in region order, and which of them each group compares.
    std::uint32_t HALO_IDAU_REGION::*const fields[] = {
        &HALO_IDAU_REGION::codeFlashSecure, &HALO_IDAU_REGION::codeFlashNsc, &HALO_IDAU_REGION::dataFlashSecure,
        &HALO_IDAU_REGION::sramSecure,      &HALO_IDAU_REGION::sramNsc,      &HALO_IDAU_REGION::sipFlashSecure};
    struct Case {
        T group;
        std::array<bool, 6> compared;
    };
    const Case cases[] = {
        {T::COMET, {true, true, true, true, true, false}},
        {T::LYX5, {true, false, true, false, false, false}},
        {T::ORVM7_PZ, {true, false, true, false, false, false}},
        {T::LYX5X2, {true, false, false, false, false, true}},
        {T::LYXW, {true, false, false, false, false, false}},
    };
    const HALO_IDAU_REGION base = region(32, 8, 4, 16, 8, 64);
    for (const Case& c : cases) {
        auto b = make(c.group);
        EXPECT_TRUE(b->areEqualIdauRegions(base, base));
        for (int i = 0; i < 6; ++i) {
            HALO_IDAU_REGION changed = base;
            // The smallest possible change to one field, so a difference seen by the comparison
            // can come from that field alone.
            changed.*fields[i] += 1;
            EXPECT_EQ(b->areEqualIdauRegions(base, changed), !c.compared[i]) << static_cast<int>(c.group) << " " << i;
        }
    }
    // BRIO keeps no boundaries and reports even a region compared with itself as different, so it
    // cannot share the loop above, which starts from equal regions.
    EXPECT_FALSE(make(T::BRIO)->areEqualIdauRegions(base, base));
}

TEST(TzTypeBehavior, FlashLibraryLifecycleCodes)
{
    struct Split {
        unsigned char qvl, dlm, pl;
    };
    // The flash library packs OEM and the protection level into one code, 16 plus the level code:
    // 19 splits into lifecycle code 4 and level code 3. Another code passes through as the
    // lifecycle code, and the level becomes 2, the code of PL2.
    const Split lyx[] = {{18, 4, 2}, {19, 4, 3}, {20, 4, 4}, {2, 2, 2}, {1, 1, 2}, {4, 4, 2}, {0xFF, 0xFF, 2}};
    for (T group : LYX5_FAMILY) {
        auto b = make(group);
        for (const Split& s : lyx) {
            unsigned char dlm = 0xEE, pl = 0xEE;
            b->convertQvlDlmToBootDlmPl(s.qvl, dlm, pl);
            EXPECT_EQ(dlm, s.dlm) << int(s.qvl);
            EXPECT_EQ(pl, s.pl) << int(s.qvl);
        }
        struct Join {
            unsigned char dlm, pl;
            std::uint32_t qvl;
        };
        // Joining adds the level only to lifecycle code 4 and only for level codes 2 to 4, so 4
        // with 3 gives 19 but 4 with 1 stays 4, and 2 with 3 stays 2. The trip is not symmetric: a
        // plain 4 splits into 4 and 2, which join to 18.
        for (const Join& j : {Join{4, 2, 18}, Join{4, 3, 19}, Join{4, 4, 20}, Join{4, 0xFF, 4}, Join{4, 1, 4},
                              Join{2, 3, 2}, Join{7, 4, 7}})
            EXPECT_EQ(b->getQvlDlmStateCode(j.dlm, j.pl), j.qvl) << int(j.dlm) << " " << int(j.pl);
    }

    unsigned char dlm = 0xEE, pl = 0xEE;
    auto comet = make(T::COMET);
    // COMET has no combined codes, so 19 is passed on unchanged as the lifecycle code and the
    // level variable is not written. A caller must give it a value beforehand.
    comet->convertQvlDlmToBootDlmPl(19, dlm, pl);
    EXPECT_EQ(dlm, 19);
    EXPECT_EQ(pl, 0xEE);
    EXPECT_EQ(comet->getQvlDlmStateCode(4, 3), 4u);

    // The COMET call has overwritten dlm, so its marker is set again; pl still holds its own, as
    // checked above.
    dlm = 0xEE;
    auto brio = make(T::BRIO);
    // BRIO writes neither output, so both variables keep what the caller had put there, while
    // joining still returns the lifecycle code.
    brio->convertQvlDlmToBootDlmPl(19, dlm, pl);
    EXPECT_EQ(dlm, 0xEE);
    EXPECT_EQ(pl, 0xEE);
    EXPECT_EQ(brio->getQvlDlmStateCode(4, 3), 4u);
}
