#include <windows.h>

#include <filesystem>
#include <string>

#include "emulib/link/MonitorFileFixture.h"

// The Windows build looks for the on-board variant's monitor program in the
// customised device tree, then in the device tree, and otherwise takes the
// plain name; a file is there when the system's file-exists test finds it.

namespace {

using EmuDefTest = MonitorFileFixture;

constexpr char kCustomTree[] = "..\\..\\..\\..\\..\\Device_Custom\\ORV\\MCU\\VeskaL\\TOLVURIN_VeskaOBM.s";
constexpr char kDeviceTree[] = "..\\..\\..\\..\\..\\Device\\ORV\\MCU\\VeskaL\\TOLVURIN_VeskaOBM.s";

TEST_F(EmuDefTest, OnBoardVariantMonitorFileIsLookedUpInTheCustomisedTreeThenTheDeviceTree)
{
    EXPECT_EQ(MonitorFileFor('2'), "TOLVURIN_VeskaOBM.s") << "neither exists";

    const auto tree = std::filesystem::path("ORV") / "MCU" / "VeskaL" / "TOLVURIN_VeskaOBM.s";
    Touch(root_ / "Device" / tree);
    EXPECT_EQ(MonitorFileFor('2'), kDeviceTree);

    const std::filesystem::path custom = root_ / "Device_Custom" / tree;
    Touch(custom);
    EXPECT_EQ(MonitorFileFor('2'), kCustomTree);
    char path[MAX_PATH];
    ASSERT_TRUE(GetTolvurinFilename(path, sizeof path));
    EXPECT_EQ(path, library_.string() + "\\" + kCustomTree);

    // Held open without sharing, the file cannot be opened again, yet it exists.
    const HANDLE held = CreateFileW(custom.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::fopen(custom.string().c_str(), "r"), nullptr);
    EXPECT_EQ(MonitorFileFor('2'), kCustomTree);
    CloseHandle(held);

    EXPECT_EQ(MonitorFileFor('1'), "TOLVURIN_VESKALITE.s") << "another variant";
}

}  // namespace
