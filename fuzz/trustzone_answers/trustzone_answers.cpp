// Device answers to the trust-zone command layers and connect tasks: the
// input is what the device sends, served to the library's reads in order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/Task_Connect_LYXTZ.h"
#include "families/trustzone/Task_Connect_ORVPZ.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static FakeClock clock;  // the waits of the boot-ROM handshake cost nothing
    const std::vector<u8> answers(data + 1, data + size);
    FakeLink link;
    link.Inject(answers);
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    const FlashSession session{&events, &link, &device, &settings};
    u8 buffer[4096];
    u32 count = 0;
    switch (data[0] % 6) {
    case 0: {
        Task_Connect_LYXTZ task({true, 2});
        task.Run(session);
        break;
    }
    case 1: {
        Task_Connect_ORVPZ task({true, 3}, 0x2);
        task.Run(session);
        break;
    }
    case 2: BootLYXTZ::Read(&link, 0x1000, 0x1000 + sizeof buffer - 1, buffer); break;
    case 3: BootLYXTZ::GetSipFlashVarious(&link, 17, 100, buffer, &count); break;
    case 4: BootLYXTZ_B::CommunicateSettingPhase(&link); break;
    default: BootLYXTZ_B::DownloadImage(&link, {1, 2, 4}, true, 0x11); break;
    }
    return 0;
}
