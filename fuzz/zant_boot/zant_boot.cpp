// The connect, set-up and memory tasks of Drov and ZANT Gen2 devices, with
// the fuzz input as every answer of the device. The first byte picks the
// family and the task, the next ones the range inside a small code flash.
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "fakes/FakeClock.h"
#include "families/zant/Task_Connect_Zant.h"
#include "families/zant/Task_Memory_Zant.h"
#include "fuzz/common/AnswerLink.h"
#include "image/HexBuffer.h"

namespace {

// Runs one task per input against a device record filled in by hand, so the memory tasks need no
// connect first. The first byte and two words are consumed for the choices, and the link answers
// from what remains of the same stream. The address range and the image cover the same bytes.
constexpr u32 CODE = 0x00000000, CODE_SIZE = 0x2000;

void Describe(DeviceInfo& device)
{
    // Set first because CreateMemoryArea takes it as an argument. It stays the same whichever
    // family the input picks.
    device.protocolCode = DEVICE_PROTOCOL_DROV;
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, device.protocolCode);
    a.start = CODE;
    a.size = CODE_SIZE;
    a.eraseUnit = 0x400;
    a.writeUnit = 0x80;
    a.readUnit = 4;
    a.checksumUnit = 4;
    device.memory.AddArea(a);
    const std::vector<u8> id(32, 0x3C);
    device.SetConnectInfo(1, 32, id.data());
    device.SetConnectInfo(10, 32, id.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    const u8 choice = input.Byte();
    const u32 first = input.Word() % CODE_SIZE;
    // Since first is below CODE_SIZE, the divisor is at least 1 and last stays inside the flash.
    // With first 0x1F00 the divisor is 0x100, so last is at most 0x1FFF.
    const u32 last = first + input.Word() % (CODE_SIZE - first);
    const ZantFamily& family = (choice & 0x80) != 0 ? ZANT_GEN2 : ZANT_DROV;
    FakeClock clock;
    EventControl events;
    DeviceInfo device;
    Describe(device);
    FlashSettings settings;
    fuzz::AnswerLink link;
    link.burst = (choice & 0x40) != 0;
    const FlashSession session{&events, &link, &device, &settings};

    AddressRange range;
    range.AddTail(CODE + first, CODE + last);
    HexBuffer image;
    // The range end is inclusive, hence the + 1: equal first and last give one byte.
    image.FillData(CODE + first, last - first + 1, 0xA5, 0);
    link.AnswerFrom(&input);
    u32 sum = 0;
    // The low three bits pick the task, apart from the option bits above them. 0xA4 gives case 4
    // with ZANT_GEN2 and OPT_READ_COMMAND_14, without burst.
    switch (choice % 8) {
    case 0: Task_Connect_Zant(family, ZantSvrMode::Default, &image).Run(session); break;
    case 1: Task_SetupBaudrate_Zant(family, 115200).Run(session); break;
    case 2: Task_Erase_Zant(range).Run(session); break;
    case 3: Task_Write_Zant(range, image).Run(session); break;
    case 4: {
        HexBuffer read;
        Task_Read_Zant(family, range, read, (choice & 0x20) != 0 ? OPT_READ_COMMAND_14 : 0).Run(session);
        break;
    }
    case 5: Task_ReadVerify_Zant(family, range, image).Run(session); break;
    case 6: Task_CheckSum_Zant(range.GetStartAddress(), range.GetEndAddress(), &sum).Run(session); break;
    case 7: Task_SetupClock_Zant(12000000, 48000000).Run(session); break;
    }
    return 0;
}
