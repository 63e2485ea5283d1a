// brsa run as a user runs it: from its staging folder, with the
// runtime-dependency file that leads it to the flash-programming library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrsaProcess.h"
#include "partition/core/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The second-instance test compares this with the whole of standard output, so a refused run may
// print nothing else there. The killed-run test only searches for it.
constexpr char ANOTHER_INSTANCE[] = "ERROR: Another instance of Brisa (BRSA) is already running.\n";

// Whether the lock's name is left in the system's shared-memory folder.
bool lockNameLeft()
{
    // The folder belongs to the whole system, so a lock held by a brsa outside these tests counts
    // too. Matching part of the file name accepts whatever is put before or after it.
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().find("brsa_named_mutex") != std::string::npos) return true;
    return false;
}

// Counts matches that do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The part must
// not be empty, because the search moves on by its length and would otherwise stay in place for
// ever.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// Each test gets a fresh fixture, and with it its own output folder, where the run's stdout and
// stderr files and the call log lie side by side.
class BrsaRun : public testing::Test {
protected:
    // Runs brsa to its end; the stand-in's calls are in calls() afterwards.
    BrsaResult run(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment = {})
    {
        // An entry the test has already given for this variable is kept, since emplace does not
        // overwrite. The map is taken by value, so the caller's own is not changed.
        environment.emplace("FAKE_QVL_LOG", log());
        // The process object lives until the end of this statement; wait has collected the child
        // by then, so the destructor has nothing to kill. This wait has no time limit. A second
        // run in the same test truncates the output files, but the earlier result holds its own
        // copy of the text.
        return BrsaProcess(BRSA_STAGE_DIR, arguments, environment, output.path()).wait();
    }

    std::string log() const { return output.file("calls"); }

