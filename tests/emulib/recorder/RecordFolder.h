#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

// A fresh folder per test for the record files it writes, and the fields of
// a written file read at their offsets.
class RecordFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named by the test and a random number, so that two build folders'
        // suites running at once never share a folder.
        dir = std::filesystem::temp_directory_path() / (std::string("tessaro-rec-") + info->test_suite_name() + "-" +
                                                         info->name() + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }
    // The names the folder holds.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::vector<uint8_t> Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static uint64_t Le(const std::vector<uint8_t>& b, size_t offset, int width)
    {
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) {
            v = v << 8 | b.at(offset + i);
        }
        return v;
    }
    static void SetLe(std::vector<uint8_t>& b, size_t offset, int width, uint64_t v)
    {
        for (int i = 0; i < width; ++i) {
            b.at(offset + i) = uint8_t(v >> (8 * i));
        }
    }

    // Header and block offsets of the record file.
    static constexpr size_t kMaxBlkcnt = 36, kFirstBlk = 44, kLastBlk = 52, kLastClk = 60, kLastCnt = 188,
                            kClkCalib = 316;
    static constexpr size_t kBlock0 = 4096, kBlockSize = 1048576;

    std::filesystem::path dir;
};
