#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "emulib/firstgen/CheckByteOracle.h"
#include "emulib/firstgen/FirstGenFixture.h"
#include "emulib/harness/FirmwareStreams.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWindow = 0x40000;
constexpr uint32_t kKind = 0x00000002;

void Put32(std::vector<uint8_t>& w, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        w[at + i] = uint8_t(v >> (24 - 8 * i));
    }
}

// An update folder: update/upd.ini names settings.ini, which names
// fw/fw.mot, an S-record image that srec_cat writes from a window image.
class FirmwareUpdateTest : public FirstGenSession {
protected:
    void SetUp() override
    {
        FirstGenSession::SetUp();
        base = fs::temp_directory_path() /
               ("qmx_fg_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "update");
        fs::create_directories(base / "fw");
        Write(base / "update" / "upd.ini", "[ENVIRONMENT]\nFirmwareSettings=settings.ini\n");
        Write(base / "settings.ini", "[FILES]\nBFWFileNameNoxa=fw/fw.mot\nBFWFileNameDurra=fw/fw.mot\n");
        Start(2);
        sim.sums = {0x5E, 0, 0, 0};
        window = Window(true);
    }
    void TearDown() override { fs::remove_all(base); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The emulation level with its fields and marker and, when asked, the
    // flash-tool level; 0xFF where the image has no byte.
    static std::vector<uint8_t> Window(bool flashTool)
    {
        std::vector<uint8_t> w(kWindow, 0xFF);
        for (uint32_t a = 0x10000; a < 0x2FFF8; ++a) {
            w[a] = uint8_t(a * 13 + (a >> 9));
        }
        Put32(w, 0x10000, 0x01020304);
        w[0x10004] = 0x00, w[0x10005] = 0x11, w[0x10006] = 0x00, w[0x10007] = 0x22;
        std::memcpy(&w[0x10008], "EML-FIRMWARE-V12", 16);
        Put32(w, 0x10018, kKind);
        Put32(w, 0x2FFF8, 0xAAAAAAAA);
        if (flashTool) {
            for (uint32_t a = 0x30000; a < 0x3FFF8; ++a) {
                w[a] = uint8_t(a * 7 + 1);
            }
            Put32(w, 0x3FF80, 0x00050006);
            std::memcpy(&w[0x3FF84], "YWJ-FIRMWARE-V05", 16);
            Put32(w, 0x3FF94, kKind);
            Put32(w, 0x3FFF8, 0xBBBBBBBB);
        }
        return w;
    }

    // The image's S-record file as srec_cat writes it: a header line, S2
    // data records (of `recordBytes` data bytes, srec_cat's own choice for 0)
    // and an S8 termination; 0x10000 .. end - 1 of the window, by default up
    // to either level's word.
    std::string MakeMot(const std::vector<uint8_t>& w, bool flashTool, uint32_t end = 0, uint32_t recordBytes = 0,
                        const fs::path& mot = {})
    {
        const fs::path bin = base / "window.bin";
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), long(w.size()));
        const fs::path out = mot.empty() ? base / "fw" / "fw.mot" : mot;
        char crop[32];
        std::snprintf(crop, sizeof crop, "0x%X", end != 0 ? end : flashTool ? 0x3FFFC : 0x2FFFC);
        const std::string command = "srec_cat " + bin.string() + " -binary -crop 0x10000 " + crop +
                                    " -execution-start-address=0x10000 -o " + out.string() +
                                    " -Motorola -disable=data-count" +
                                    (recordBytes != 0 ? " -output-block-size=" + std::to_string(recordBytes) : "");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Read(out);
    }

    uint32_t Update(int32_t* updated) { return host.DurraBfwEmlUpdate(Ini().c_str(), updated); }
    std::string Ini() const { return (base / "update" / "upd.ini").string(); }
    size_t Downloads() const { return sim.Sent(0x2801).size() + sim.Sent(0x281C).size(); }

    fs::path base;
    std::vector<uint8_t> window;
};

