/*
 * Checks the rules TessaroTrustZone applies around device exchanges, and how it finds, loads and
 * releases its library. The rule tests drive a ScriptedTrustZone, whose settable codes decide what
 * a read answers and whose log lists the exchanges in order, so a row can prove both why an
 * operation was refused and how far it got first. The reason is checked by comparing err with the
 * text of the expected error code. The log accumulates over an object's life, so the tables that
 * compare logs build a new object for each row instead of using the fixture's zone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedTrustZone.h"
#include "TempDir.h"
#include "core/IPal.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

using Code = HALOAPI_ERROR_CODE;
using Log = std::vector<std::string>;

// Looks the text up through a separate handler with the language passed in, so the expected
// wording does not come from the object under test. It can tell two error codes apart only where
// their texts differ.
std::string text(Code code, HALO_LANGUAGE language = HALO_LANGUAGE::ENGLISH)
{
    return ErrorHandler().getErrorMessage(code, language);
}

// Spelled out instead of looked up with text(), so a change of the success wording fails here
// rather than agreeing with itself.
const std::string SUCCESS_TEXT = "Operation is successful.";

// GoogleTest builds a new fixture for each TEST_F, so zone and err carry nothing from one test to
// the next. Within one test they are shared, and the log or a scripted code set earlier is still
// there later.
class TrustZoneRules : public testing::Test {
protected:
    // Changes only the group and the lifecycle code of the one shared zone and returns that same
    // object. The log, the level codes and failingHook keep their values, so a test that calls
    // this twice must allow for what the first call left behind.
    ScriptedTrustZone& device(HALO_MCUTZ_TYPE type, std::uint8_t dlmCode)
    {
        zone.setTzType(type);
        zone.dlmCode = dlmCode;
        return zone;
    }
    ScriptedTrustZone zone;
    std::string err;
};

}  // namespace

TEST_F(TrustZoneRules, DeviceDlmCodesReadAsStateAndDebugLevel)
{
    struct Case {
        HALO_MCUTZ_TYPE type;
        std::uint8_t code;
        HALO_DLM_STATE state;
        HALO_DBG_LEVEL debug;
    };
    // Codes 0 and 1 both read as CM, and code 4 depends on the group: DPL with DBG0 on COMET, but
    // OEM with an unknown debug level on LYX5. That is why the rows carry a group at all.
    const Case cases[] = {
        {HALO_MCUTZ_TYPE::COMET, 0, HALO_DLM_STATE::CM, HALO_DBG_LEVEL::DBG2},
        {HALO_MCUTZ_TYPE::COMET, 1, HALO_DLM_STATE::CM, HALO_DBG_LEVEL::DBG2},
        {HALO_MCUTZ_TYPE::COMET, 2, HALO_DLM_STATE::SSD, HALO_DBG_LEVEL::DBG2},
        {HALO_MCUTZ_TYPE::COMET, 3, HALO_DLM_STATE::NSECSD, HALO_DBG_LEVEL::DBG1},
        {HALO_MCUTZ_TYPE::COMET, 4, HALO_DLM_STATE::DPL, HALO_DBG_LEVEL::DBG0},
        {HALO_MCUTZ_TYPE::LYX5, 4, HALO_DLM_STATE::OEM, HALO_DBG_LEVEL::UNKNOWN},
        {HALO_MCUTZ_TYPE::COMET, 5, HALO_DLM_STATE::LCK_DBG, HALO_DBG_LEVEL::DBG_OFF},
        {HALO_MCUTZ_TYPE::COMET, 6, HALO_DLM_STATE::LCK_BOOT, HALO_DBG_LEVEL::DBG_OFF},
        {HALO_MCUTZ_TYPE::COMET, 7, HALO_DLM_STATE::RMA_REQ, HALO_DBG_LEVEL::DBG0},
        {HALO_MCUTZ_TYPE::COMET, 8, HALO_DLM_STATE::RMA_ACK, HALO_DBG_LEVEL::DBG2},
    };
    for (const Case& c : cases) {
        HALO_DLM_STATE state{};
        HALO_DBG_LEVEL debug{};
        // ASSERT stops at the first failed read, since the state and level would then hold only
        // their initial values and the checks below would say nothing.
        ASSERT_TRUE(device(c.type, c.code).getCurrentDLM(state, debug, err)) << int(c.code);
        EXPECT_EQ(state, c.state) << int(c.code);
        EXPECT_EQ(debug, c.debug) << int(c.code);
        EXPECT_EQ(err, SUCCESS_TEXT);
    }
    // 9 is the first number after the known codes. It is also the number of the OEM state, so this
    // row would catch a state number being accepted where a device code is expected.
    for (std::uint8_t code : {9, 0x12, 0xFF}) {
        HALO_DLM_STATE state{};
        HALO_DBG_LEVEL debug{};
        EXPECT_FALSE(device(HALO_MCUTZ_TYPE::COMET, code).getCurrentDLM(state, debug, err));
        EXPECT_EQ(err, text(Code::DEVICE_DLM_UNMATCHED));
    }
}

TEST_F(TrustZoneRules, StateCodesAndLevelCodesGoBothWays)
{
    // Walks the state numbers from 0 to 10, one past the last state, so both UNKNOWN and a number
    // outside the enumeration must give the 0xFF code that means no code exists.
    for (std::uint32_t value = 0; value <= 10; ++value) {
        const auto state = HALO_DLM_STATE(value);
        const std::uint8_t code = TessaroTrustZone::getDlmCodeFromDlmState(state);
        if (state == HALO_DLM_STATE::UNKNOWN || value > 9) {
            EXPECT_EQ(code, 0xFF) << value;
            continue;
        }
        HALO_DLM_STATE back{};
        HALO_DBG_LEVEL debug{};
        // DPL and OEM share device code 4, so the code alone cannot be turned back into a state.
        // The group has to be set first: LYX5 makes 4 read as OEM, COMET makes it read as DPL.
        device(state == HALO_DLM_STATE::OEM ? HALO_MCUTZ_TYPE::LYX5 : HALO_MCUTZ_TYPE::COMET, code);
        ASSERT_TRUE(zone.getDlmInfoFromDlmCode(code, back, debug)) << value;
        EXPECT_EQ(back, state) << value;
    }
    // Level codes run against the level names: 2 is PL2, 3 is PL1 and 4 is PL0. Authentication
    // levels use the same three codes.
    const std::pair<std::uint8_t, HALO_PROT_LEVEL> levels[] = {
        {2, HALO_PROT_LEVEL::PL2}, {3, HALO_PROT_LEVEL::PL1}, {4, HALO_PROT_LEVEL::PL0}};
    for (auto [code, level] : levels) {
        HALO_PROT_LEVEL pl{};
        HALO_AUTH_LEVEL al{};
        ASSERT_TRUE(TessaroTrustZone::getProtLevelFromCode(code, pl));
        ASSERT_TRUE(TessaroTrustZone::getAuthLevelFromCode(code, al));
        EXPECT_EQ(pl, level);
        // Protection and authentication levels of the same rank share one number, which lets a
        // single table check both kinds of level.
        EXPECT_EQ(std::uint32_t(al), std::uint32_t(level));
        EXPECT_EQ(TessaroTrustZone::getProtectionLevelCode(level), code);
        EXPECT_EQ(TessaroTrustZone::getAuthenticationLevelCode(al), code);
    }
    // 1 and 5 are the direct neighbours of the valid range 2 to 4, so an off-by-one in either
    // bound shows up here.
    for (std::uint8_t code : {0, 1, 5, 0xFF}) {
        HALO_PROT_LEVEL pl{};
        HALO_AUTH_LEVEL al{};
        EXPECT_FALSE(TessaroTrustZone::getProtLevelFromCode(code, pl)) << int(code);
        EXPECT_FALSE(TessaroTrustZone::getAuthLevelFromCode(code, al)) << int(code);
    }
    EXPECT_EQ(TessaroTrustZone::getProtectionLevelCode(HALO_PROT_LEVEL(0)), 0xFF);
}

// The zone is never given a group here. The refusal must come before the first exchange, which the
// empty log at the end proves for all three operations together.
TEST_F(TrustZoneRules, NothingIsAskedOfADeviceWhoseGroupIsUnknown)
{
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debug{};
    EXPECT_FALSE(zone.getCurrentDLM(state, debug, err));
    EXPECT_EQ(err, text(Code::TZ_TYPE_NOT_SUPPORTED));
    EXPECT_FALSE(zone.setDLMState(HALO_DLM_STATE::SSD, err));
    EXPECT_FALSE(zone.initializeDevice(err));
    EXPECT_TRUE(zone.log.empty());
}

// The log shows where each refusal happens. A group that does not offer the change is refused with
// an empty log; otherwise the current state is read first, then the rules common to the groups
// apply, then the group's own rule about the step.
TEST_F(TrustZoneRules, LifecycleChangesFollowTheBaseRulesBeforeTheGroupRules)
{
    struct Case {
        HALO_MCUTZ_TYPE type;
        std::uint8_t currentCode;
        HALO_DLM_STATE target;
        Code expected;
        Log log;
    };
    // The numbers in a "setdlm" entry are state numbers, not device codes: moving LYX5 from CM to
    // OEM logs 1>9, although OEM is device code 4. A refused row must not contain a "setdlm"
    // entry.
    const Case cases[] = {
        {HALO_MCUTZ_TYPE::COMET, 1, HALO_DLM_STATE::SSD, Code::SUCCESS, {"dlm", "setdlm 1>2"}},
        {HALO_MCUTZ_TYPE::LYX5, 1, HALO_DLM_STATE::OEM, Code::SUCCESS, {"dlm", "setdlm 1>9"}},
        {HALO_MCUTZ_TYPE::COMET, 2, HALO_DLM_STATE::SSD, Code::DLM_ALREADY_IN_TARGET, {"dlm"}},
        {HALO_MCUTZ_TYPE::COMET, 1, HALO_DLM_STATE::CM, Code::DLM_TARGET_NOT_SUPPORTED, {"dlm"}},
        {HALO_MCUTZ_TYPE::LYX5, 1, HALO_DLM_STATE::SSD, Code::DLM_TARGET_NOT_SUPPORTED, {"dlm"}},
        // Locked and returned devices are refused before the group is asked.
        {HALO_MCUTZ_TYPE::COMET, 6, HALO_DLM_STATE::SSD, Code::DLM_TRANSITION_NOT_ALLOWED, {"dlm"}},
        {HALO_MCUTZ_TYPE::COMET, 7, HALO_DLM_STATE::DPL, Code::DLM_TRANSITION_NOT_ALLOWED, {"dlm"}},
        {HALO_MCUTZ_TYPE::COMET, 8, HALO_DLM_STATE::NSECSD, Code::DLM_TRANSITION_NOT_ALLOWED, {"dlm"}},
        {HALO_MCUTZ_TYPE::COMET, 1, HALO_DLM_STATE::NSECSD, Code::NSECSD_ONLY_FROM_SSD, {"dlm"}},
        {HALO_MCUTZ_TYPE::LYX5, 2, HALO_DLM_STATE::OEM, Code::OEM_ONLY_FROM_CM, {"dlm"}},
        {HALO_MCUTZ_TYPE::LYXW, 1, HALO_DLM_STATE::OEM, Code::DLM_PL_TRANSITION_NOT_ALLOWED, {}},
        {HALO_MCUTZ_TYPE::BRIO, 1, HALO_DLM_STATE::SSD, Code::DLM_FEATURE_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        ScriptedTrustZone fresh;
        fresh.setTzType(c.type);
        fresh.dlmCode = c.currentCode;
        EXPECT_EQ(fresh.setDLMState(c.target, err), c.expected == Code::SUCCESS) << int(c.target);
        EXPECT_EQ(err, text(c.expected)) << int(c.currentCode) << ">" << int(c.target);
        EXPECT_EQ(fresh.log, c.log) << int(c.currentCode) << ">" << int(c.target);
    }
}

// The checks form a chain, and the log shows the link that broke. The state must be OEM before the
// levels are read, an unreadable protection level stops before the authentication level is read,
// and the target is judged only after both levels are known.
TEST_F(TrustZoneRules, ProtectionLevelChangesAreCheckedInOrder)
{
    struct Case {
        std::uint8_t dlmCode;
        std::uint8_t plCode;
        HALO_PROT_LEVEL target;
        Code expected;
        Log log;
    };
    // plCode is a device code, while "setpl" logs level numbers. In the first row code 2 is PL2,
    // whose number is 3, and the target PL1 has number 2, hence 3>2. Levels go down one step at a
    // time, so PL2 to PL0 is refused as PL0_ONLY_FROM_PL1.
    const Case cases[] = {
        {4, 2, HALO_PROT_LEVEL::PL1, Code::SUCCESS, {"dlm", "pl", "al", "setpl 3>2"}},
        {4, 3, HALO_PROT_LEVEL::PL0, Code::SUCCESS, {"dlm", "pl", "al", "setpl 2>1"}},
        {4, 3, HALO_PROT_LEVEL::PL2, Code::PL_TARGET_NOT_SUPPORTED, {"dlm", "pl", "al"}},
        {4, 3, HALO_PROT_LEVEL::PL1, Code::PL_ALREADY_IN_TARGET, {"dlm", "pl", "al"}},
        {4, 4, HALO_PROT_LEVEL::PL1, Code::PL1_ONLY_FROM_PL2, {"dlm", "pl", "al"}},
        {4, 2, HALO_PROT_LEVEL::PL0, Code::PL0_ONLY_FROM_PL1, {"dlm", "pl", "al"}},
        {1, 2, HALO_PROT_LEVEL::PL1, Code::PL_ONLY_IN_OEM, {"dlm"}},
        {4, 7, HALO_PROT_LEVEL::PL1, Code::DEVICE_PL_UNMATCHED, {"dlm", "pl"}},
    };
    for (const Case& c : cases) {
        ScriptedTrustZone fresh;
        fresh.setTzType(HALO_MCUTZ_TYPE::LYX5);
        fresh.dlmCode = c.dlmCode;
        fresh.plCode = c.plCode;
        EXPECT_EQ(fresh.setProtLevel(c.target, err), c.expected == Code::SUCCESS);
        EXPECT_EQ(err, text(c.expected)) << int(c.plCode) << ">" << int(c.target);
        EXPECT_EQ(fresh.log, c.log) << int(c.plCode) << ">" << int(c.target);
    }
    // COMET has no protection levels, so the request ends before any exchange. The fixture's zone
    // can prove this because the rows above worked on their own objects.
    EXPECT_FALSE(device(HALO_MCUTZ_TYPE::COMET, 4).setProtLevel(HALO_PROT_LEVEL::PL1, err));
    EXPECT_EQ(err, text(Code::TZ_TYPE_NOT_SUPPORTED));
    EXPECT_TRUE(zone.log.empty());
}

TEST_F(TrustZoneRules, LevelsThatNameNoLevelAreDeviceErrors)
{
    device(HALO_MCUTZ_TYPE::LYX5, 4);
    HALO_PROT_LEVEL pl{};
    HALO_AUTH_LEVEL al{};
    // 1 lies just below the valid level codes 2 to 4, so the device's answer itself is the error,
    // even though the protection level read beside it is valid.
    zone.alCode = 1;
    EXPECT_FALSE(zone.getCurrentProtAndAuthLevel(pl, al, err));
    EXPECT_EQ(err, text(Code::DEVICE_AL_UNMATCHED));
    // Only the authentication code changes. The result PL2 with AL0 shows that the two levels are
    // decoded separately and need not be of the same rank.
    zone.alCode = 4;
    ASSERT_TRUE(zone.getCurrentProtAndAuthLevel(pl, al, err));
    EXPECT_EQ(pl, HALO_PROT_LEVEL::PL2);
    EXPECT_EQ(al, HALO_AUTH_LEVEL::AL0);
}

TEST_F(TrustZoneRules, BoundariesNeedTheRightStateLevelAndAlignment)
{
    HALO_IDAU_REGION aligned;
    aligned.codeFlashSecure = 64;
    aligned.dataFlashSecure = 4;
    // Copied from the aligned region so that the two differ in one field: 64 is a multiple of 32
    // and 33 is not. The refusal can then have no other cause.
    HALO_IDAU_REGION misaligned = aligned;
    misaligned.codeFlashSecure = 33;
    struct Case {
        HALO_MCUTZ_TYPE type;
        std::uint8_t dlmCode;
        std::uint8_t alCode;
        HALO_IDAU_REGION region;
        Code expected;
        Log log;
    };
    // State, then authentication level, then alignment: the misaligned row has read all three
    // values but has no "setidau" entry, so bad boundaries are never sent. BRIO has no boundaries
    // to set and is refused before the state is read.
    const Case cases[] = {
        {HALO_MCUTZ_TYPE::LYX5, 4, 2, aligned, Code::SUCCESS, {"dlm", "pl", "al", "setidau"}},
        {HALO_MCUTZ_TYPE::LYX5, 4, 3, aligned, Code::IDAU_ONLY_IN_AL2, {"dlm", "pl", "al"}},
        {HALO_MCUTZ_TYPE::LYX5, 4, 2, misaligned, Code::CODE_SECURE_NOT_32K_ALIGNED, {"dlm", "pl", "al"}},
        {HALO_MCUTZ_TYPE::LYX5, 1, 2, aligned, Code::IDAU_ONLY_IN_SSD_OR_OEM, {"dlm"}},
        {HALO_MCUTZ_TYPE::COMET, 1, 2, aligned, Code::IDAU_ONLY_IN_SSD_OR_OEM, {"dlm"}},
        {HALO_MCUTZ_TYPE::BRIO, 1, 2, aligned, Code::IDAU_FEATURE_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        ScriptedTrustZone fresh;
        fresh.setTzType(c.type);
        fresh.dlmCode = c.dlmCode;
        fresh.alCode = c.alCode;
        EXPECT_EQ(fresh.setIDAUBoundaries(c.region, err), c.expected == Code::SUCCESS);
        EXPECT_EQ(err, text(c.expected)) << int(c.type) << " " << int(c.dlmCode);
        EXPECT_EQ(fresh.log, c.log) << int(c.type) << " " << int(c.dlmCode);
    }
}

TEST_F(TrustZoneRules, InitialisationNeedsSupportAndAValidState)
{
    EXPECT_FALSE(device(HALO_MCUTZ_TYPE::BRIO, 1).initializeDevice(err));
    EXPECT_EQ(err, text(Code::INITIALIZE_NOT_SUPPORTED));
    EXPECT_FALSE(device(HALO_MCUTZ_TYPE::LYX5, 1).initializeDevice(err));
    EXPECT_EQ(err, text(Code::INVALID_STATE_FOR_INITIALIZE));
    // One entry proves two things: the BRIO call before added no exchange, and the LYX5 call in
    // state CM stopped right after reading the state.
    EXPECT_EQ(zone.log, Log{"dlm"});
    // device() keeps the log, so the entry checked above would otherwise lead the next comparison.
    zone.log.clear();
    EXPECT_TRUE(device(HALO_MCUTZ_TYPE::LYX5, 4).initializeDevice(err));
    // 9 is the state number of OEM, the state the device was already in. The outer parentheses are
    // needed because the macro would split its arguments at the comma inside the braces.
    EXPECT_EQ(zone.log, (Log{"dlm", "init 9"}));
    EXPECT_EQ(err, SUCCESS_TEXT);
}

// When an exchange fails, err already holds the reason given by the failing hook. The caller must
// pass it on instead of replacing it with a text of its own, both for the exchange that makes the
// change and for the state read that precedes it.
TEST_F(TrustZoneRules, AFailingExchangeKeepsItsOwnText)
{
    device(HALO_MCUTZ_TYPE::COMET, 1).failingHook = "setdlm";
    EXPECT_FALSE(zone.setDLMState(HALO_DLM_STATE::SSD, err));
    EXPECT_EQ(err, "outside failure");
    zone.failingHook = "dlm";
    EXPECT_FALSE(zone.initializeDevice(err));
    EXPECT_EQ(err, "outside failure");
}

// The result tells whether the question was answered, and present holds the answer. An unsupported
// command is the answer "absent" and a protection error the answer "present", so both count as
// success; another error leaves the question open and the call fails.
TEST_F(TrustZoneRules, SipFlashPresenceFollowsTheDeviceAnswer)
{
    struct Case {
        bool fails;
        Code failure;
        bool result;
        bool present;
    };
    // The last row fails with SUCCESS as its code. If the stale DEVICE_PROTECTION set below still
    // counted, that row would come out as true and present, just like the third one.
    const Case cases[] = {
        {false, Code::SUCCESS, true, true},
        {true, Code::DEVICE_UNSUPPORTED_COMMAND, true, false},
        {true, Code::DEVICE_PROTECTION, true, true},
        {true, Code::DEVICE_COMMAND_ACCEPTANCE, false, false},
        {true, Code::SUCCESS, false, false},
    };
    for (const Case& c : cases) {
        ScriptedTrustZone fresh;
        // A stale code from an earlier operation must not count.
        fresh.getErrorHandler().setLastErrorCode(Code::DEVICE_PROTECTION);
        fresh.failingHook = c.fails ? "sip" : "";
        fresh.failureCode = c.failure;
        // Starts as the opposite of the expected answer, so the check below passes only if the
        // call really writes the value, including on the failing rows.
        bool present = !c.present;
        EXPECT_EQ(fresh.checkSipFlashAvailability(present, err), c.result) << int(c.failure);
        EXPECT_EQ(present, c.present) << int(c.failure);
    }
}

TEST_F(TrustZoneRules, AuthenticationSucceedsOnlyWhenTheDeviceReachesTheTarget)
{
    // The same key is used for the succeeding and the failing attempt, so the different outcomes
    // come from the scripted levels and not from the key.
    const std::vector<std::uint8_t> key(16, 0x5A);
    device(HALO_MCUTZ_TYPE::LYX5, 4).alCode = 3;
    zone.alCodeAfterAuthentication = 2;
    EXPECT_TRUE(zone.authenticateDevice(HALO_AUTH_LEVEL::AL2, key, err));
    // The levels are read before and again after the exchange. The second reading decides: code 3
    // is AL1 at first, and code 2 afterwards is the requested AL2.
    EXPECT_EQ(zone.log, (Log{"pl", "al", "auth", "pl", "al"}));

    // alCodeAfterAuthentication is left unset here, so the level read back is not AL2. The call
    // must then fail instead of trusting that the exchange went through.
    ScriptedTrustZone stuck;
    stuck.setTzType(HALO_MCUTZ_TYPE::LYX5);
    stuck.alCode = 3;
    EXPECT_FALSE(stuck.authenticateDevice(HALO_AUTH_LEVEL::AL2, key, err));
    EXPECT_EQ(err, text(Code::DEVICE_AL_UNMATCHED));

    EXPECT_FALSE(device(HALO_MCUTZ_TYPE::COMET, 1).authenticateDevice(HALO_AUTH_LEVEL::AL2, key, err));
    EXPECT_EQ(err, text(Code::AL_AUTHENTICATION_NOT_SUPPORTED));
}

TEST_F(TrustZoneRules, MasterCpuBitIsWrittenOnlyWhenItDisagrees)
{
    // A group without this bit reports success and touches nothing, so a caller need not ask for
    // the group first.
    EXPECT_TRUE(device(HALO_MCUTZ_TYPE::LYX5, 1).setMasterCpuIdentificationBit(err));
    EXPECT_TRUE(zone.log.empty());

    struct Case {
        std::uint32_t core;
        std::uint8_t byte12;
        bool writes;
        std::uint8_t written12;
    };
    // Bit 0 of byte 12 must be 1 for core 0 and 0 for the other cores tried. Core 1 with 0xF1
    // writes 0xF0, keeping the upper bits; core 7 with 0x02 already has the bit clear, so nothing
    // is written and the last column is unused.
    const Case cases[] = {{0, 0x00, true, 0x01}, {0, 0xF1, false, 0}, {1, 0xF1, true, 0xF0}, {7, 0x02, false, 0}};
    // Both ends are inclusive, which makes 16 bytes, and the log prints the addresses in decimal.
    const std::string range = std::to_string(0x02C9F040) + "-" + std::to_string(0x02C9F04F);
    for (const Case& c : cases) {
        ScriptedTrustZone fresh;
        fresh.setTzType(HALO_MCUTZ_TYPE::LYX5X2);
        fresh.core.value = c.core;
        fresh.memory[12] = c.byte12;
        // A marker away from the changed byte. Since the whole block is written back, it shows
        // that the other bytes go out as they were read.
        fresh.memory[0] = 0xA5;
        ASSERT_TRUE(fresh.setMasterCpuIdentificationBit(err));
        Log expected{"core", "read " + range};
        if (c.writes) expected.push_back("write " + range);
        EXPECT_EQ(fresh.log, expected) << c.core << " " << int(c.byte12);
        if (!c.writes) continue;
        std::vector<std::uint8_t> image = fresh.memory;
        image[12] = c.written12;
        EXPECT_EQ(fresh.written, image);
    }
}

TEST_F(TrustZoneRules, ErrorTextsFollowTheObjectsLanguage)
{
    ScriptedTrustZone japanese("", HALO_LANGUAGE::JAPANESE);
    japanese.setTzType(HALO_MCUTZ_TYPE::COMET);
    japanese.dlmCode = 2;
    EXPECT_FALSE(japanese.setDLMState(HALO_DLM_STATE::SSD, err));
    EXPECT_EQ(err, text(Code::DLM_ALREADY_IN_TARGET, HALO_LANGUAGE::JAPANESE));
    // Guards the check above, which would prove nothing if both languages had the same text for
    // this code.
    EXPECT_NE(err, text(Code::DLM_ALREADY_IN_TARGET));
}

TEST(TrustZoneLibrary, LoadsByAbsolutePathAndUnloads)
{
    ScriptedTrustZone zone(TINY_LIBRARY_PATH, HALO_LANGUAGE::ENGLISH);
    std::string err;
    // Unloading without a loaded library counts as success, so cleanup code can call terminate()
    // without tracking whether initialize() worked.
    EXPECT_TRUE(zone.terminate(err)) << "nothing loaded yet";
    ASSERT_TRUE(zone.initialize(err));
    EXPECT_EQ(err, SUCCESS_TEXT);
    EXPECT_NE(zone.getDllHandle(), nullptr);
    EXPECT_EQ(zone.bindings, 1);
    EXPECT_TRUE(zone.terminate(err));
    EXPECT_EQ(zone.getDllHandle(), nullptr);
}

TEST(TrustZoneLibrary, MissingLibrariesAreNotLoaded)
{
    // An empty name would give the loader the program itself.
    for (const std::string path : {"", "/nonexistent/libQVL.so", "./nonexistent/libQVL.so", "libnonexistent.so"}) {
        ScriptedTrustZone zone(path, HALO_LANGUAGE::ENGLISH);
        std::string err;
        // The output is captured only to keep expected loader messages out of the test log. It has
        // to be fetched on each pass, because GoogleTest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zone.initialize(err)) << path;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, text(Code::DLL_LOAD_FAILED));
        EXPECT_EQ(zone.bindings, 0);
    }
}

// A path is the loader's to resolve: relative to the working directory when
// it names a directory, by the loader's search (which finds a library
// already loaded under that name) when it is a bare name.
TEST(TrustZoneLibrary, RelativePathsAndBareNamesAreLoadedAsTheLoaderFindsThem)
{
    const std::filesystem::path library = TINY_LIBRARY_PATH;
    // Holds the library open for the whole loop, because the bare name in the last row is found
    // only while a library of that name is already loaded.
    void* held = IPal::get()->LoadLib(TINY_LIBRARY_PATH);
    // Two levels up from the file. For /a/b/libx.so the working directory becomes /a, and the
    // paths tried are b/libx.so, ./b/libx.so and libx.so.
    WorkingDirectory within(library.parent_path().parent_path());
    for (const std::filesystem::path& path : {library.parent_path().filename() / library.filename(),
                                             std::filesystem::path(".") / library.parent_path().filename() /
                                                 library.filename(),
                                             library.filename()}) {
        ScriptedTrustZone zone(path.string(), HALO_LANGUAGE::ENGLISH);
        std::string err;
        EXPECT_TRUE(zone.initialize(err)) << path;
        EXPECT_EQ(zone.bindings, 1) << path;
        EXPECT_TRUE(zone.terminate(err)) << path;
    }
    IPal::get()->FreeLib(held);
}

TEST(TrustZoneLibrary, DefaultsOfANewObject)
{
    ScriptedTrustZone zone;
    EXPECT_EQ(zone.getBaseDirectory(), IPal::get()->CurrentExecutableDirectory());
    EXPECT_EQ(zone.getComResetSignalControl(), HALO_COM_RESET_SIGNAL::AUTOMATIC);
    EXPECT_EQ(zone.getComRtsSetting(), HALO_COM_RESET_RTS_DTR::YES);
    EXPECT_EQ(zone.getComDtrSetting(), HALO_COM_RESET_RTS_DTR::INVERT);
    EXPECT_FALSE(zone.isJsonSupportFileSelected());
    zone.setBaseDirectory("/opt/tool");
    // The setter adds the missing trailing slash, so a file name can be appended directly to the
    // base directory.
    EXPECT_EQ(zone.getBaseDirectory(), "/opt/tool/");
    std::string err;
    EXPECT_FALSE(zone.disconnectJtagBootFirmwareComms(err));
    EXPECT_EQ(err, text(Code::ACTION_UNSUPPORTED));
}

TEST(TrustZoneLibrary, RuntimeDependencyFileGivesTheLinuxLibrary)
{
    TempDir dir;
    // Versions must be compared number by number: 1.10.0 is newer than 1.2.0, although as plain
    // text it would sort first. In the raw string, the doubled backslash is JSON's escape for a
    // single one.
    dir.write("qvl.brsa_runtime_dependencies.1.2.0.json",
              R"({"name":"qvl","version":"1.2.0","platforms":{"linux":{"path":"lib\\qvl","file":"libQVL.so"}}})");
    dir.write("qvl.brsa_runtime_dependencies.1.10.0.json",
              R"({"name":"qvl","version":"1.10.0","platforms":{"linux":{"path":"new","file":"libQVL.so.2"}}})");
    ScriptedTrustZone zone;
    std::string directory;
    std::string file;
    ASSERT_TRUE(zone.getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName::QVL,
                                                          dir.path().string(), directory, file));
    // The parts are joined without a separator, so the returned directory has to end in a slash.
    EXPECT_EQ(directory + file, dir.path().string() + "/new/libQVL.so.2");
    EXPECT_EQ(file, "libQVL.so.2");
    EXPECT_EQ(zone.getDependencyVersion(), "1.10.0");
    // The directory holds files for QVL alone, so asking for another dependency must fail instead
    // of returning the newest file found.
    EXPECT_FALSE(zone.getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName::JLINK,
                                                           dir.path().string(), directory, file));
}

TEST(TrustZoneLibrary, BoundaryComparisonFollowsTheGroup)
{
    HALO_IDAU_REGION a;
    a.codeFlashSecure = 32;
    a.sramSecure = 8;
    HALO_IDAU_REGION b = a;
    b.sramSecure = 16;
    // Only the secure SRAM size differs, 8 against 16. LYX5 and ORVM7_PZ do not keep that boundary
    // and see equal regions, while COMET keeps it and sees a difference.
    EXPECT_TRUE(areEqualIDAURegions(a, b, HALO_MCUTZ_TYPE::LYX5));
    EXPECT_TRUE(areEqualIDAURegions(a, b, HALO_MCUTZ_TYPE::ORVM7_PZ));
    EXPECT_FALSE(areEqualIDAURegions(a, b, HALO_MCUTZ_TYPE::COMET));
    // A number that names no group must still compare equal regions as equal.
    EXPECT_TRUE(areEqualIDAURegions(a, a, HALO_MCUTZ_TYPE(9)));
}
