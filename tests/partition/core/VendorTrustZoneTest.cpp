// The vendor-probe back end: the "dllinfo" list, and the boot packet
// protocol through the stand-in vendor library to the boot firmware model.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceRoundTrip.h"
#include "FakeClockPal.h"
#include "StaleAnswerLine.h"
#include "TempDir.h"
#include "core/ThirdPartyTessaroTrustZone.h"
#include "core/VendorProbeList.h"
#include "fakes/vendorprobe/FakeVendorProbeControl.h"
#include "sim/TrustZoneBootSim.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {
namespace {

using Lines = std::vector<std::string>;

// Takes the expected text from ErrorHandler itself, so a reworded message does not break these
// tests.
std::string coreText(HALOAPI_ERROR_CODE code)
{
    return ErrorHandler().getErrorMessage(code, HALO_LANGUAGE::ENGLISH);
}

TEST(VendorProbeList, EntriesByPositionAndIdentifier)
{
    // The first probe has spaces around its library name and backslashes in its path. They come
    // out as libacme.so and C:/probes/acme/, with a closing slash added. The second has no
    // pathname, which leaves that field empty.
    const std::string two = R"(<?xml version="1.0"?>
<!-- probes of this bench -->
<vendors>
  <vendorprobe id="ACME-1">
    <dllname> libacme.so </dllname>
    <pathname>C:\probes\acme</pathname>
    <description>ACME probe</description>
  </vendorprobe>
  <vendorprobe id="beta">
    <dllname>libbeta.so</dllname>
    <description>Beta probe</description>
  </vendorprobe>
</vendors>)";
    // An empty id takes the first probe under any top element, while a given id needs vendors at
    // the top. Only the list's identifier is put in lower case for the comparison: acme-1 finds
    // ACME-1, but ACME-1 finds nothing.
    struct Case {
        const char* name;
        std::string xml;
        std::string id;
        bool ok;
        VendorProbeEntry entry;
    } cases[] = {
        {"first of two", two, "", true, {"libacme.so", "C:/probes/acme/", "ACME probe"}},
        {"identifier in lower case matches capitals", two, "acme-1", true,
         {"libacme.so", "C:/probes/acme/", "ACME probe"}},
        {"identifier in capitals matches nothing", two, "ACME-1", false, {}},
        {"second by identifier", two, "beta", true, {"libbeta.so", "", "Beta probe"}},
        {"any top element without identifier",
         "<list><vendorprobe><dllname>a.so</dllname><description>d</description>"
         "<pathname>/opt/a/</pathname></vendorprobe></list>",
         "", true, {"a.so", "/opt/a/", "d"}},
        {"identifier needs vendors", "<list><vendorprobe id='a'><dllname>a.so</dllname>"
                                     "<description>d</description></vendorprobe></list>",
         "a", false, {}},
        {"no description", "<vendors><vendorprobe><dllname>a.so</dllname></vendorprobe></vendors>", "", false, {}},
        {"no probe", "<vendors/>", "", false, {}},
        {"not XML", "<vendors><vendorprobe>", "", false, {}},
        {"empty", "", "", false, {}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.xml);
        VendorProbeEntry entry;
        EXPECT_EQ(readVendorProbeEntry(in, c.id, entry), c.ok) << c.name;
        // After a refusal nothing is expected of the entry's fields.
        if (!c.ok) continue;
        EXPECT_EQ(entry.dllName, c.entry.dllName) << c.name;
        EXPECT_EQ(entry.pathName, c.entry.pathName) << c.name;
        EXPECT_EQ(entry.description, c.entry.description) << c.name;
    }
}