TEST_F(FirmwareUpdateTest, EachLevelGoesDownWithItsCheckByteAndAnAdoptedVersionIsLeftAlone)
{
    MakeMot(window, true);
    const uint8_t emulation = SrecCatCheckByte(window, {{0x10000, 0x2FFFF}}, 0x5E);
    const uint8_t flashTool = SrecCatCheckByte(window, {{0x30000, 0x3FFFF}}, 0x5E);
    int32_t updated = -1;
    ASSERT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(sim.memory[0x2FFFF], emulation);
    EXPECT_EQ(sim.memory[0x3FFFF], flashTool);
    EXPECT_EQ(sim.memory[0x2FFFC], 0xFF) << "the image holds no word bytes";
    EXPECT_EQ(sim.memory[0x10008], 'E');

    emusim::FirstGenSim::Adopt(sim);
    sim.log.clear();
    updated = -1;
    ASSERT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(Downloads(), 0u);
}

TEST_F(FirmwareUpdateTest, ARewrittenEmulationLevelRewritesTheFlashToolLevelToo)
{
    MakeMot(window, true);
    emusim::FirstGenSim::Report(sim, 0x09090909, 0x11, 0x22, "EML-FIRMWARE-V12", 0x00050006, "YWJ-FIRMWARE-V05");
    int32_t updated = 0;
    ASSERT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 1);
    EXPECT_FALSE(sim.Sent(0x281C).empty()) << "flash-tool level sent although its fields match";
}

TEST_F(FirmwareUpdateTest, AnImageWithoutTheFlashToolLevelUpdatesTheEmulationLevelOnly)
{
    window = Window(false);
    MakeMot(window, false);
    int32_t updated = 0;
    ASSERT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 1);
    EXPECT_FALSE(sim.Sent(0x2801).empty());
    EXPECT_TRUE(sim.Sent(0x281C).empty());
}

