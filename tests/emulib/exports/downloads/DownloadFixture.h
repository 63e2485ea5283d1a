#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"

// A connected session against the simulator with a target that has RAM at
// 0x20000000 and a big-endian external bus at 0x01000000, and a scratch
// folder.
class DownloadFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kRam = 0x20000000;
    static constexpr uint32_t kBus = 0x01000000;
    static constexpr uint32_t kSdramControl = 0x0701DC01;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("qmx_dl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(host.Init(sim), 0u);
        sim.bigEndian = {{kBus, kBus + 0xFFFFFF}};
        // External-memory lookups ask the target how the bus is set up: its
        // area is served by the SDRAM chip select, set big-endian.
        sim.target[kSdramControl] = 0x01;
        Describe(BusArea());
        // Authenticated, as a debugger connects: the mode registers are
        // reached at the granted level.
        ASSERT_EQ(host.Connect(), 0u);
        sim.log.clear();
    }
    // RAM and the external bus area, recorded big-endian and served by the
    // SDRAM chip select.
    static mcu::AreaRecord BusArea()
    {
        using namespace mcu;
        AreaRecord area = DefaultAreaRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kExCount, 1);
        SetLe32(a, area::kExStart, kBus);
        SetLe32(a, area::kExEnd, kBus + 0xFFFFFF);
        SetLe32(a, area::kExWidth, 1);
        a[area::kExEndian] = 1;
        a[area::kExRomEndian] = 1;
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        return area;
    }
    void Describe(const mcu::AreaRecord& area)
    {
        mcu::InfoRecord info = mcu::DefaultInfoRecord();
        mcu::SetLeF32(info.data(), mcu::info::kMainClock, 12.5f);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, area.data(), mcu::kInfoSize, info.data()), 0u);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }

    size_t Count(uint16_t word) const
    {
        size_t n = 0;
        for (const emusim::Logged& l : sim.log) {
            n += l.word == word;
        }
        return n;
    }

    emusim::EmuSim sim;
    QmxHost host{QMX_LIBRARY};
    std::filesystem::path dir;
};
