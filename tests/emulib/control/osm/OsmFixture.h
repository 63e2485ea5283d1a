#pragma once

#include <vector>

#include "emulib/harness/CodeFlashArea.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/Download.h"
#include "memory/EndianState.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/OptionWords.h"

// A code-flash MCU whose user mat ends at the top of the address space, so
// that its last block holds the option-setting words, with work RAM for the
// flash writer. Firmware selectors and definition fields are set per test.
class OsmFixture : public LinkFixture {
protected:
    static constexpr uint32_t kBlock = 0x1000, kBlocks = 2, kFlash = 0xFFFFE000;

    void SetUp() override
    {
        using namespace mcu;
        LinkFixture::SetUp();
        // As a session start: the records, and the mode settings, connection
        // state and flash memory control record the last test left.
        InitQmxIfMcuData_Mcu();
        InitQmxCmdMcuData_Mcu();
        InitQmxIfMcuData_Dwn();
        InitMcuData_Flash();
        OsmChange() = OsmChangeFlags{};
        InitEndianState();
        const AreaRecord area = CodeFlashArea(kBlocks, kBlock);
        SetLe32(info.data(), info::kWorkRamStart, 0x20000000);
        SetLe32(info.data(), info::kWorkRamSize, 0x400);
        SetLe32(info.data(), info::kRegGroups, 0);
        SetKeptMcuRecords(area, info);
        DeleteFlashRomCacheMem();
        NewFlashRomCacheMem(area);
        InitFlashRomCacheMemFlg();
        for (uint32_t b = 0; b < kBlocks; ++b) {
            sim.flashBlocks[kFlash + b * kBlock] = kBlock;
        }
        for (uint32_t i = 0; i < kBlocks * kBlock; ++i) {
            sim.target[kFlash + i] = 0xFF;
        }
        fw[fw::kMcuClass] = 0;
        Apply();
    }
    void TearDown() override
    {
        OverrideFwCtrlData(nullptr);
        OverrideMcuDefData(nullptr);
        SetKeptDbgRecord(mcu::DefaultDbgRecord());
        DeleteFlashRomCacheMem();
        SetMcuDefData();
    }
    // Takes the selectors and definition fields of the test.
    void Apply()
    {
        OverrideFwCtrlData(&fw);
        OverrideMcuDefData(&def);
        SetFwCtrlData();
        SetMcuDefData();
    }
    // An extra area read at read, numbered from base in its own numbering.
    void ExtraArea(uint32_t read, uint32_t base, uint32_t size)
    {
        def[9] = read;
        def[10] = base;
        def[11] = size;
    }
    void Mode(uint32_t processorMode, uint32_t endian)
    {
        McuModeSettings s = GetMcuModeSettings();
        s.processorMode = processorMode;
        s.endian = endian;
        SetMcuModeSettings(s);
    }
    void DebugContinue(uint8_t mode)
    {
        info[mcu::info::kDebugContinue] = mode;
        SetKeptMcuRecords(GetMcuAreaDataORV(), info);
    }
    // Writes bytes into the flash cache as a memory write does.
    void Write(uint32_t mat, uint32_t start, const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(SetFlashRomCacheMem(mat, start, uint32_t(bytes.size()), 0, bytes.data(), 0), 0u);
    }
    std::vector<uint8_t> Cached(uint32_t start, uint32_t count)
    {
        std::vector<uint8_t> out(count);
        GetFlashRomCacheData(fmat::kUser, start, count, 0, out.data());
        return out;
    }

    mcu::FwCtrlRecord fw{};
    mcu::McuDefRecord def{};
    mcu::InfoRecord info = mcu::DefaultInfoRecord();
};