// Gives an empty string for times 0, which nestedList(1) relies on. The length is reserved first
// because some lists here take 100000 copies.
std::string repeat(const std::string& text, std::size_t times)
{
    std::string repeated;
    repeated.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// A sound first probe, then elements down to depth (the list's top element
// lying at 1), each level opened with open and closed with close, and inner
// at the deepest.
std::string nestedList(std::size_t depth, const std::string& open = "<a>", const std::string& close = "</a>",
                       const std::string& inner = "")
{
    // vendors is level 1, so depth - 1 levels are opened inside it: nestedList(3) writes two
    // opening marks. depth must be at least 1, or the unsigned subtraction wraps round. The
    // probe's own elements reach level 3 whatever the depth.
    return "<vendors><vendorprobe><dllname>a.so</dllname><description>d</description></vendorprobe>" +
           repeat(open, depth - 1) + inner + repeat(close, depth - 1) + "</vendors>";
}

// The XML reader descends the stack one level per element: a list that
// nests deeper than the bound is refused before it is read, however its
// levels are written, and markup that opens no element counts for nothing.
TEST(VendorProbeList, ListNestedDeeperThanTheBoundIsRefusedUnread)
{
    constexpr std::size_t bound = VENDOR_PROBE_LIST_MAX_DEPTH;
    // Twice the bound, so that counting these marks in any one of the places below would be enough
    // to refuse the list.
    const std::string many = repeat("<a>", 2 * bound);
    // inner can add a level of its own: with nestedList(bound) the element b lies at bound + 1,
    // and the list is refused although b is closed at once.
    struct Case {
        const char* name;
        std::string xml;
        bool ok;
    } cases[] = {
        {"at the bound", nestedList(bound), true},
        {"one past the bound", nestedList(bound + 1), false},
        {"far past the bound", nestedList(100000), false},
        {"far past the bound, never closed", "<vendors>" + repeat("<a>", 100000), false},
        {"one past the bound in an element closed at once", nestedList(bound, "<a>", "</a>", "<b/>"), false},
        {"past the bound, attribute values holding closing marks",
         nestedList(bound + 1, R"(<a v='/>' w="</a>">)", "</a >"), false},
        {"past the bound, texts holding quotes and '>'", nestedList(bound + 1, R"(<a>it's "1" > 0)"), false},
        {"past the bound behind a byte-order mark", "\xEF\xBB\xBF" + nestedList(bound + 1), false},
        {"comments, CDATA, instructions, a document type and attribute values open nothing",
         "<?xml version='1.0'?><!DOCTYPE vendors [<!ENTITY e '" + many + "'>]><vendors note='" + many + "'><!--" +
             many + "--><?note " + many + "?><![CDATA[" + many + "]]><vendorprobe><dllname>a.so</dllname>"
             "<description>d</description></vendorprobe></vendors>",
         true},
        {"nothing read past a zero byte", nestedList(1) + std::string(1, '\0') + many, true},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.xml);
        VendorProbeEntry entry;
        EXPECT_EQ(readVendorProbeEntry(in, "", entry), c.ok) << c.name;
        // The probe stands ahead of the nested elements, so an accepted list still has to give it.
        if (c.ok) {
            EXPECT_EQ(entry.dllName, "a.so") << c.name;
        }
    }
}

