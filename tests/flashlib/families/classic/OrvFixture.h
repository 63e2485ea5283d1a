#pragma once

#include <vector>

#include "families/classic/Prot_ORV.h"
#include "flashlib/families/kilnf/KilnFTaskFixture.h"
#include "image/HexBuffer.h"

// A small KilnF ORV device: code flash 1 and 2, data flash 1, a one-block user
// boot area right after it and the configuration area, driven through the ORV
// engine.
class OrvFixture : public KilnFTaskFixture {
protected:
    static constexpr u32 BOOT_END = 0x002007FF;

    void SetUp() override
    {
        KilnFTaskFixture::SetUp();
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, BLOCK, 4, AREA_ATTR_BLOCKS_FROM_TOP | AREA_ATTR_LOCK_BITS);
        AddArea(AREA_CODE_FLASH_2, CODE2, CODE2_END, BLOCK, 4, AREA_ATTR_BLOCKS_FROM_TOP);
        AddArea(AREA_DATA_FLASH_1, DATA1, DATA1_END, BLOCK, 4, 0);
        AddArea(AREA_USER_BOOT_1, BOOT, BOOT_END, BLOCK, 4, 0);
        AddArea(AREA_CONFIG, CONFIG, CONFIG_END, 0, 64, 0);
        sim.areaSpans[0x10] = {BOOT, BOOT_END};
        sim.areaSpans.erase(0x21);  // no data flash 2 here
        Reconnect();
    }

    // The engine settles its task family for the device when it connects,
    // as the session's generic engine has it do after each connect.
    void Reconnect() { ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u); }

    std::vector<u32> BeginOperations() const
    {
        std::vector<u32> ops;
        for (const auto& i : recorder.OfKind(EVENT_INFO_BEGIN)) ops.push_back(i.a);
        return ops;
    }

    bool Holds(u32 address) const { return sim.memory.count(address) != 0; }

    Prot_ORV engine{Session()};
};
