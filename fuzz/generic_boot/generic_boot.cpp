// The generic boot protocol: the connect task (which also reaches the KilnF
// identification) and the memory tasks of a connected device, with the fuzz
// input as every answer of the device. The first byte picks the task; the
// memory tasks start from a device that a simulator brought through connect.
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "fakes/FakeClock.h"
#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Memory_Generic.h"
#include "fuzz/common/AnswerLink.h"
#include "image/HexBuffer.h"
#include "sim/GenericBootSim.h"

namespace {

AddressRange Range(fuzz::ByteStream& input)
{
    // Within and around the simulated device's first areas.
    const u32 start = (input.Word() & 0x0013FFFF);
    const u32 length = (input.Word() & 0x3FF) + 1;
    AddressRange r;
    r.AddTail(start, start + length - 1);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    const u8 choice = input.Byte() % 7;
    FakeClock clock;
    EventControl events;
    DeviceInfo device;
    device.deviceType = 1;
    FlashSettings settings;
    fuzz::AnswerLink link;
    const FlashSession session{&events, &link, &device, &settings};
    u8 bootCode = 0;

    if (choice != 0) {
        sim::GenericBootSim sim;
        sim.clockModes = {0x00};
        sim.ExpectLongSync(true);
        link.SetDevice([&sim](const std::vector<u8>& chunk) { return sim.Feed(chunk); });
        FUZZ_CHECK(Task_Connect_Generic(1, 0, 0, &bootCode).Run(session) == 0);
        link.SetDevice(nullptr);
    }

    HexBuffer image;
    const AddressRange range = choice == 0 ? AddressRange() : Range(input);
    for (const Address& a : range.GetList()) image.FillData(a.start, a.end - a.start + 1, 0x5A, 0);
    link.AnswerFrom(&input);
    u32 sum = 0;
    switch (choice) {
    case 0: Task_Connect_Generic(1, input.Byte() & 0x16, 0, &bootCode).Run(session); break;
    case 1: Task_Erase_Generic(range).Run(session); break;
    case 2: Task_Write_Generic(range, image).Run(session); break;
    case 3: Task_Read_Generic(range, image, input.Byte() & 1 ? Task_Read_Generic::OPTION_SKIP_BLANK : 0).Run(session); break;
    case 4: Task_ReadVerify_Generic(range, image).Run(session); break;
    case 5: Task_BlankCheck_Generic(input.Byte() & 1 ? AREA_CODE_FLASH_1 : AREA_DATA_FLASH_1).Run(session); break;
    case 6: Task_CheckSum_Generic(input.Byte() & 1 ? AREA_CODE_FLASH_1 : AREA_DATA_FLASH_1, &sum).Run(session); break;
    }
    return 0;
}
