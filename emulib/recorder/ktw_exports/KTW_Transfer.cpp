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

// The block is only announced: the data reference is never read.
extern "C" uint32_t KTW_QynOut(uint32_t count, uint64_t)
{
    return KtwFrame(
        kWithoutSwitch, [&] { return count % 4 == 0; }, [&] { return QynOutExchange(count); });
}

// The vendor-control transfers move nothing in this build and always succeed;
// they run outside the frame and leave the error record alone.
extern "C" uint32_t KTW_VendorControlIn(uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) { return 0; }
extern "C" uint32_t KTW_VendorControlOut(uint8_t, uint16_t, uint16_t) { return 0; }
