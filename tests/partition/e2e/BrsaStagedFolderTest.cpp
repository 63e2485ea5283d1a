// brsa copied into a folder of the test's own, beside the libraries and
// runtime-dependency files a case needs, and run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BrsaProcess.h"
#include "core/VendorProbeList.h"
#include "partition/core/TempDir.h"

namespace {

namespace fs = std::filesystem;
using TessaroElectronics::TessaroTrustZoneDebug::VENDOR_PROBE_LIST_MAX_DEPTH;

constexpr auto RUN_LIMIT = std::chrono::seconds(30);
const std::string CONNECTION_FAILED_SUMMARY = "Connection\t\t: FAILED! \n";
const std::string DISCONNECTED = "Disconnecting...\nDISCONNECTED.\n";

std::string connectionLine(const std::string& outcome)
{
    return "\tEstablishing connection\t\t\t: " + outcome + "\n";
}

class StagedBrsa {
public:
    StagedBrsa() { fs::copy_file(fs::path(BRSA_STAGE_DIR) / "brsa", folder.path() / "brsa"); }

    // name, relative to the folder, links to target.
    void link(const std::string& name, const fs::path& target) const
    {
        fs::create_directories((folder.path() / name).parent_path());
        fs::create_symlink(target, folder.path() / name);
    }
    void write(const std::string& name, const std::string& content) const { folder.write(name, content); }

    BrsaResult run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {})
    {
        return BrsaProcess(folder.path(), arguments, environment, output.path()).wait(RUN_LIMIT);
    }

private:
    TempDir folder;
    TempDir output;
};

// The probe's function table with only some of its UART entries: without
// all four there is no UART through the table, and the CDC functions serve,
// here a CDC rate call that the probe refuses.
TEST(BrsaJLinkRun, FunctionTableWithoutAllUartEntriesTakesTheCdcPath)
{
    for (const char* table : {"52", "52,53,54", "53,54,55"}) {
        StagedBrsa brsa;
        brsa.link("libjlinkarm.so", JLINK_FAKE_PATH);
        const BrsaResult result =
            brsa.run({"-action", "status", "-emutype", "jlink"},
                     {{"FAKE_JLINK_SCRIPT", std::string("probe 12345; table ") + table +
                                                "; result JLINKARM_CDC_SetBaudrate=-1"}});
        EXPECT_EQ(result.status, 255) << table << "\n" << result.out;
        EXPECT_NE(result.out.find(connectionLine(
                      "FAILED! The connected device does not support UART transmissions with this emulator.")),
                  std::string::npos)
            << table << "\n" << result.out;
        EXPECT_NE(result.out.find(DISCONNECTED), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(CONNECTION_FAILED_SUMMARY), std::string::npos) << result.out;
    }
}

// A serial line that never goes quiet ends the run within seconds (its
// drain waits out its limit in real time), and a probe lost over its CDC
// functions during the device-type query is reported as the serial
// failure, not with the text the connection's step before it left ("This
// device is supported."). The CDC cases' device answers the synchronisation
// zeros and the boot-code request.
TEST(BrsaJLinkRun, SerialFaultsEndTheRunWithTheirOwnFailureLine)
{
    const std::string answering = "probe 12345; table 52; step 10 00; step 1 C6; ";
    const struct {
        const char* name;
        std::string script;
        std::string outcome;
    } cases[] = {
        {"device sending without end", "probe 12345; fault endless",
         "FAILED! SCI boot communication setting error has occurred."},
        {"CDC reads lost", answering + "after 3 JLINKARM_CDC_Read=-1",
         "FAILED! UART didn't read expected number of Bytes"},
        {"CDC writes lost", answering + "after 2 JLINKARM_CDC_Write=-1",
         "FAILED! UART didn't write expected number of Bytes"},
    };
    for (const auto& c : cases) {
        StagedBrsa brsa;
        brsa.link("libjlinkarm.so", JLINK_FAKE_PATH);
        const auto started = std::chrono::steady_clock::now();
        const BrsaResult result = brsa.run({"-action", "status", "-emutype", "jlink", "-bootinterface", "sci",
                                            "-devicefamily", "lyx"},
                                           {{"FAKE_JLINK_SCRIPT", c.script}});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
        EXPECT_EQ(result.status, 255) << c.name << "\n" << result.out;
        EXPECT_NE(result.out.find(connectionLine(c.outcome)), std::string::npos) << c.name << "\n" << result.out;
        EXPECT_NE(result.out.find(DISCONNECTED), std::string::npos) << c.name << "\n" << result.out;
    }
}

