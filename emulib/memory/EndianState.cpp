#include "memory/EndianState.h"

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/MemProt.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr uint32_t kModeMonitor = 0x00080000;
constexpr uint32_t kMdeSingleChip = 0xFFFFFF80;
constexpr uint32_t kMdeUserBoot = 0xFF7FFFF8;
constexpr QMXENM_MACCESS_SIZE kWord = 1;

int32_t s_nEndianState = -1;

}  // namespace

uint32_t GetMcuEndian(uint32_t* order)
{
    const uint32_t kind = GetFwCtrlData()[0];
    if (kind == 0) {
        uint32_t monitor = 0;
        if (uint32_t r = GetMcuSfrValue(kModeMonitor, kWord, &monitor)) {
            return r;
        }
        *order = (monitor >> 7) & 1;
        return 0;
    }
    uint32_t address = GetMcuDefData()[def::kEndianReg];
    if (kind == 1 && GetPmodeDataORV() == pmode::kUserBoot) {
        address = kMdeUserBoot;
    } else if (kind == 1) {
        // A boot swap moves the option words down by the size of a swap region.
        if (uint32_t r = SwappedAddress(kMdeSingleChip, &address)) {
            return r;
        }
    }
    // The word comes through the direct read, its first byte the least
    // significant, whatever byte order the area has.
    uint8_t b[4] = {};
    const QMXENM_MACCESS_SIZE lng = 2;
    const uint32_t one = 1;
    if (uint32_t r = PROT_MCU_DDUMP(1, &address, 1, &lng, 1, &one, b)) {
        return r;
    }
    const uint32_t bits = b[0] & 7;
    *order = bits == 7 ? 0 : bits == 0 ? 1 : 3;
    return 0;
}

uint32_t SetEndianState()
{
    const uint32_t kind = GetFwCtrlData()[0];
    // The first version asks the MCU itself for option-setting kind 3.
    if (kind == 1 || kind == 2 || (!qmx::kFirstVersion && kind == 3)) {
        s_nEndianState = HostByteOrder();
        return qmx::kOk;
    }
    uint32_t order = 0;
    if (uint32_t r = GetMcuEndian(&order)) {
        return r;
    }
    s_nEndianState = int32_t(order);
    return qmx::kOk;
}

int32_t GetEndianState()
{
    // Working the byte order out reads a register, whose own byte order may
    // fall back on this state: that read meets it not yet worked out.
    static bool working = false;
    if (s_nEndianState == -1 && !working) {
        working = true;
        SetEndianState();
        working = false;
    }
    return s_nEndianState;
}

uint8_t TargetByteOrder() { return GetEndianState() == 1 ? 1 : 0; }

uint8_t HostByteOrder() { return GetEndianDataORV() == 0 ? 0 : 1; }

void InitEndianState() { s_nEndianState = -1; }
