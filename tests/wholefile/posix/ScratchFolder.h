#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "wholefile/WholeFile.h"

// A fresh folder per test, and saves made through the whole-file writer.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              (std::string("tessaro-wholefile-") + info->name() + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::set<std::string> Names(const std::string& folder = "") const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A whole save of text: 0 or the first step's error.
    static int Save(const std::string& path, const std::string& text, const wholefile::Policy& policy = {})
    {
        wholefile::File file;
        int error = file.Open(path, policy);
        if (error == 0) {
            error = file.Write(text.data(), text.size());
        }
        return error != 0 ? error : file.Replace();
    }

    std::filesystem::path dir;
};
