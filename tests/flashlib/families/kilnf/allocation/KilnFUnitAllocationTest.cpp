// Units the device gives may span gigabytes: a read widened to its unit and
// an erase of many small blocks ask for no allocation of that size.
#include "families/kilnf/Task_Memory_KilnF.h"
#include "flashlib/AllocationCap.h"
#include "flashlib/families/kilnf/KilnFTaskFixture.h"
#include "image/HexBuffer.h"
#include "sim/KindACodec.h"

namespace {

// 32 KiB, half of the smallest unit used below, so holding even one whole unit in memory would go
// over it.
constexpr std::size_t CAP = 0x8000;

class KilnFUnitAllocationTest : public KilnFTaskFixture {
protected:
    void SetUp() override
    {
        KilnFTaskFixture::SetUp();
        UseRecord(ZANT);
    }

    // After `frames` answers of `command` the device refuses the next one.
    void RefuseAfter(u8 command, bool dataFrames, size_t frames)
    {
        // Replaces the link's device with one that counts matching frames. Byte 0 tells data
        // frames (0x81) from command frames and byte 3 is the command code. The counter stands
        // last in the condition, so frames that do not match leave it alone.
        link.SetDevice([this, command, dataFrames, frames](const Bytes& chunk) {
            const bool data = chunk[0] == 0x81;
            if (chunk.size() > 3 && chunk[3] == command && data == dataFrames && seen_++ == frames) {
                // The refused frame is still fed to the simulator, whose answer is dropped, so
                // that it appears in sim.received. The erase test relies on this to see its fourth
                // block.
                sim.Feed(chunk);
                return sim::KindAError(command, 0xE1);
            }
            return sim.Feed(chunk);
        });
    }

    // RefuseAfter does not reset this, so a test that installs the refusing device repeatedly must
    // set it to 0 itself.
    size_t seen_ = 0;
};

TEST_F(KilnFUnitAllocationTest, AReadWidenedToItsUnitKeepsOnlyTheAskedBytes)
{
    struct Case {
        const char* name;
        u32 unit, areaEnd;
        bool served;  // the device sends the whole widened range; else it refuses after a frame
        u32 flags;
    } cases[] = {
        {"64 KiB unit", 0x10000, 0x000FFFFF, true, 0},
        {"64 KiB unit, blank units skipped", 0x10000, 0x000FFFFF, true, Task_Read_KilnF::READ_SKIP_BLANK},
        {"2 GiB unit", 0x80000000, 0x7FFFFFFF, false, 0},
        {"2 GiB unit, blank units skipped", 0x80000000, 0x7FFFFFFF, false, Task_Read_KilnF::READ_SKIP_BLANK},
        {"4 GiB - 1 unit", 0xFFFFFFFF, 0xFFFFFFFE, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the area of the case before, so that the unit under test is the only one.
        device.memory = MemoryInfo();
        AddArea(AREA_CODE_FLASH_1, 0, c.areaEnd, c.unit, c.unit, 0);
        sim.memory.clear();
        for (u32 a = 0x100; a <= 0x1FF; ++a) sim.memory[a] = static_cast<u8>(a ^ 0x5A);
        Forget();
        seen_ = 0;
        if (!c.served) {
            RefuseAfter(0x15, true, 1);
        } else {
            // Puts the plain simulator back, whatever device an earlier case installed.
            link.SetDevice([this](const Bytes& chunk) { return sim.Feed(chunk); });
        }
        HexBuffer image;
        u32 result = 0;
        {
            // The cap ends with this scope, so the checks below may allocate freely.
            allocation::Capped capped(CAP);
            result = Task_Read_KilnF(Ranges({{0x100, 0x1FF}}), image, c.flags).Run(Session());
        }
        const auto read = std::find_if(sim.received.begin(), sim.received.end(),
                                       [](const sim::KindAFrameIn& f) { return !f.data && f.command == 0x15; });
        ASSERT_NE(read, sim.received.end());
        EXPECT_EQ(sim::BigEndian(read->payload, 0), 0u);
        // The end is inclusive: with a 64 KiB unit, 0x100 to 0x1FF is widened to 0 to 0xFFFF.
        EXPECT_EQ(sim::BigEndian(read->payload, 4), c.unit - 1) << "the device is asked for the whole unit";
        if (!c.served) {
            EXPECT_EQ(result, 0xE1000012u) << GetResultInternalMessage();
            continue;
        }
        ASSERT_EQ(result, 0u) << GetResultInternalMessage();
        EXPECT_EQ(image.GetDataRange(0, 0xFFFFFFFF).GetList().size(), 1u);
        for (u32 a = 0x100; a <= 0x1FF; ++a) {
            u8 byte = 0;
            image.GetData(a, 1, &byte, 0);
            ASSERT_EQ(byte, static_cast<u8>(a ^ 0x5A)) << std::hex << a;
        }
        EXPECT_TRUE(image.GetDataRange(0x200, 0xFFFFFFFF).IsEmpty()) << "nothing beyond the asked bytes";
    }
}

TEST_F(KilnFUnitAllocationTest, AnEraseOfOneByteBlocksSendsEachBlockAsItIsCut)
{
    // 64 MiB of 1-byte blocks: the device refuses the fourth erase.
    device.memory = MemoryInfo();
    // That makes 67,108,864 blocks, so even one byte of bookkeeping for each would break the cap.
    AddArea(AREA_CODE_FLASH_1, 0, 0x03FFFFFF, 1, 4, 0);
    // Three erases pass and the fourth is refused, which also keeps the test short.
    RefuseAfter(0x12, false, 3);
    {
        allocation::Capped capped(CAP);
        EXPECT_EQ(Task_Erase_KilnF(Ranges({{0, 0x03FFFFFF}})).Run(Session()), 0xE1000012u);
    }
    std::vector<u32> erased;
    for (const auto& f : sim.received) erased.push_back(sim::BigEndian(f.payload, 0));
    EXPECT_EQ(erased, (std::vector<u32>{0, 1, 2, 3}));

    // An address without an erase unit anywhere in the range: nothing is erased.
    AddArea(AREA_DATA_FLASH_1, 0x04000000, 0x040000FF, 0, 4, 0);
    Forget();
    {
        allocation::Capped capped(CAP);
        // The new area follows the first directly but has an erase unit of 0. The first 64 MiB
        // could be erased, yet nothing may be sent, so the whole range must be checked before the
        // first erase.
        EXPECT_EQ(Task_Erase_KilnF(Ranges({{0, 0x040000FF}})).Run(Session()), qvlerr::INVALID_ADDRESS);
    }
    EXPECT_TRUE(sim.received.empty());
}

}  // namespace
