#include <algorithm>

#include "base/FirstGenFlashServices.h"
#include "memory/FlashWrite.h"
#include "mcu/WireBytes.h"

namespace firstgen {

namespace {

// The Qub takes at most this many erase-list entries per write start.
constexpr uint32_t kEntriesPerPiece = 407;

}  // namespace

// One write start per piece of the erase list; every piece repeats the
// total count, and the first failing piece ends the exchange.
uint32_t PROT_MCU_FWRITESTART_Qub(int32_t, int32_t eraseListFlag, const QMX_FCLR_DATA_ORV* eraseList,
                                  uint8_t writeProgram, uint8_t byteOrder)
{
    const bool listed = eraseListFlag == 1 && eraseList != nullptr;
    const uint32_t total = listed ? std::min(eraseList->count, QMX_FCLR_DATA_ORV::kRoom) : 0;
    uint32_t next = 0;
    do {
        WireBytes w;
        w.Put16(uint32_t(eraseListFlag));
        if (listed) {
            w.Put32(total);
            const uint32_t end = std::min(total, next + kEntriesPerPiece);
            for (; next < end; ++next) {
                w.Put32(eraseList->start[next]);
                w.Put8(eraseList->kind[next]);
            }
        }
        w.Put8(writeProgram);
        w.Put8(byteOrder);
        if (uint32_t r = ProtCommandBytes(kCmdFlashWriteStart, w)) {
            return r;
        }
    } while (listed && next < total);
    return 0;
}

}  // namespace firstgen