class VendorTrustZone : public ::testing::Test {
protected:
    // The library is opened in the initializer list because the body already looks up its
    // functions. bridge.toHost starts as null and has to be filled before the first answer of the
    // model can go back to the host side.
    VendorTrustZone() : library_(dlopen(VENDOR_FAKE_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        prepareLyx5(device);
        get<FakeVendor_Reset_t>("FakeVendor_Reset")();
        bridge.toHost = get<FakeVendor_SendToHost_t>("FakeVendor_SendToHost");
        get<FakeVendor_SetTarget_t>("FakeVendor_SetTarget")(&ModelBridge::forward, &bridge);
    }
    // tz is a member and is destroyed only after this body, so it is terminated here, before the
    // fixture gives up its handle. It is empty when a test never created it or has called
    // releaseLine.
    ~VendorTrustZone() override
    {
        if (tz) {
            std::string ignored;
            tz->terminate(ignored);
        }
        dlclose(library_);
    }

    template <class F>
    F* get(const char* name)
    {
        // F is a function type such as FakeVendor_Reset_t. Nothing checks that it fits the name,
        // so the two must be kept in step by hand.
        return reinterpret_cast<F*>(dlsym(library_, name));
    }
    Lines calls()
    {
        auto* read = get<FakeVendor_GetCalls_t>("FakeVendor_GetCalls");
        // The call without a buffer gives the length of the text, and one more byte is taken for
        // the terminating zero. Reading through c_str() below stops at that zero, so it does not
        // end up in a line.
        std::string text(read(nullptr, 0) + 1, '\0');
        read(text.data(), static_cast<std::uint32_t>(text.size()));
        Lines lines;
        std::istringstream in(text.c_str());
        for (std::string line; std::getline(in, line);) {
            // Packet writes are left out, so the expected lists hold the connection calls alone,
            // however many packets a test sends.
            if (line.rfind("writeDataBoot", 0) != 0) lines.push_back(line);
        }
        return lines;
    }
    // The list in the base directory names the stand-in.
    void list(const std::string& pathName)
    {
        // pathName is a whole pathname element, or empty for a list without one. The library is
        // named by its file name only, so its directory has to come from that element or from the
        // base directory.
        dir.write("dllinfo", "<vendors><vendorprobe id='bench'><dllname>" +
                                 std::filesystem::path(VENDOR_FAKE_PATH).filename().string() +
                                 "</dllname>" + pathName + "<description>Bench probe</description>"
                                 "</vendorprobe></vendors>");
    }
    void create()
    {
        // The object finds its list through the base directory, so the list is written before this
        // call. The new object is made before reset destroys the old one, which is why
        // connectOverLine terminates a connected one first.
        tz.reset(static_cast<ThirdPartyTessaroTrustZone*>(
            createThirdPartyTrustZoneObject("", HALO_LANGUAGE::ENGLISH, dir.path().string())));
    }
    bool connect(HALO_BOOT_MODE mode)
    {
        // The name and both numbers come back in the recorded call, as in "connectBootForLYX
        // probe-7 330 1000".
        return tz->connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::THIRD_PARTY, mode, "probe-7", 330, 1000,
                                   err);
    }
    // A fresh library and object over the line model to the device, connected.
    ITessaroTrustZone& connectOverLine(TrustZoneBootSim& fresh, StaleAnswerLine& line, HALO_BOOT_MODE mode)
    {
        if (tz) tz->terminate(err);
        // A library with nothing left over from the case before.
        get<FakeVendor_Reset_t>("FakeVendor_Reset")();
        // From here the library's traffic goes to the line instead of the bridge that the
        // constructor set.
        get<FakeVendor_SetTarget_t>("FakeVendor_SetTarget")(&StaleAnswerLine::receive, &line);
        get<FakeVendor_SetOnRead_t>("FakeVendor_SetOnRead")(&StaleAnswerLine::readingNow, &line);
        create();
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // reference does not allow.
        EXPECT_TRUE(tz->initialize(err)) << err;
        line.attach(fresh);
        EXPECT_TRUE(connect(mode)) << err;
        return *tz;
    }
    void releaseLine()
    {
        // The line is a local of the test and is gone before the fixture's destructor runs. The
        // object is therefore terminated and the library reset while the line still exists, or
        // that destructor would work on a library that points at a dead line.
        tz->terminate(err);
        tz.reset();
        get<FakeVendor_Reset_t>("FakeVendor_Reset")();
    }

    // Members are destroyed in reverse order, so the clock, the directory and the device all
    // outlive tz. device must stay ahead of bridge, which takes its address.
    FakeClockPal pal;
    TempDir dir;
    void* library_;
    TrustZoneBootSim device;
    ModelBridge bridge{&device, nullptr};
    std::unique_ptr<ThirdPartyTessaroTrustZone> tz;
    std::string err;
};

const std::string fakeDirectory = std::filesystem::path(VENDOR_FAKE_PATH).parent_path().string();