TEST_F(FirmwareUpdateTest, ABrokenFileIsRefusedBeforeAnythingIsSent)
{
    const std::string good = MakeMot(window, true);
    const size_t second = good.find('\n') + 1;
    const size_t third = good.find('\n', second);
    struct Case {
        const char* what;
        std::string text;
    };
    std::string badSum = good;
    badSum[third - 1] = badSum[third - 1] == '0' ? '1' : '0';
    std::string lower = good;
    for (size_t i = second; i < third; ++i) {
        if (lower[i] >= 'A' && lower[i] <= 'F') {
            lower[i] = char(lower[i] - 'A' + 'a');
            break;
        }
    }
    // Windows line ends: only the Windows build's text mode drops the
    // carriage returns.
    std::string crlf;
    for (char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string kind = MakeMot([&] {
        std::vector<uint8_t> w = window;
        Put32(w, 0x10018, kKind + 1);
        return w;
    }(), true);
    const Case cases[] = {
        {"one record checksum changed", badSum},
        {"a lower-case digit", lower},
        {"a line after the termination", good + "\n"},
        {"no line end after the termination", good.substr(0, good.size() - 1)},
        {"an S5 count record", good.substr(0, second) + "S5030001FB\n" + good.substr(second)},
        {"another firmware kind", kind},
        {"carriage returns before the line feeds", crlf},
        {"a first line of 128 characters", "S0" + std::string(126, '0') + good.substr(good.find('\n'))},
        {"four bytes beyond the window", good.substr(0, second) + "S20804000001020304E9\n" + good.substr(second)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(base / "fw" / "fw.mot", c.text);
        sim.log.clear();
        int32_t updated = -1;
        EXPECT_EQ(Update(&updated), 0x80000004u);
        EXPECT_EQ(updated, 0);
        EXPECT_EQ(Downloads(), 0u);
    }
}

TEST_F(FirmwareUpdateTest, TheFirstLineIsSkippedUpTo127Characters)
{
    const std::string good = MakeMot(window, true);
    Write(base / "fw" / "fw.mot", "S0" + std::string(125, '0') + good.substr(good.find('\n')));
    int32_t updated = -1;
    EXPECT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 1);
}

// The flash-tool level is written whenever the image holds a byte above the
// emulation level, whichever record brings it: with 250-byte records from
// 0x10000, the 0x20000-byte blocks of the download break at 0x2FFB8, and a
// record may run from one level into the next. A byte the level cannot take
// fails the update.
TEST_F(FirmwareUpdateTest, EveryByteAboveTheEmulationLevelReachesTheFlashToolLevelOrTheUpdateFails)
{
    struct Case {
        const char* what;
        bool flashTool;
        uint32_t end, recordBytes, result;
    };
    const Case cases[] = {
        {"250-byte records over both levels", true, 0x3FFFC, 250, 0},
        {"one 48-byte record across 0x30000, no flash-tool fields", false, 0x30010, 48, 0x80000004},
    };
    // Whether one of the text's S2 records runs from below 0x30000 past it.
    const auto across = [](const std::string& text) {
        for (size_t at = 0; (at = text.find("\nS2", at)) != std::string::npos; ++at) {
            const uint32_t count = std::stoul(text.substr(at + 3, 2), nullptr, 16);
            const uint32_t address = std::stoul(text.substr(at + 5, 6), nullptr, 16);
            if (address < 0x30000 && address + count - 4 > 0x30000) {
                return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.memory.clear();
        window = Window(c.flashTool);
        ASSERT_TRUE(across(MakeMot(window, c.flashTool, c.end, c.recordBytes)));
        int32_t updated = -1;
        EXPECT_EQ(Update(&updated), c.result);
        EXPECT_EQ(updated, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(sim.memory[0x3FFFF], SrecCatCheckByte(window, {{0x30000, 0x3FFFF}}, 0x5E));
            EXPECT_EQ(sim.memory[0x30000], window[0x30000]);
            EXPECT_EQ(sim.memory[0x3FFF8], 0xBB);
        }
    }
}

// A record given again: the level holds the later one's bytes, and its
// check byte sums them once.
TEST_F(FirmwareUpdateTest, ARecordGivenAgainCountsOnceWithItsLaterBytes)
{
    const std::string good = MakeMot(window, true);
    std::vector<uint8_t> changed = window;
    for (uint32_t a = 0x12000; a < 0x12020; ++a) {
        changed[a] = uint8_t(~changed[a]);
    }
    const std::string again = MakeMot(changed, true, 0, 0, base / "again.mot");
    const size_t at = again.find("\nS224012000") + 1;
    ASSERT_NE(at, 0u);
    const std::string record = again.substr(at, again.find('\n', at) + 1 - at);
    const size_t termination = good.find("\nS8") + 1;
    Write(base / "fw" / "fw.mot", good.substr(0, termination) + record + good.substr(termination));
    int32_t updated = -1;
    ASSERT_EQ(Update(&updated), 0u);
    EXPECT_EQ(sim.memory[0x12000], changed[0x12000]);
    EXPECT_EQ(sim.memory[0x2FFFF], SrecCatCheckByte(changed, {{0x10000, 0x2FFFF}}, 0x5E));
    EXPECT_EQ(sim.memory[0x3FFFF], SrecCatCheckByte(changed, {{0x30000, 0x3FFFF}}, 0x5E));
}

// The emulator refuses a level's open (0x01010100): the level is closed
// there with its close exchange alone, and the update reports the refusal,
// or the close's own failure.
TEST_F(FirmwareUpdateTest, ALevelWhoseOpenIsRefusedIsClosedThere)
{
    MakeMot(window, true);
    struct Case {
        const char* what;
        uint16_t word;
        uint16_t closeStatus;  // 0: the close succeeds
        uint32_t result;
    };
    const Case cases[] = {
        {"emulation level", 0x2801, 0, 0x01010100},
        {"emulation level, its close failing", 0x2801, 0x0103, 0x01010101},
        {"flash-tool level", 0x281C, 0, 0x01010100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        downloads.openRefusal = {{c.word, 0x0102}};
        downloads.closeRefusal.clear();
        if (c.closeStatus != 0) {
            downloads.closeRefusal[c.word] = c.closeStatus;
        }
        sim.log.clear();
        int32_t updated = -1;
        EXPECT_EQ(Update(&updated), c.result);
        EXPECT_EQ(updated, 0);
        const auto sent = sim.Sent(c.word);
        ASSERT_EQ(sent.size(), 3u) << "the open's two exchanges and the close, no block";
        EXPECT_EQ(sent[2]->params, (std::vector<uint8_t>{0, 1}));
        EXPECT_FALSE(downloads.Open(c.word));
    }
}

// The image file is read a record at a time, in a child whose address space
// may grow by 40 MB: a device or a pipe that gives no records fails at its
// first bad line with nothing sent, and a pipe of records takes no more
// memory than the window they are for, however many it sends.
TEST_F(FirmwareUpdateTest, TheImageFileIsReadRecordByRecord)
{
    const std::string file = MakeMot(window, true);
    const std::string mot = (base / "fw" / "fw.mot").string();
    const uint8_t emulation = SrecCatCheckByte(window, {{0x10000, 0x2FFFF}}, 0x5E);
    const uint8_t flashTool = SrecCatCheckByte(window, {{0x30000, 0x3FFFF}}, 0x5E);
    // The simulator keeps each byte of emulator memory as a node of a map, some
    // 10 MB for both levels; a stream of 64 MB is more than a reader that held
    // it could keep besides.
    constexpr uint64_t kBound = 40u << 20, kStream = 64u << 20;
    for (const bounded::Stream& s : bounded::FirmwareStreams(file, kStream)) {
        SCOPED_TRACE(s.what);
        sim.log.clear();
        const auto outcome = bounded::RunStream<bounded::UpdateOutcome>(s, mot, kBound, [&] {
            int32_t updated = -1;
            const uint32_t r = Update(&updated);
            return bounded::UpdateOutcome{r, updated, sim.Sent(0x28D1).size() + Downloads(),
                           sim.memory[0x2FFFF] == emulation && sim.memory[0x3FFFF] == flashTool};
        });
        bounded::ExpectUpdate(outcome, s);
    }
}

TEST_F(FirmwareUpdateTest, FilesAndEmulatorsTheUpdateRefuses)
{
    MakeMot(window, true);
    int32_t updated = -1;
    fs::copy_file(base / "fw" / "fw.mot", base / "fw" / "FW.hex");
    Write(base / "settings.ini", "[FILES]\nBFWFileNameDurra=fw/FW.hex\n");
    EXPECT_EQ(Update(&updated), 0x80000004u) << "only .S and .MOT names";
    fs::rename(base / "fw" / "FW.hex", base / "fw" / "FW.mot");
    Write(base / "settings.ini", "[FILES]\nBFWFileNameDurra=fw/FW.mot\n");
    EXPECT_EQ(Update(&updated), 0u);
    EXPECT_EQ(updated, 1);
    Write(base / "settings.ini", "[FILES]\nBFWFileNameDurra=../fw/FW.mot\n");
    EXPECT_EQ(Update(&updated), 0x80000004u) << "a name that leaves the folder";
    Write(base / "settings.ini", "[FILES]\nBFWFileNameDurra=fw/" + std::string(300, 'x') + ".mot\n");
    EXPECT_EQ(Update(&updated), 0x80000004u) << "a path longer than 259 characters";
    Write(base / "update" / "upd.ini", "[ENVIRONMENT]\nFirmwareSettings=none.ini\n");
    EXPECT_EQ(Update(&updated), 0x80000004u);
    EXPECT_EQ(host.DurraBfwEmlUpdate((base / "update" / "none.ini").string().c_str(), &updated), 0x80000005u);
    sim.stateE = 1;
    EXPECT_EQ(Update(&updated), 0x02000701u);
    sim.stateE = 0;
    Start(5);
    EXPECT_EQ(Update(&updated), 0x80000002u);
    EXPECT_EQ(updated, 0);
}

}  // namespace
