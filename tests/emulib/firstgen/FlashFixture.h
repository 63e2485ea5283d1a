#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/FirstGenSim.h"
#include "sim/emu/FlashMats.h"

// A first-version session with an older emulator and an MCU of one of the
// first version's classes whose code flash is one mat at 0xFFF00000; the
// class byte and the feature words of the MCU information choose the
// firmware control record, so no test hook is needed.
class FirstGenFlashSession : public ::testing::Test {
protected:
    static constexpr uint32_t kFlash = 0xFFF00000;
    static constexpr uint32_t kRam = 0x20000000;

    struct Target {
        uint8_t emulator = 1;
        uint8_t mcuClass = 0;
        uint32_t features32 = 0;
        emusim::FlashMat mat{kFlash, 0x1000, 8};
        uint32_t workRam = 0x400;
        emusim::FlashMat dataMat{};
        // Register group 0 of the MCU information: the data-flash read
        // enable (entry 0) and the block enables, as address, mask, value.
        std::vector<std::array<uint32_t, 3>> enableRegisters{};
        // The user-boot area's last byte, 0 for none; a user-boot reset
        // takes its vector from the area's last word.
        uint32_t userBootEnd = 0;
        // Start of a 16 MiB little-endian external bus area, 0 for none.
        uint32_t bus = 0;
        // The flash control registers in a big-endian I/O area.
        bool bigIo = false;
        // Last changes to the MCU records before they are set.
        std::function<void(mcu::AreaRecord&, mcu::InfoRecord&)> records{};
    };
    static constexpr uint32_t kFlashRegisters = 0x7FC000, kFlashRegistersEnd = 0x7FFFFF;

    void Start(const Target& t)
    {
        mat = t.mat;
        core.Install(sim);
        core.firstGeneration = true;
        older.Become(sim, t.emulator);
        ASSERT_EQ(host.Init(sim, notify), 0u);
        mcu::AreaRecord area = mcu::DefaultAreaRecord();
        uint8_t* a = area.data();
        using namespace mcu;
        SetLe32(a, area::kIoCount, t.bigIo ? 1 : 0);
        sim.bigEndian.clear();
        if (t.bigIo) {
            SetLe32(a, area::kIoStart, kFlashRegisters);
            SetLe32(a, area::kIoEnd, kFlashRegistersEnd);
            a[area::kIoEndian] = 1;
            sim.bigEndian.push_back({kFlashRegisters, kFlashRegistersEnd});
        }
        SetLe32(a, area::kRamCount, 1);
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kExCount, t.bus != 0 ? 1 : 0);
        SetLe32(a, area::kExStart, t.bus);
        SetLe32(a, area::kExEnd, t.bus + 0xFFFFFF);
        SetLe32(a, area::kExWidth, 1);
        SetLe32(a, area::kDfCount, t.dataMat.blocks != 0 ? 1 : 0);
        SetLe32(a, area::kDfStart, t.dataMat.start);
        SetLe32(a, area::kDfBlockSize, t.dataMat.blockSize);
        SetLe32(a, area::kDfBlocks, t.dataMat.blocks);
        SetLe32(a, area::kFcuSize, 0);
        if (t.userBootEnd != 0) {
            SetLe32(a, area::kUbStart, t.userBootEnd - 0xFFF);
            SetLe32(a, area::kUbEnd, t.userBootEnd);
        }
        SetLe32(a, area::kPfCount, 1);
        SetLe32(a, area::kPfStart, mat.start);
        SetLe32(a, area::kPfBlockSize, mat.blockSize);
        SetLe32(a, area::kPfBlocks, mat.blocks);
        mcu::InfoRecord info = mcu::DefaultInfoRecord();
        uint8_t* i = info.data();
        SetLe32(i, info::kWorkRamStart, kRam);
        SetLe32(i, info::kWorkRamSize, t.workRam);
        SetLe32(i, info::kRegGroups, t.enableRegisters.empty() ? 0 : 1);
        SetLe32(i, info::kRegEntries, uint32_t(t.enableRegisters.size()));
        for (uint32_t n = 0; n < t.enableRegisters.size(); ++n) {
            SetLe32(i, info::RegCell(info::kRegAddr, 0, n), t.enableRegisters[n][0]);
            SetLe32(i, info::RegCell(info::kRegSize, 0, n), 0);
            SetLe32(i, info::RegCell(info::kRegClear, 0, n), t.enableRegisters[n][1]);
            SetLe32(i, info::RegCell(info::kRegSet, 0, n), t.enableRegisters[n][2]);
        }
        SetLe32(i, info::kCaps, t.features32);
        SetLeF32(i, info::kMainClock, 12.5f);
        i[info::kSeries] = t.mcuClass;
        if (t.records) {
            t.records(area, info);
        }
        ASSERT_EQ(host.SetMCU(kAreaSize, area.data(), kHostInfoSize, info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        emusim::InstallFlashMat(sim, mat);
        if (t.dataMat.blocks != 0) {
            emusim::InstallFlashMat(sim, t.dataMat);
        }
        sim.log.clear();
    }

    // A download of the bytes into the mat from its start, closed.
    uint32_t Download(const std::vector<uint8_t>& image, QMX_DWNP_CHKSUM_DATA* sums = nullptr)
    {
        if (uint32_t r = host.DWNP_OPEN()) {
            return r;
        }
        // An image's bytes lie in address order: it goes in byte units.
        QMX_VERIFYERR_DATA verify{};
        const uint32_t units = uint32_t(image.size() / 4);
        if (uint32_t r = host.WRITE(mat.start, mat.start + units * 4 - 1, 0, 0, image.data(), &verify)) {
            return r;
        }
        return host.DWNP_CLOSE(sums);
    }

    // The host's notification callback of the session.
    QMX_NotifyCallback notify = nullptr;
    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    emusim::FirstGenSim older;
    emusim::FlashMat mat;
};
