/*
 * Checks how the memory areas of a connected device are put together, first through the two
 * functions that build them and then through a whole connect. A description made beforehand goes
 * in, and the resulting areas are reduced to type, start and size for comparison. Protocol 10
 * keeps the described areas and adds the data flash, while protocols 3 and 8 replace them with
 * areas built from the device's addresses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/pyk/PYKAreas.h"
#include "families/pyk/Prot_PYKCommon.h"
#include "families/pyk/UtilityPYK.h"
#include "flashlib/families/pyk/PykFixture.h"

// Fields of the packed records are compared through unary '+', as values:
// a reference bound to them would be misaligned.

namespace {

// Holds plain copies of three fields, so that whole lists can be compared by value in one
// EXPECT_EQ.
struct Span {
    u32 type, start, size;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const MemoryInfo& memory)
{
    std::vector<Span> v;
    for (const tag_QVL_MemoryAreaInfo& a : memory.GetAreas()) v.push_back({+a.type, +a.start, +a.size});
    return v;
}

// What a parameter file described before the connect: a code flash of its own size.
MemoryInfo Described()
{
    MemoryInfo m;
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, 1);
    a.start = 0;
    // Differs on purpose from the 0x10000 that the last address 0xFFFF gives below, so the size
    // alone tells which source an area came from.
    a.size = 0x8000;
    m.AddArea(a);
    m.AddBlockInfo(0, 0, 0x7FFF);
    return m;
}

TEST(PykAreasTest, TheAutoDetectingProtocolKeepsTheDescribedAreasAndAddsTheDataFlash)
{
    const PYKDeviceKind kind{0x0C, 5, 1024, 2048, 160};
    constexpr u32 data = PYK_DATA_FLASH_START;
    const struct {
        u32 protocol;
        u32 dataEnd;
        std::vector<Span> areas;
        size_t blocks;
    } cases[] = {
        {3, data + 0xFFF, {{AREA_CODE_FLASH_1, 0, 0x10000}, {AREA_DATA_FLASH_1, data, 0x1000}}, 0},
        {8, 0, {{AREA_CODE_FLASH_1, 0, 0x10000}}, 0},
        {10, data + 0xFFF, {{AREA_CODE_FLASH_1, 0, 0x8000}, {AREA_DATA_FLASH_1, data, 0x1000}}, 1},
        {10, 0, {{AREA_CODE_FLASH_1, 0, 0x8000}}, 1},
    };
    for (const auto& c : cases) {
        // The addresses are inclusive: 0xFFFF makes 0x10000 bytes. A data end of 0 means that
        // there is no data flash.
        const MemoryInfo m = PYKFramedAreas(c.protocol, Described(), kind, 0xFFFF, c.dataEnd);
        EXPECT_EQ(Spans(m), c.areas) << c.protocol << " " << c.dataEnd;
        EXPECT_EQ(m.GetBlocks().size(), c.blocks) << c.protocol << " " << c.dataEnd;
    }

    const struct {
        u32 protocol, dataSize;
        std::vector<Span> areas;
    } lowPower[] = {
        {4, 0x800, {{AREA_CODE_FLASH_1, 0, 0x4000}, {AREA_DATA_FLASH_1, PYK_LP_DATA_FLASH_START, 0x800}}},
        {10, 0x800, {{AREA_DATA_FLASH_1, PYK_LP_DATA_FLASH_START, 0x800}}},
        {10, 0, {}},
    };
    for (const auto& c : lowPower) {
        // Protocol 10 leaves the code flash out even though its size is passed in, so without a
        // data flash the list is empty.
        EXPECT_EQ(Spans(PYKLowPowerAreas(c.protocol, 0x4000, c.dataSize)), c.areas) << c.protocol << " " << c.dataSize;
    }
}

class PykCommonConnectTest : public PykFixture {};

TEST_F(PykCommonConnectTest, AFramedDeviceUnderTheDispatcherKeepsTheAreasAlreadyDescribed)
{
    device.deviceType = UtilityPYK::DEVICE_TYPE_COMMON;
    device.memory = Described();
    sim.dataEnd = 0xF1FFF;
    Prot_PYKCommon dispatcher(Session());
    ASSERT_EQ(dispatcher.Connect(1, 500000, 0, nullptr), 0u) << std::hex << GetResult();
    EXPECT_EQ(Spans(device.memory),
              (std::vector<Span>{{AREA_CODE_FLASH_1, 0, 0x8000},
                                 {AREA_DATA_FLASH_1, PYK_DATA_FLASH_START, 0x1000},
                                 {AREA_INTERNAL, PYK_CONFIG_START, PYK_CONFIG_SIZE}}))
        << "the engine adds its configuration block after the connect";
    // The block belongs to the earlier description; it would be gone if the connect had built the
    // areas anew.
    EXPECT_EQ(device.memory.GetBlocks().size(), 1u);
}

}  // namespace