TEST_F(VendorTrustZone, SerialBootThroughTheVendorLibrary)
{
    // The list gives the directory with backslashes, yet the path asked for below has to equal the
    // one with forward slashes.
    std::string backslashed = fakeDirectory;
    for (char& c : backslashed) {
        if (c == '/') c = '\\';
    }
    list("<pathname>" + backslashed + "</pathname>");
    create();
    EXPECT_EQ(tz->getDependencyFilePath(), std::string(VENDOR_FAKE_PATH));
    EXPECT_EQ(tz->getThirdPartyEmulatorDescription(), "Bench probe");
    ASSERT_TRUE(tz->initialize(err)) << err;
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI)) << err;
    // A serial connection selects no interface: connecting is the first call recorded.
    EXPECT_EQ(calls(), (Lines{"connectBootForLYX probe-7 330 1000"}));
    exerciseDevice(*tz, device);
    ASSERT_TRUE(tz->disconnectBootMode(err)) << err;
    EXPECT_EQ(calls().back(), "disconnectBootForLYX");
}

TEST_F(VendorTrustZone, SwdBootSelectsTheInterfaceAndSettles)
{
    list("<pathname>" + fakeDirectory + "</pathname>");
    create();
    ASSERT_TRUE(tz->initialize(err)) << err;
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SWD)) << err;
    // The interface has to be selected before the connect. The pause of 200 is asked of the
    // platform layer, where pal records it.
    EXPECT_EQ(calls(), (Lines{"selectBootInterface 1", "connectBootForLYX probe-7 330 1000"}));
    EXPECT_EQ(pal.sleeps, (std::vector<std::uint32_t>{200}));
    exerciseDevice(*tz, device);
}

// A device that answers a command twice, or after the reply's time-out,
// in both boot modes: no later call takes that answer for its own.
TEST_F(VendorTrustZone, NoCallTakesTheAnswerOfAnotherCommand)
{
    list("<pathname>" + fakeDirectory + "</pathname>");
    // One line serves both modes, and connectOverLine attaches a fresh device to it for each
    // connection.
    StaleAnswerLine line{pal, bridge.toHost};
    for (const HALO_BOOT_MODE mode : {HALO_BOOT_MODE::SCI, HALO_BOOT_MODE::SWD}) {
        SCOPED_TRACE(static_cast<int>(mode));
        expectNoStaleAnswerTaken(
            [&](TrustZoneBootSim& fresh) -> ITessaroTrustZone& { return connectOverLine(fresh, line, mode); }, line);
    }
    releaseLine();
}

// A sync answer that came late for an earlier attempt is never read as the
// boot code.
TEST_F(VendorTrustZone, ALateSyncAnswerIsNoBootCode)
{
    list("<pathname>" + fakeDirectory + "</pathname>");
    StaleAnswerLine line{pal, bridge.toHost};
    expectOwnBootCodeAfterLateSync(
        [&](TrustZoneBootSim& fresh) -> ITessaroTrustZone& {
            return connectOverLine(fresh, line, HALO_BOOT_MODE::SCI);
        },
        line);
    releaseLine();
}

TEST_F(VendorTrustZone, ListWithoutPathOrWithoutListGivesTheBaseDirectory)
{
    list("");
    create();
    // Only the path is asked for, so the library need not lie in the base directory.
    EXPECT_EQ(tz->getDependencyFilePath(), dir.file(std::filesystem::path(VENDOR_FAKE_PATH).filename().string()));

    // A missing list does not stop the object from being created. The failure shows first in
    // initialize.
    std::filesystem::remove(dir.file("dllinfo"));
    create();
    EXPECT_EQ(tz->getThirdPartyEmulatorDescription(), "");
    EXPECT_FALSE(tz->initialize(err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::DLL_LOAD_FAILED));

    // A list that breaks off is handled like a missing one: no description, and no library to
    // load.
    dir.write("dllinfo", "<vendors><vendorprobe>");
    create();
    EXPECT_EQ(tz->getThirdPartyEmulatorDescription(), "");
    EXPECT_FALSE(tz->initialize(err));
}

