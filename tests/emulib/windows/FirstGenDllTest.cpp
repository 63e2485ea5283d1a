#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "emulib/firstgen/FirstGenFixture.h"

// What only the first-version DLL does, against the simulator's older
// emulators: a Durra's firmware update from an INI pair that the system's
// profile functions read, with '\' between the parts of every path. The
// older emulators' power suite runs against the DLL as well.

namespace {

std::string WindowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

const std::string kDurra = std::string(QMX_FW_FILES) + "/durra";

class FirstGenDllTest : public FirstGenSession {
protected:
    size_t Downloads() const { return sim.Sent(0x2801).size() + sim.Sent(0x281C).size(); }
};

// The INI files and the image have Windows line ends, which the Windows
// build reads (the Linux build refuses such an image), and the settings name
// the image as "fw\fw.mot"; the check bytes are srec_cat's over each level
// and the seed. The image's 250-byte records put a record across the start
// of the flash-tool level, which is written all the same.
TEST_F(FirstGenDllTest, TheIniPairNamesTheImageWhoseLevelsGoDownWithTheirCheckBytes)
{
    std::ifstream image(kDurra + "/fw/fw.mot", std::ios::binary);
    const std::string records{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
    size_t lines = 0;
    for (size_t at = records.find('\n'); at != std::string::npos; at = records.find('\n', at + 1), ++lines) {
        ASSERT_TRUE(at > 0 && records[at - 1] == '\r') << "line " << lines << " ends in a line feed alone";
    }
    ASSERT_GT(lines, 2u);
    Start(2);
    sim.sums = {0x5E, 0, 0, 0};
    std::ifstream in(kDurra + "/checkbytes.bin", std::ios::binary);
    const std::string sums{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(sums.size(), 2u);

    const std::string ini = WindowsPath(kDurra + "/update/upd.ini");
    int32_t updated = -1;
    ASSERT_EQ(host.DurraBfwEmlUpdate(ini.c_str(), &updated), 0u);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(sim.memory[0x2FFFF], uint8_t(sums[0]));
    EXPECT_EQ(sim.memory[0x3FFFF], uint8_t(sums[1]));
    EXPECT_EQ(sim.memory[0x10008], 'E');

    emusim::FirstGenSim::Adopt(sim);
    sim.log.clear();
    ASSERT_EQ(host.DurraBfwEmlUpdate(ini.c_str(), &updated), 0u);
    EXPECT_EQ(updated, 0) << "the emulator reports the image's versions";
    EXPECT_EQ(Downloads(), 0u);
}

TEST_F(FirstGenDllTest, AnUpdateWithoutItsFilesIsRefusedBeforeAnythingIsSent)
{
    // A settings path longer than the system's paths: refused, never cut.
    std::ofstream(kDurra + "/update/long.ini", std::ios::binary)
        << "[ENVIRONMENT]\r\nFirmwareSettings=" << std::string(300, 'a') << "\r\n";
    struct Case {
        const char* what;
        std::string ini;
    };
    const Case cases[] = {
        {"'/' does not separate the base folder", kDurra + "/update/upd.ini"},
        {"a settings path too long to open", WindowsPath(kDurra + "/update/long.ini")},
    };
    Start(2);
    for (const Case& c : cases) {
        int32_t updated = -1;
        EXPECT_EQ(host.DurraBfwEmlUpdate(c.ini.c_str(), &updated), 0x80000004u) << c.what;
        EXPECT_EQ(updated, 0) << c.what;
        EXPECT_EQ(Downloads(), 0u) << c.what;
    }
}

}  // namespace