// A library that lacks a function is refused only when a run calls it.
TEST(BrsaJLinkRun, MissingFunctionIsRefusedOnlyWhereItIsCalled)
{
    struct Case {
        const char* library;
        std::vector<std::string> probe;
        std::string outcome;
    };
    // No device answers on the probe's UART, so the full library gets as far
    // as the serial boot setting.
    const std::string throughSelection = "FAILED! SCI boot communication setting error has occurred.";
    const Case cases[] = {
        {JLINK_FAKE_PATH, {"-emuname", "12345"}, throughSelection},
        {JLINK_WITHOUT_NICKNAME_PATH, {"-emuname", "12345"}, throughSelection},
        {JLINK_WITHOUT_NICKNAME_PATH, {"-emuconn", "nickname", "-emuname", "bench"},
         "FAILED! The DLL loading operation has failed."},
    };
    for (const Case& c : cases) {
        StagedBrsa brsa;
        brsa.link("libjlinkarm.so", c.library);
        std::vector<std::string> arguments{"-action", "status", "-emutype", "jlink"};
        arguments.insert(arguments.end(), c.probe.begin(), c.probe.end());
        const BrsaResult result = brsa.run(arguments, {{"FAKE_JLINK_SCRIPT", "probe 12345"}});
        EXPECT_EQ(result.status, 255) << result.out;
        EXPECT_NE(result.out.find("\tLoading library\t\t\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(connectionLine(c.outcome)), std::string::npos) << c.library << "\n" << result.out;
        EXPECT_NE(result.out.find(DISCONNECTED), std::string::npos) << result.out;
    }
}

// Which runtime-dependency file of the flash library a run takes: the
// version parts may carry letters after their digits, and a part's leading
// number decides before its text.
TEST(BrsaDependencyRun, VersionPartsWithLettersAreValidAndOrderedByTheirNumbers)
{
    struct Case {
        std::vector<std::string> versions;
        std::string chosen;
    };
    const Case cases[] = {
        {{"0.0.1a"}, "0.0.1a"},
        {{"1.0.7b"}, "1.0.7b"},
        {{"1.9.0", "1.10a.0"}, "1.10a.0"},
        {{"1.2.3-rc1", "1.2.3", "1.2.3-rc2"}, "1.2.3"},
    };
    for (const Case& c : cases) {
        StagedBrsa brsa;
        brsa.link("lib/libQVL.so", fs::path(BRSA_STAGE_DIR) / "lib" / "libQVL.so");
        for (const std::string& version : c.versions) {
            brsa.write("qvl.brsa_runtime_dependencies." + version + ".json",
                       R"({"name":"qvl","version":")" + version +
                           R"(","platforms":{"linux":{"path":"lib","file":"libQVL.so"}}})");
        }
        const BrsaResult result = brsa.run({"-action", "status", "-emutype", "veska"});
        EXPECT_EQ(result.status, 0) << c.chosen << "\n" << result.out;
        EXPECT_NE(result.out.find("\t\t- Version\t\t: " + c.chosen + "\n"), std::string::npos) << result.out;
    }
}

// Anything a local user may put where the lock's guard file lies, at the
// path every user once shared or at this user's own: the run neither hangs
// nor is refused, and takes the lock all the same.
TEST(BrsaLockRun, GuardPathTakenBySomethingElseCostsNothing)
{
    if (std::getenv("BRSA_PRIVATE_TMP") == nullptr) GTEST_SKIP() << "the system's temporary folder is not this run's own";
    const std::vector<std::string> paths{"/tmp/brsa_named_mutex.guard",
                                         "/tmp/brsa_named_mutex." + std::to_string(geteuid()) + ".guard"};
    TempDir elsewhere;
    const std::string target = elsewhere.write("someone_elses_file");
    const std::map<std::string, std::function<void(const std::string&)>> plants = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        {"link", [&](const std::string& path) { fs::create_symlink(target, path); }},
        {"dangling link", [&](const std::string& path) { fs::create_symlink(elsewhere.file("none"), path); }},
        {"folder", [](const std::string& path) { fs::create_directory(path); }},
    };
    for (const auto& [kind, plant] : plants) {
        for (const std::string& path : paths) plant(path);
        StagedBrsa brsa;
        brsa.link("lib/libQVL.so", fs::path(BRSA_STAGE_DIR) / "lib" / "libQVL.so");
        brsa.link("qvl.brsa_runtime_dependencies.0.0.1.json",
                  fs::path(BRSA_STAGE_DIR) / "qvl.brsa_runtime_dependencies.0.0.1.json");
        const BrsaResult result = brsa.run({"-action", "status", "-emutype", "veska"});
        EXPECT_EQ(result.status, 0) << kind << "\n" << result.out;
        EXPECT_NE(result.out.find("Status display\t\t: SUCCESSFUL! \n"), std::string::npos) << kind << result.out;
        for (const std::string& path : paths) fs::remove_all(path);
    }
}

