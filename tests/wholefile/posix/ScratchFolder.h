/*
 * Gives each test its own folder under the system's temporary folder, made before the test body
 * and removed with its contents afterwards, and lets tests build paths in it and list what it
 * holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "../Saves.h"

using wholefile_test::Put;
using wholefile_test::Read;
using wholefile_test::Save;

// A fresh folder per test.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps two runs of one test apart.
        dir = std::filesystem::temp_directory_path() /
              (std::string("tessaro-wholefile-") + info->name() + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Lists one level only: a subfolder counts as a name, its contents do not, so a temporary left
    // beside a target shows up as an extra name.
    std::set<std::string> Names(const std::string& folder = "") const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::filesystem::path dir;
};
