// Device answers to the MRL command layers over a serial line: the first byte
// picks the exchange, the rest is what the boot loader or the programming
// firmware sends back, read as the exchange asks for it. Nothing may be read
// past an answer or copied past the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static FakeClock clock;
    const std::vector<u8> answer(data + 1, data + size);
    bool first = true;
    FakeLink link([&](const std::vector<u8>&) {
        if (!first) return std::vector<u8>{};
        first = false;
        return answer;
    });
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    const FlashSession core{&events, &link, &device, &settings};
    MRLDeviceState state;
    state.boot.uartConnection = true;
    const MRLSession s{core, state};
    std::vector<u8> buffer(0x10000);
    const std::vector<u8> payload(64, 0x5A);
    u8 a = 0, b = 0, c = 0;
    std::string version;
    switch (data[0] % 10) {
    case 0: BootMRL_A::ReadOQSPI(s, 0, 0xFF, buffer.data()); break;
    case 1: BootMRL_A::ReadQSPI(s, 0x1000, 0x1003, buffer.data()); break;
    case 2: BootMRL_A::ReadOTP(s, 0x10, 6, buffer.data()); break;
    case 3: BootMRL_A::GetStateOQSPI(s, &a, &b, &c); break;
    case 4: BootMRL_A::GetStateQSPI(s, &a, &b, &c); break;
    case 5: BootMRL_A::DirectWriteOQSPI(s, 0, 64, payload.data()); break;
    case 6: BootMRL_A::EraseOQSPI(s, 0, 0x1000); break;
    case 7: BootMRL_B::ActionReadVersion(s, &version); break;
    case 8: BootMRL_B::ActionOTPRead(s, 0x2FD0, 4, buffer.data()); break;
    default: BootMRL_B::ActionUartBaud(s, 115200); break;
    }
    return 0;
}
