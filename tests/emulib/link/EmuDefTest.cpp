/*
 * Checks which memory layout, emulator ID and monitor program file are selected once the emulator
 * information has been read. A Veska is settled by its type alone, while a Veska Lite needs one
 * more exchange, whose answer picks the variant. File lookups depend on the current path, which
 * the fixture points at a temporary library folder.
 */
#include <filesystem>

#include "emulib/link/MonitorFileFixture.h"

namespace {

namespace fs = std::filesystem;

using EmuDefTest = MonitorFileFixture;

TEST_F(EmuDefTest, VeskaRecord)
{
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    const EmuDefData& d = GetEmuDefData();
    EXPECT_EQ(d.monitor.start, 0xFFF68000u);
    EXPECT_EQ(d.monitor.size, 0x98000u);
    EXPECT_EQ(d.emulation.start, 0xFFF88000u);
    EXPECT_EQ(d.flashTool.size, 0x20000u);
    EXPECT_EQ(d.commMonitor.size, 0u);
    EXPECT_EQ(d.selectId.size, 64u);
    EXPECT_EQ(d.emulatorId, 0x564BFFFFu);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2800}) << "no probe for a Veska";

    SetCurrentPath("/opt/tools/lib/");
    char path[64];
    EXPECT_TRUE(GetTolvurinFilename(path, sizeof path));
    EXPECT_STREQ(path, "/opt/tools/lib/TOLVURIN_Veska.s");
    // A cut path would name another file; without the library's folder
    // there is no monitor program.
    EXPECT_FALSE(GetTolvurinFilename(path, 31));
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(GetTolvurinFilename(path, 32));
    SetCurrentPath("");
    EXPECT_FALSE(GetTolvurinFilename(path, sizeof path));
    EXPECT_STREQ(path, "");
}

TEST_F(EmuDefTest, VeskaLiteProbesForTheOnBoardVariant)
{
    EXPECT_EQ(MonitorFileFor('1'), "TOLVURIN_VESKALITE.s");
    ASSERT_EQ(sim.log.back().word, 0x28D0);
    EXPECT_EQ(sim.log.back().params, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFE, 0x80, 0x06}));
    EXPECT_EQ(GetEmuDefData().emulatorId, 0x564B4CFFu);
    EXPECT_EQ(GetEmuDefData().commMonitor.size, 0x8000u);
}

TEST_F(EmuDefTest, OnBoardVariantMonitorFileIsLookedUpBesideTheLibraryThenInTheDeviceTree)
{
    // Files are added and never removed between the steps, so the last step proves that the
    // library folder wins over the device tree. The five "../" lead from the fixture's lib folder
    // back to its root.
    EXPECT_EQ(MonitorFileFor('2'), "TOLVURIN_VeskaOBM.s") << "neither exists";

    Touch(root_ / "Device" / "ORV" / "MCU" / "VeskaL" / "TOLVURIN_VeskaOBM.s");
    EXPECT_EQ(MonitorFileFor('2'), "../../../../../Device/ORV/MCU/VeskaL/TOLVURIN_VeskaOBM.s");

    Touch(library_ / "TOLVURIN_VeskaOBM.s");
    EXPECT_EQ(MonitorFileFor('2'), "TOLVURIN_VeskaOBM.s");
    EXPECT_TRUE(existMonpFile("TOLVURIN_VeskaOBM.s"));
}

TEST_F(EmuDefTest, AFailedProbeKeepsTheVeskaLiteRecordAndIsReported)
{
    sim.type = 4;
    sim.faults[0x28D0].status = 0x0300;
    EXPECT_EQ(DO_GetDurraEINF(nullptr), 0x02000000u);
    EXPECT_EQ(GetEmuDefData().monitorFile, "TOLVURIN_VESKALITE.s");
    // The information read itself succeeded, so it stays cached even though the call returns the
    // probe's error.
    EXPECT_EQ(GetEinfDataSetFlg(), 1);
}

TEST(CurrentPath, IsTheDirectoryOfTheFileHoldingTheCode)
{
    InitCurrentPath();
    const fs::path self = fs::read_symlink("/proc/self/exe");
    ASSERT_FALSE(GetCurrentPath().empty());
    EXPECT_EQ(GetCurrentPath().back(), '/');
    // Both sides are resolved, since the path found may run through symbolic links.
    EXPECT_EQ(fs::canonical(GetCurrentPath()), self.parent_path());
}

}  // namespace
