/*
 * Checks the decisions taken between a parsed command line and the work on a device, without a
 * device. Each test turns words into an accepted CommandProcessor and hands it to one planning or
 * building function, or feeds plain values to a function that needs no command line. The results
 * are plain records compared field by field. Because the processor has to accept the words first,
 * every command line here carries the companion options its actions demand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/BrsaMain.h"

namespace {

using namespace TessaroElectronics::HALOConsole;
namespace TessaroTrustZoneDebug = TessaroElectronics::TessaroTrustZoneDebug;

// An accepted command line.
std::unique_ptr<CommandProcessor> accepted(const std::vector<std::string>& words)
{
    // Laid out like the arguments of main: the program name first, a null pointer last, and a
    // count that leaves the null out. The pointers lead into words and are valid only until this
    // function returns, while the processor is used afterwards.
    std::vector<const char*> argv{"brsa"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    auto processor = std::make_unique<CommandProcessor>(static_cast<int>(argv.size()) - 1, argv.data());
    std::string message;
    // A refused line is reported with its message but does not stop the test, since a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(processor->createFinalCommandArgumentMap(message)) << message;
    return processor;
}

TEST(BrsaMainPlan, ActionsRunOnlyAfterAConnectionAndNeverBesideTheInitialisation)
{
    // Names four actions together with what each needs to be accepted: a lifecycle target, a
    // protection target and one boundary. Status needs nothing more.
    const auto all = accepted({"-action", "status,dlm,pl,boundary", "-emutype", "veska", "-dlmtargetstate", "oem",
                               "-pltarget", "pl1", "-idaucfs", "64"});
    const auto some = accepted({"-action", "status,pl", "-emutype", "veska", "-pltarget", "pl0"});
    // The rows only borrow the processors, so both owners above have to live as long as the table.
    const struct {
        const CommandProcessor* processor;
        bool initialize;
        bool connected;
        ACTION_PLAN plan;
    } rows[] = {
        {all.get(), false, true, {false, true, true, true, true}},
        {some.get(), false, true, {false, false, false, true, true}},
        {all.get(), true, true, {true, false, false, false, false}},
        {all.get(), true, false, {}},
        {all.get(), false, false, {}},
    };
    // The third row shows the precedence: all four actions are on the command line, yet with
    // initialize set only the initialisation is planned. Without a connection even that is
    // dropped, as the fourth row shows.
    for (const auto& row : rows) {
        const ACTION_PLAN plan = planActions(*row.processor, row.initialize, row.connected);
        EXPECT_EQ(plan.initialization, row.plan.initialization);
        EXPECT_EQ(plan.boundary, row.plan.boundary);
        EXPECT_EQ(plan.dlm, row.plan.dlm);
        EXPECT_EQ(plan.pl, row.plan.pl);
        EXPECT_EQ(plan.status, row.plan.status);
    }
}

TEST(BrsaMainPlan, SerialPortResetPresetsDefaultToRtsYesAndDtrInvert)
{
    const std::vector<std::string> base{"-action", "status", "-emuname", "/dev/ttyS0"};
    // Puts the common words in front of the extra ones, so a row states only what differs.
    const auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return accepted(extra);
    };
    const struct {
        std::unique_ptr<CommandProcessor> processor;
        HALOCS_EMULATOR_TYPE emulator;
        COM_RESET_PRESET preset;
    } rows[] = {
        {with({"-emutype", "comport", "-comresetsignal", "direct"}), HALOCS_EMU_COMPORT,
         {true, HALOCS_RESET_DIRECT, HALOCS_RTS_DTR_YES, HALOCS_RTS_DTR_INVERT}},
        {with({"-emutype", "comport", "-comresetsignal", "flipflop", "-usedtr", "no"}), HALOCS_EMU_COMPORT,
         {true, HALOCS_RESET_FLIPFLOP, HALOCS_RTS_DTR_YES, HALOCS_RTS_DTR_NO}},
        {with({"-emutype", "comport", "-comresetsignal", "direct", "-userts", "invert", "-usedtr", "yes"}),
         HALOCS_EMU_COMPORT, {true, HALOCS_RESET_DIRECT, HALOCS_RTS_DTR_INVERT, HALOCS_RTS_DTR_YES}},
        {with({"-emutype", "comport"}), HALOCS_EMU_COMPORT, {}},
        {with({"-emutype", "veska", "-comresetsignal", "direct"}), HALOCS_EMU_VESKA, {}},
    };
    // The rows show that -comresetsignal together with the comport type is what triggers a preset.
    // An RTS or DTR option that is left out takes its default on its own: with "-usedtr no" alone,
    // RTS is still yes.
    for (const auto& row : rows) {
        const COM_RESET_PRESET preset = planComPortPreset(*row.processor, row.emulator);
        EXPECT_EQ(preset.apply, row.preset.apply);
        // When no preset is to be applied its other fields carry no meaning and are not compared.
        if (!preset.apply) continue;
        EXPECT_EQ(preset.resetSignal, row.preset.resetSignal);
        EXPECT_EQ(preset.rts, row.preset.rts);
        EXPECT_EQ(preset.dtr, row.preset.dtr);
    }
}

TEST(BrsaMainPlan, CommandLineBecomesTheConnectionRecord)
{
    const auto processor = accepted({"-action", "status", "-emutype", "jlink", "-devicefamily", "orv", "-emuname",
                                     "AbC", "-bootinterface", "swd", "-emuconn", "nickname", "-connbaudrate", "4000",
                                     "-language", "japanese"});
    // Options with a fixed set of words arrive as enumeration values, while emulator type, name,
    // baud rate and voltage stay text. An absent voltage is an empty text, not a zero.
    const CONNECTION_PARAMS params = buildConnectionParams(*processor);
    EXPECT_EQ(params.deviceFamily, HALOCS_DEVFAM_ORV);
    EXPECT_EQ(params.emulatorType, "jlink");
    EXPECT_EQ(params.emulatorName, "AbC");
    EXPECT_EQ(params.bootInterface, HALOCS_BOOTIF_SWD);
    EXPECT_EQ(params.connectionMethod, HALOCS_CONN_NICKNAME);
    EXPECT_EQ(params.baudRate, "4000");
    EXPECT_EQ(params.supplyVoltage, "");
    EXPECT_EQ(params.language, HALOCS_LANG_JAPANESE);

    // Family and boot interface fall back to a usable value when their options are absent.
    const CONNECTION_PARAMS defaults = buildConnectionParams(*accepted({"-action", "status", "-emutype", "veska"}));
    EXPECT_EQ(defaults.deviceFamily, HALOCS_DEVFAM_LYX);
    EXPECT_EQ(defaults.bootInterface, HALOCS_BOOTIF_SCI);
    // An absent -emuconn is looked up as an empty text, which names no method.
    EXPECT_EQ(defaults.connectionMethod, HALOCS_CONN_NONE);

    const BOUNDARY_PARAMS boundaries =
        buildBoundaryParams(*accepted({"-action", "boundary", "-emutype", "veska", "-idaudfs", "0x20"}));
    // Presence is kept apart from the value, so a boundary that was not given differs from one
    // given as "0". The value is still the text as typed, with its hexadecimal prefix.
    EXPECT_TRUE(boundaries.dataFlashSecure.isPresent);
    EXPECT_EQ(boundaries.dataFlashSecure.value, "0x20");
    EXPECT_FALSE(boundaries.codeFlashSecure.isPresent);
}

TEST(BrsaMainPlan, EmulatorTypePicksTheBehaviour)
{
    // Two types share the JLINK emulator and differ only in the library flag, so neither result
    // alone identifies the type. HALOCS_EMU_NONE gives the same pair as the plain jlink type.
    const struct {
        HALOCS_EMULATOR_TYPE type;
        TessaroTrustZoneDebug::HALO_EMULATOR emulator;
        bool qvl;
    } rows[] = {{HALOCS_EMU_VESKA, TessaroTrustZoneDebug::HALO_EMULATOR::VESKA, true},
                {HALOCS_EMU_VESKALITE, TessaroTrustZoneDebug::HALO_EMULATOR::VESKA_LITE, true},
                {HALOCS_EMU_JLINK, TessaroTrustZoneDebug::HALO_EMULATOR::JLINK, false},
                {HALOCS_EMU_JLINK_QVLLIB, TessaroTrustZoneDebug::HALO_EMULATOR::JLINK, true},
                {HALOCS_EMU_COMPORT, TessaroTrustZoneDebug::HALO_EMULATOR::COM_PORT, true},
                {HALOCS_EMU_OTHER, TessaroTrustZoneDebug::HALO_EMULATOR::THIRD_PARTY, false},
                {HALOCS_EMU_NONE, TessaroTrustZoneDebug::HALO_EMULATOR::JLINK, false}};
    for (const auto& row : rows) {
        const auto behavior = createEmulatorBehavior(row.type);
        EXPECT_EQ(behavior->getHaloEmuType(), row.emulator) << row.type;
        EXPECT_EQ(behavior->isUsingQvlLibrary(), row.qvl) << row.type;
    }
}

TEST(BrsaMainPlan, OnlyAFailedResultFailsTheRun)
{
    // A summary in which nothing was filled in counts as a success, and so does a mix of steps
    // that succeeded and steps that did not run.
    EXPECT_TRUE(isOverallSuccessful(SUMMARY_RESULT{}));
    EXPECT_TRUE(isOverallSuccessful(SUMMARY_RESULT{SUMMARY_SUCCESS, SUMMARY_NOT_RUN, SUMMARY_SUCCESS}));
    // Puts the single failure in each of the six positions in turn, with success everywhere else,
    // so a field left out of the overall verdict shows up by its index.
    for (int failed = 0; failed < 6; ++failed) {
        std::int32_t results[6] = {SUMMARY_SUCCESS, SUMMARY_SUCCESS, SUMMARY_SUCCESS,
                                   SUMMARY_SUCCESS, SUMMARY_SUCCESS, SUMMARY_SUCCESS};
        results[failed] = SUMMARY_FAILED;
        EXPECT_FALSE(isOverallSuccessful(
            SUMMARY_RESULT{results[0], results[1], results[2], results[3], results[4], results[5]}))
            << failed;
    }
}

}  // namespace
