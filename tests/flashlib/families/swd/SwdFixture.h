#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "api/AbstractProt.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/ApiConstants.h"
#include "families/swd/SwdDeviceTable.h"
#include "fakes/FakeClock.h"
#include "sim/swd/SwdTargetSim.h"

// A clock whose every reading is a millisecond later, so that polls without
// pause reach their time limits.
class TickingClock : public FakeClock {
public:
    u64 SteadyMs() override
    {
        nowUs += 1000;
        return nowUs / 1000;
    }
};

// A session on a simulated SWD device of a device-table row.
class SwdFixture : public ::testing::Test {
protected:
    // Row 0: map type 1, RAM 0x20000000, 256 KiB code flash, 8 KiB data flash.
    void Row0()
    {
        sim.targetId = FlashLibraryDeviceId(0);
        sim.AddRam(0x20000000, 0x8000);
        sim.AddFlash(0, 0x40000, 0x800);
        sim.AddFlash(0x40100000, 0x2000, 0x400);
        sim.AddFlash(0x01010008, 0x2C, 0);
        sim.SetWord(0x01011098, 0x3FFFF);
        sim.SetWord(0x0101109C, 0x40101FFF);
    }
    // Row 1: as row 0 with a Cortex-M4 library and external flash behind the loader.
    void Row1WithExternalFlash()
    {
        Row0();
        sim.targetId = FlashLibraryDeviceId(1);
        sim.externalFlash.assign(0x4000, 0xFF);
    }
    // The device code the generic connect stores.
    void SetSignature(u32 id)
    {
        device.deviceCode = {static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
                             static_cast<u8>(id)};
    }
    u32 Connect(u32 flags = 0)
    {
        if (!engine) {
            device.deviceType = PROTOCOL_GENERIC_LYX;
            engine.reset(AbstractProt::CreateProt(PROTOCOL_GENERIC_LYX, session));
        }
        return engine->Connect(1, 0, flags, nullptr);
    }

    TickingClock clock;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    SwdTargetSim sim;
    FlashSession session{&events, &sim, &device, &settings};
    std::unique_ptr<AbstractProt> engine;
};