// A relative directory in the list names the library relative to the
// working directory.
TEST_F(VendorTrustZone, RelativePathNameIsTakenFromTheWorkingDirectory)
{
    std::filesystem::create_directory(dir.path() / "probes");
    // The link leads to the file that the fixture has open, so the loader gives both the same copy
    // and calls() sees this connection.
    std::filesystem::create_symlink(VENDOR_FAKE_PATH,
                                    dir.path() / "probes" / std::filesystem::path(VENDOR_FAKE_PATH).filename());
    list("<pathname>probes</pathname>");
    create();
    EXPECT_EQ(tz->getDependencyFilePath(), "probes/" + std::filesystem::path(VENDOR_FAKE_PATH).filename().string());
    // The path above is still relative. It is resolved when initialize loads the library, so the
    // working directory has to be changed before that.
    WorkingDirectory within(dir.path());
    ASSERT_TRUE(tz->initialize(err)) << err;
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI)) << err;
    EXPECT_EQ(calls(), (Lines{"connectBootForLYX probe-7 330 1000"}));
}

TEST_F(VendorTrustZone, RuntimeDependencyFileNamesTheList)
{
    std::filesystem::create_directory(dir.path() / "lists");
    dir.write("lists/probes.xml", "<vendors><vendorprobe><dllname>libx.so</dllname><pathname>" + fakeDirectory +
                                      "</pathname><description>Listed elsewhere</description></vendorprobe></vendors>");
    dir.write("partner.brsa_runtime_dependencies.1.0.0.json",
              R"({"name":"partner","version":"1.0.0","platforms":{"linux":{"path":"lists","file":"probes.xml"}}})");
    list("");
    create();
    EXPECT_TRUE(tz->isJsonSupportFileSelected());
    EXPECT_EQ(tz->getThirdPartyEmulatorDescription(), "Listed elsewhere");
    // libx.so need not exist, since the object is never initialized here.
    EXPECT_EQ(tz->getDependencyFilePath(), fakeDirectory + "/libx.so");
}

TEST_F(VendorTrustZone, LibraryFailuresCarryItsTexts)
{
    list("<pathname>" + fakeDirectory + "</pathname>");
    create();
    ASSERT_TRUE(tz->initialize(err)) << err;
    // Sets the result and the error text of one kind of library call. A result is set back to 0
    // before that call is expected to succeed.
    auto* script = get<FakeVendor_SetResult_t>("FakeVendor_SetResult");

    // Another emulator type is refused before the library is reached, so no call is recorded.
    EXPECT_FALSE(tz->connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::JLINK, HALO_BOOT_MODE::SCI, "p", 0, 0,
                                     err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::EMULATOR_NOT_SUPPORTED));
    EXPECT_TRUE(calls().empty());

    // A failed connect still counts as connected: the disconnect releases it.
    script("connect", -3, "probe not powered", 0);
    EXPECT_FALSE(connect(HALO_BOOT_MODE::SWD));
    // The library's own text is passed on, not the text of an error code, and a failed connect
    // skips the pause that SWD otherwise takes.
    EXPECT_EQ(err, "probe not powered");
    EXPECT_TRUE(pal.sleeps.empty());
    script("disconnect", -1, "probe busy", 0);
    EXPECT_FALSE(tz->disconnectBootMode(err));
    EXPECT_EQ(err, "probe busy");
    script("disconnect", 0, "", 0);
    // A disconnect that failed can be tried again.
    EXPECT_TRUE(tz->disconnectBootMode(err));
    EXPECT_EQ(calls().back(), "disconnectBootForLYX");

    // An error area the library filled to the end is cut at its size.
    script("connect", 0, "", 0);
    ASSERT_TRUE(connect(HALO_BOOT_MODE::SCI)) << err;
    script("read", -1, "", 1);
    HALO_DLM_STATE state;
    HALO_DBG_LEVEL debug;
    EXPECT_FALSE(tz->getCurrentDLM(state, debug, err));
    // 511 characters and the terminating zero make 512 bytes.
    EXPECT_EQ(err, std::string(511, 'E'));

    // Reads that bring nothing end in the exchange's time-out.
    script("read", 0, "", 0);
    // A read of nothing is no library error, so the text is the core's own.
    EXPECT_FALSE(tz->getCurrentDLM(state, debug, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::RECEIVE_TIMEOUT));
}

}  // namespace
}  // namespace TessaroElectronics::TessaroTrustZoneDebug