// An empty file at the lock's name, which any local user can leave there:
// a run that holds its guard replaces it and goes on; with something else at
// the guard's path the run is refused, naming the file, which stays.
TEST(BrsaLockRun, EmptyLockFileIsReplacedOnlyUnderTheGuard)
{
    if (std::getenv("BRSA_PRIVATE_TMP") == nullptr || std::getenv("BRSA_PRIVATE_SHM") == nullptr)
        GTEST_SKIP() << "the system's temporary and shared-memory folders are not this run's own";
    const std::string lockFile = "/dev/shm/sem.brsa_named_mutex";
    const std::string guard = "/tmp/brsa_named_mutex." + std::to_string(geteuid()) + ".guard";
    for (const bool guardTaken : {false, true}) {
        SCOPED_TRACE(guardTaken ? "guard path taken" : "guard free");
        std::ofstream{lockFile};
        if (guardTaken) fs::create_directory(guard);
        StagedBrsa brsa;
        brsa.link("lib/libQVL.so", fs::path(BRSA_STAGE_DIR) / "lib" / "libQVL.so");
        brsa.link("qvl.brsa_runtime_dependencies.0.0.1.json",
                  fs::path(BRSA_STAGE_DIR) / "qvl.brsa_runtime_dependencies.0.0.1.json");
        const BrsaResult result = brsa.run({"-action", "status", "-emutype", "veska"});
        if (guardTaken) {
            EXPECT_EQ(result.status, 255) << result.out;
            EXPECT_EQ(result.out.rfind("ERROR: Failed to create or lock Brisa (BRSA) mutex: ", 0), 0u) << result.out;
            EXPECT_NE(result.out.find(lockFile), std::string::npos) << result.out;
            EXPECT_EQ(fs::file_size(lockFile), 0u);
        } else {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_NE(result.out.find("Status display\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
            EXPECT_FALSE(fs::exists(lockFile));
        }
        fs::remove_all(guard);
        fs::remove(lockFile);
    }
}

// A vendor-probe list nested deeper than is read counts as unreadable: the
// run shows no description of its own, fails to load the library and ends
// with 255, never with a signal from the XML reader running out of stack.
TEST(BrsaVendorProbeRun, ListNestedTooDeepIsUnreadable)
{
    const struct {
        std::size_t depth;
        bool read;
    } cases[] = {{VENDOR_PROBE_LIST_MAX_DEPTH, true}, {VENDOR_PROBE_LIST_MAX_DEPTH + 1, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        std::string levels;
        for (std::size_t level = 1; level < c.depth; ++level) levels += "<a>";
        for (std::size_t level = 1; level < c.depth; ++level) levels += "</a>";
        StagedBrsa brsa;
        brsa.write("dllinfo", "<vendors><vendorprobe><dllname>libdeep.so</dllname><description>Deep probe"
                              "</description></vendorprobe>" + levels + "</vendors>");
        const BrsaResult result = brsa.run({"-action", "status", "-emutype", "other"});
        EXPECT_EQ(result.status, 255) << result.out;
        const std::string shown = c.read ? "Deep probe" : "Third party emulator";
        EXPECT_NE(result.out.find("\t\t- Emulator type\t\t: " + shown + "\n"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("\tLoading library\t\t\t\t: FAILED! The DLL loading operation has failed.\n"),
                  std::string::npos)
            << result.out;
    }
}

}  // namespace
