// The memory and configuration tasks of KilnF devices, with the fuzz input
// as every answer of the device. The first byte picks the task and the flash
// technology, the next ones the range; the device description is that of a
// small KilnF device with every kind of area.
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "fakes/FakeClock.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "fuzz/common/AnswerLink.h"
#include "image/HexBuffer.h"

namespace {

struct Area {
    u32 type, start, end, erase, write, attribute;
};

constexpr Area kAreas[] = {
    {AREA_CODE_FLASH_1, 0x00000000, 0x00001FFF, 0x400, 4, AREA_ATTR_LOCK_BITS},
    {AREA_CODE_FLASH_2, 0x00100000, 0x001007FF, 0x400, 4, AREA_ATTR_BLOCKS_FROM_TOP},
    {AREA_DATA_FLASH_1, 0x00200000, 0x002003FF, 0x400, 4, 0},
    {AREA_USER_BOOT_1, 0x00200400, 0x00200BFF, 0x400, 4, 0},
    {AREA_CONFIG, 0x00120040, 0x0012007F, 0, 64, 0},
};

// Flash-technology records: ORV with whole-area erase, block erase and
// blank-aware reads, and the ZANT forms.
const std::vector<u8> kRecords[] = {
    {0x20, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00}, {0x20, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00},
    {0x20, 0x01, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00}, {0x10, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00},
    {0x10, 0x01, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00},
};

void Describe(DeviceInfo& device, const std::vector<u8>& record)
{
    device.deviceType = 1;
    device.protocolCode = 10;
    device.deviceCode = record;
    for (const Area& area : kAreas) {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(area.type, device.protocolCode);
        a.start = area.start;
        a.size = area.end - area.start + 1;
        a.eraseUnit = area.erase;
        a.writeUnit = area.write;
        a.readUnit = area.write;
        a.checksumUnit = area.erase;
        a.attribute = area.attribute;
        device.memory.AddArea(a);
    }
}

// A span inside one area, as every caller hands them to these tasks.
AddressRange Range(fuzz::ByteStream& input, const Area& area)
{
    const u32 size = area.end - area.start + 1;
    const u32 first = input.Word() % size;
    const u32 last = first + input.Word() % (size - first);
    AddressRange r;
    r.AddTail(area.start + first, area.start + last);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    const u8 choice = input.Byte();
    const Area& area = kAreas[input.Byte() % std::size(kAreas)];
    FakeClock clock;
    EventControl events;
    DeviceInfo device;
    Describe(device, kRecords[(choice >> 4) % std::size(kRecords)]);
    FlashSettings settings;
    fuzz::AnswerLink link;
    link.timeout = 2000;
    const FlashSession session{&events, &link, &device, &settings};

    const AddressRange range = Range(input, area);
    HexBuffer image;
    for (const Address& a : range.GetList()) image.FillData(a.start, a.end - a.start + 1, 0xA5, 0);
    link.AnswerFrom(&input);
    u32 sum = 0;
    switch (choice % 8) {
    case 0: Task_BlankCheck_KilnF(range).Run(session); break;
    case 1: Task_Erase_KilnF(range).Run(session); break;
    case 2: Task_Write_KilnF(range, image).Run(session); break;
    case 3: Task_Verify_KilnF(range, image).Run(session); break;
    case 4: {
        HexBuffer read;
        Task_Read_KilnF(range, read, choice & 0x80 ? Task_Read_KilnF::READ_SKIP_BLANK : 0).Run(session);
        break;
    }
    case 5: Task_ReadVerify_KilnF(range, image, (choice & 0x80) != 0).Run(session); break;
    case 6:
        Task_CheckSum_KilnF(choice & 0x80 ? Task_CheckSum_KilnF::KIND_RANGE_CRC : 1, area.type,
                            range.GetStartAddress(), range.GetEndAddress(), &sum)
            .Run(session);
        break;
    case 7: Task_ClearConfig_KilnF().Run(session); break;
    }
    return 0;
}
