// What an SWD device answers: every debug-port, access-port and memory read
// of the connect task (OCD status, ID check, the words that size the memory
// map, unique ID and product name) and of a flash-library write takes its
// value from the fuzz input. The first byte picks the device-table row.
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/ApiConstants.h"
#include "families/swd/SwdDeviceTable.h"
#include "families/swd/Task_SWD_A.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "fuzz/common/FuzzSupport.h"
#include "image/HexBuffer.h"

namespace {

// Every reading a millisecond later, so that every poll ends.
class TickingClock : public FakeClock {
public:
    u64 SteadyMs() override
    {
        nowUs += 1000;
        return nowUs / 1000;
    }
};

class AnswerSwdLink : public FakeLink {
public:
    explicit AnswerSwdLink(fuzz::ByteStream& answers) : answers_(answers)
    {
        tool = TOOL_JLINK;
        interfaceType = INTERFACE_SWD;
    }
    u32 WriteAPDP(u8, bool, u32) override { return SetResult(0); }
    u32 ReadAPDP(u8, bool, u32* value) override
    {
        u8 bytes[4];
        if (!answers_.Take(bytes, 4)) return SetResult(qvlerr::TIMEOUT);
        *value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
        return SetResult(0);
    }
    u32 WriteMemory(u32, u32, const u8*) override { return SetResult(0); }
    u32 ReadMemory(u32, u32 count, u8* bytes) override
    {
        return answers_.Take(bytes, count) ? SetResult(0) : SetResult(qvlerr::TIMEOUT);
    }

private:
    fuzz::ByteStream& answers_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    TickingClock clock;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    AnswerSwdLink link(input);
    const FlashSession session{&events, &link, &device, &settings};
    device.swdTargetId = FlashLibraryDeviceId(input.Byte() % 22);
    Task_Connect_SWD_A connect;
    if (connect.Run(session) != 0) return 0;
    const AddressRange code = device.memory.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Write);
    if (code.IsEmpty()) return 0;
    HexBuffer image;
    const std::vector<u8> bytes(0x100, 0x5A);
    image.SetData(code.GetStartAddress(), 0x100, bytes.data(), 0);
    AddressRange range;
    range.AddTail(code.GetStartAddress(), code.GetStartAddress() + 0xFF);
    Task_Write_SWD_A write(range, image);
    write.Run(session);
    return 0;
}
