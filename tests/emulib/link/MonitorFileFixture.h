#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Shims.h"
#include "emulib/link/LinkFixture.h"
#include "link/EmuDef.h"

// A library folder five levels below a fresh root, where the device trees
// of the on-board variant's monitor program are looked for, and the file
// name that the emulator information gives a Veska Lite of a variant.
class MonitorFileFixture : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                (std::string("tessaro-emudef-") + info->name() + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        library_ = root_ / "a" / "b" / "c" / "d" / "lib";
        std::filesystem::create_directories(library_);
        SetCurrentPath(library_.string() + qmx::kPathSeparator);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static void Touch(const std::filesystem::path& path)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "S0\n";
    }

    std::string MonitorFileFor(char variant)
    {
        sim.type = 4;
        sim.memory[kObmProbeAddress] = uint8_t(variant);
        EXPECT_EQ(DO_GetDurraEINF(nullptr), 0u);
        return GetEmuDefData().monitorFile;
    }

    std::filesystem::path root_;
    std::filesystem::path library_;
};