    std::string calls() const
    {
        // A log that was never created reads as an empty string, so an empty result also means
        // that no call was recorded.
        std::ifstream file(log());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempDir output;
};

TEST_F(BrsaRun, StatusOfALyx5PrintsTheStatusBlockAndExitsZero)
{
    // The voltage is given in hundredths of a volt: 330 is shown as 3.30 but reaches the library
    // as 330.
    const BrsaResult result = run({"-action", "status", "-emutype", "veska", "-supplyvoltage", "330"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\t\t- Supply voltage (V)\t: 3.30\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\t\t- Version\t\t: 0.0.1\n"), std::string::npos) << result.out;
    // Matching the block as one string checks the order of its lines and that nothing is printed
    // between them.
    EXPECT_NE(result.out.find("Current status of the device\n"
                              "\tDLM state\t: Chip Manufacturing (CM)\n"
                              "\tProtection level (PL)\t\t: PL2\n"
                              "\tAuthentication level (AL)\t: AL2\n"
                              "\tSecure/NSC memory partition size\t: \n"
                              "\t-\tCode Flash Secure\t(kB)\t: 256\n"
                              "\t-\tData Flash Secure\t(kB)\t: 16\n"
                              "END of current status of the device.\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Connection\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Status display\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(calls().find("QVL_SetPowerSupply 330\n"), std::string::npos) << calls();
    EXPECT_FALSE(lockNameLeft());
}

TEST_F(BrsaRun, SupplyVoltageIsShownWithItsHundredths)
{
    // 305 splits into 3 and a remainder of 5, which must be padded to 05. A lost zero would show
    // 3.5, a mistake that 330 cannot reveal.
    const BrsaResult result = run({"-action", "status", "-emutype", "veska", "-supplyvoltage", "305"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("\t\t- Supply voltage (V)\t: 3.05\n"), std::string::npos) << result.out;
    EXPECT_NE(calls().find("QVL_SetPowerSupply 305\n"), std::string::npos) << calls();
}

TEST_F(BrsaRun, MissingArgumentPrintsItsErrorLineInTheLanguageOfTheLocale)
{
    const std::vector<std::string> arguments{"-action", "dlm", "-emutype", "veska"};
    // LC_ALL takes precedence over LANG and the other locale variables, so the language does not
    // depend on the machine running the test.
    const BrsaResult english = run(arguments, {{"LC_ALL", "en_US.UTF-8"}});
    // An exit status keeps only its low eight bits, so an exit code of -1 arrives as 255. The -1
    // in BrsaResult is different: it means there was no normal exit.
    EXPECT_EQ(english.status, 255);
    EXPECT_NE(english.out.find("*****Command arguments error occurred!*****\n"
                               "[Insufficient commands] Target DLM state not found."),
              std::string::npos)
        << english.out;
    const BrsaResult japanese = run(arguments, {{"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_EQ(japanese.status, 255);
    // Counting, rather than just finding, also catches the error line being printed twice.
    EXPECT_EQ(count(japanese.out, "「コマンド不足」"), 1u) << japanese.out;
    // Nothing reached the device, and the lock went with the run.
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(lockNameLeft());
}

TEST_F(BrsaRun, SecondInstanceIsRefusedWhileTheFirstRuns)
{
    // Two files order the runs without relying on timing: the test waits for "held" before it
    // starts the second run, and writes "release" only once that run has been checked.
    TempDir hold;
    BrsaProcess first(BRSA_STAGE_DIR, {"-action", "status", "-emutype", "veska"},
                      {{"FAKE_QVL_HOLD", hold.path().string()}, {"FAKE_QVL_LOG", log()}}, output.path());
    // If this gives up, the destructor of the first process kills and collects it, so no held run
    // outlives the test.
    ASSERT_TRUE(waitForFile(hold.path() / "held"));

    // A shared folder would let the second run truncate the first one's output files. Its own call
    // log also shows what this run alone did.
    TempDir secondOutput;
    const BrsaResult second =
        BrsaProcess(BRSA_STAGE_DIR, {"-action", "status", "-emutype", "jlink"},
                    {{"FAKE_QVL_LOG", secondOutput.file("calls")}}, secondOutput.path())
            .wait();
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.out, ANOTHER_INSTANCE);
    // No log file at all means the refusal came before any recorded library call.
    EXPECT_FALSE(fs::exists(secondOutput.file("calls")));

    // This has to come before the wait, which has no limit and would otherwise block on a run that
    // is still held.
    hold.write("release");
    const BrsaResult firstResult = first.wait();
    EXPECT_EQ(firstResult.status, 0) << firstResult.out;
    EXPECT_FALSE(lockNameLeft());
}

TEST_F(BrsaRun, LockOfAKilledRunDoesNotBlockTheNextRun)
{
    TempDir hold;
    {
        BrsaProcess crashed(BRSA_STAGE_DIR, {"-action", "status", "-emutype", "veska"},
                            {{"FAKE_QVL_HOLD", hold.path().string()}}, hold.path());
        ASSERT_TRUE(waitForFile(hold.path() / "held"));
        // SIGKILL cannot be caught, so the run gets no chance to clean up after itself.
        crashed.killHard();
        // A death by signal is not a normal exit, so the status stays -1. Waiting here also
        // collects the child before its lock is looked for.
        EXPECT_EQ(crashed.wait().status, -1);
    }
    // The dead run never released its lock.
    ASSERT_TRUE(lockNameLeft());

    const BrsaResult next = run({"-action", "status", "-emutype", "veska"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.find(ANOTHER_INSTANCE), std::string::npos);
    // The next run must also remove the name the dead run left behind, not merely get past it.
    EXPECT_FALSE(lockNameLeft());
}

TEST_F(BrsaRun, ActionsRunInTheirFixedOrderHoweverTheyAreListed)
{
    // An OEM device at PL2, where boundaries can be set; on this group the
    // lifecycle target NSECSD is the protection level PL1.
    const BrsaResult result = run({"-action", "status,pl,dlm,boundary", "-emutype", "veska", "-dlmtargetstate",
                                   "nsecsd", "-pltarget", "pl0", "-idaucfs", "64"},
                                  {{"FAKE_QVL_DEVICE", "option 112=12000000"}});
    EXPECT_EQ(result.status, 0) << result.out;
    // One marker for each action, in the order expected: boundary, dlm, pl, status. The command
    // line lists them as status, pl, dlm, boundary.
    const std::vector<std::string> order{"Programming secure/non-secure memory partitions",
                                         "\tTarget Protection Level (PL)\t: PL1\n",
                                         "\tTarget Protection Level (PL)\t: PL0\n", "Current status of the device"};
    std::size_t previous = 0;
    for (const std::string& step : order) {
        const std::size_t at = result.out.find(step);
        // This must stop the test, because npos is the largest value: it would pass the comparison
        // below and then make every later step fail.
        ASSERT_NE(at, std::string::npos) << step << "\n" << result.out;
        EXPECT_GT(at, previous) << step;
        previous = at;
    }
    // The data flash size the user did not give stays as the device has it.
    EXPECT_NE(result.out.find("\t-\tCode Flash Secure\t(kB)\t: 64\n\t-\tData Flash Secure\t(kB)\t: 16*\n"),
              std::string::npos)
        << result.out;
    // PL0 in the final block shows that the pl action took effect after dlm had set PL1, and that
    // status read the device last.
    EXPECT_NE(result.out.find("\tDLM state\t: Original Equipment Manufacturer (OEM)\n"
                              "\tProtection level (PL)\t\t: PL0\n"),
              std::string::npos)
        << result.out;
}

TEST_F(BrsaRun, InitialisationSkipsEveryOtherAction)
{
    const BrsaResult result = run({"-action", "status,initialize", "-emutype", "veska"});
    EXPECT_NE(result.out.find("Initializing device and rolling back Protection Level to PL2...\n"), std::string::npos)
        << result.out;
    // Neither the status block nor its summary line may appear, so the action was left out rather
    // than run and failed.
    EXPECT_EQ(result.out.find("Current status of the device"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Status display"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Device initialization\t: "), std::string::npos) << result.out;
    // The erase-all code goes to the library before it connects.
    const std::string log = calls();
    const auto armed = log.find("QVL_SetConnectInfo 1,16,");
    ASSERT_NE(armed, std::string::npos) << log;
    EXPECT_LT(armed, log.find("QVL_Connect "));
}

// A refused partition size fails its action; the run still disconnects,
// closes the library's session and prints its summary.
TEST_F(BrsaRun, RefusedPartitionSizeEndsTheRunThroughItsSummary)
{
    // The number has twenty digits and exceeds even 64 bits, whose largest value is
    // 18446744073709551615, so it cannot be caught by reading it into a wider integer and
    // comparing.
    const BrsaResult result =
        run({"-action", "boundary,status", "-emutype", "veska", "-idaucfs", "99999999999999999999"});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.out.find("FAILED! partition size does not fit 32 bits: 99999999999999999999\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Disconnecting...\nDISCONNECTED.\n"), std::string::npos) << result.out;
    // Status still runs after the failed boundary action and succeeds, yet the one failure is
    // enough to make the exit status 255.
    EXPECT_NE(result.out.find("Partition setting\t: FAILED! \nStatus display\t\t: SUCCESSFUL! \n"), std::string::npos)
        << result.out;
    EXPECT_NE(calls().find("QVL_Close "), std::string::npos) << calls();
    // The size is refused before any option is written, so the device keeps its old partition.
    EXPECT_EQ(calls().find("QVL_WriteDeviceOption"), std::string::npos) << calls();
}

TEST_F(BrsaRun, FailedConnectionRunsNoActionAndExits255)
{
    const BrsaResult result = run({"-action", "status,initialize", "-emutype", "veska"},
                                  {{"FAKE_QVL_DEVICE", "fail QVL_Connect=0xE5000001"}});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.out.find("\tEstablishing connection\t\t\t: FAILED! EN: QVL_Connect failed with 0xE5000001\n\n"
                              "Disconnecting...\nDISCONNECTED.\n"),
              std::string::npos)
        << result.out;
    // The end of the summary follows the connection line directly, so neither requested action is
    // listed, not even as failed.
    EXPECT_NE(result.out.find("Connection\t\t: FAILED! \n-------------END SUMMARY"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Initializing device"), std::string::npos);
}

}  // namespace
