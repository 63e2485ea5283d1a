#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/classic/Prot_ORV.h"
#include "image/HexBuffer.h"
#include "sim/KilnFSim.h"

// A small KilnF ORV device: four 1 KiB-block areas and the configuration
// area, behind the KilnF simulator on an in-memory link.
class OrvFixture : public ::testing::Test {
protected:
    using Bytes = std::vector<u8>;

    static constexpr u32 CODE1 = 0x00000000, CODE1_END = 0x00001FFF;
    static constexpr u32 CODE2 = 0x00100000, CODE2_END = 0x001007FF;
    static constexpr u32 DATA1 = 0x00200000, DATA1_END = 0x002003FF;
    static constexpr u32 BOOT = 0x00200400, BOOT_END = 0x002007FF;  // right after data flash 1
    static constexpr u32 BLOCK = 0x400;

    void SetUp() override
    {
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        device.protocolCode = 10;
        // ORV kind, whole-area erase, 4-byte code write unit.
        device.deviceCode = {0x20, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
        sim.typeCode = device.deviceCode;
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, BLOCK, 4, AREA_ATTR_BLOCKS_FROM_TOP | AREA_ATTR_LOCK_BITS);
        AddArea(AREA_CODE_FLASH_2, CODE2, CODE2_END, BLOCK, 4, AREA_ATTR_BLOCKS_FROM_TOP);
        AddArea(AREA_DATA_FLASH_1, DATA1, DATA1_END, BLOCK, 4, 0);
        AddArea(AREA_USER_BOOT_1, BOOT, BOOT_END, BLOCK, 4, 0);
        AddArea(AREA_CONFIG, 0x00120040, 0x0012007F, 0, 64, 0);
        sim.eraseBlock = BLOCK;
        sim.areaSpans = {{0x00, {CODE1, CODE1_END}}, {0x01, {CODE2, CODE2_END}}, {0x20, {DATA1, DATA1_END}},
                         {0x10, {BOOT, BOOT_END}}};
        link.timeout = 2000;
    }

    void AddArea(u32 type, u32 start, u32 end, u32 erase, u32 write, u32 attribute)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        a.start = start;
        a.size = end - start + 1;
        a.eraseUnit = erase;
        a.writeUnit = write;
        a.readUnit = write;
        a.checksumUnit = erase != 0 ? 0x400 : 0;
        a.attribute = attribute;
        device.memory.AddArea(a);
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    void Program(u32 start, const Bytes& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) sim.memory[start + static_cast<u32>(i)] = bytes[i];
    }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    // The commands the device was sent, in order (data frames left out).
    std::vector<u8> Commands() const
    {
        std::vector<u8> codes;
        for (const auto& f : sim.received) {
            if (!f.data) codes.push_back(f.command);
        }
        return codes;
    }

    size_t CountCommand(u8 command) const
    {
        const auto codes = Commands();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), command));
    }

    std::vector<u32> BeginOperations() const
    {
        std::vector<u32> ops;
        for (const auto& i : recorder.OfKind(EVENT_INFO_BEGIN)) ops.push_back(i.a);
        return ops;
    }

    bool Holds(u32 address) const { return sim.memory.count(address) != 0; }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::KilnFSim sim;
    FakeLink link{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
    Prot_ORV engine{Session()};
};
