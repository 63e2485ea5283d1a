// Device answers to the PYK command layers: the first byte picks the
// exchange, the rest is what the device sends back, read as the exchange
// asks for it. Nothing may be read past an answer or written past a record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "families/pyk/BootPYKA.h"
#include "families/pyk/BootPYKB.h"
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
    const std::vector<u8> block(256, 0x5A);
    u8 byte = 0, second = 0;
    u16 word = 0;
    u32 size32 = 0;
    bool flagA = false, flagB = false;
    BootPYKA::SigData signature;
    BootPYKA::SecuritySetting a;
    BootPYKA::SecuritySettingProtC c;
    BootPYKA::FAWSettingProtC window;
    switch (data[0] % 16) {
    case 0: BootPYKA::GetSignature(&link, &signature); break;
    case 1: BootPYKA::SetBaudrate(&link, 115200, 33, &byte, &second); break;
    case 2: BootPYKA::GetSecurity(&link, &a); break;
    case 3: BootPYKA::GetSecurity_C(&link, &c, &flagA, &flagB); break;
    case 4: BootPYKA::GetFSWSetting_C(&link, &window); break;
    case 5: BootPYKA::GetBTBLS(&link, &byte, &flagA); break;
    case 6: BootPYKA::CheckSum(&link, 0, 0xFF, &word); break;
    case 7: BootPYKA::WriteData(&link, block.data(), 256, true, false); break;
    case 8: BootPYKA::SetSecurity(&link, a); break;
    case 9: BootPYKA::SetSecurity_C(&link, BootPYKA::SecuritySettingProtC{false, false, false, false, true}); break;
    case 10: BootPYKA::SetModeAutoDetect(&link, true, &byte); break;
    case 11: BootPYKA::Reset(&link); break;
    case 12: BootPYKB::ChipCRC(&link, true, &size32, &word); break;
    case 13: BootPYKB::ChipEPCommand(&link, false, &size32); break;
    case 14: BootPYKB::ChipEPData(&link, true, block.data(), 256, true); break;
    default: BootPYKB::SetMode(&link, true); break;
    }
    return 0;
}
