#include <cstdint>

#include "recorder/CallFrame.h"
#include "recorder/DataTransfer.h"
#include "recorder/KtwQyn.h"

using namespace recorder;

// The block is received straight into data, so it must be there.
extern "C" uint32_t KTW_QynIn(uint32_t count, uint8_t* data)
{
    return KtwFrame(
        kWithoutSwitch, [&] { return count % 4 == 0 && (count == 0 || data != nullptr); },
        [&] { return QynInExchange(count, data); });
}

// The data reference is the address of the count bytes to send; a block
// announced to the emulator is always sent, so it must be there.
extern "C" uint32_t KTW_QynOut(uint32_t count, uint64_t data)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t(data));
    return KtwFrame(
        kWithoutSwitch, [&] { return count % 4 == 0 && (count == 0 || bytes != nullptr); },
        [&] { return QynOutExchange(count, bytes); });
}

// The vendor-control transfers move nothing in this build and always succeed;
// they run outside the frame and leave the error record alone.
extern "C" uint32_t KTW_VendorControlIn(uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) { return 0; }
extern "C" uint32_t KTW_VendorControlOut(uint8_t, uint16_t, uint16_t) { return 0; }
