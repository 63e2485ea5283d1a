/*
 * Takes the host's external-flash definitions and keeps them in e_ExtfInfo. Every record with a
 * sector count is checked, its work RAM against the kept MCU areas, before the first one is
 * stored, so a refused call leaves the kept set unchanged.
 */
#include <cstring>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuRecords.h"
#include "memory/ExtFlashDef.h"
#include "memory/QMXExtFlashCmd.h"
#include "memory/SecureArea.h"

namespace {

// Whether the work RAM lies in one area of the list its location selects:
// the RAM areas for internal work RAM, the external areas otherwise.
bool WorkRamPlaced(const st_extf_info& e)
{
    using namespace mcu;
    const uint8_t* p = GetMcuAreaDataORV().data();
    const bool internal = e.workRamLocation == 0;
    const uint32_t countAt = internal ? area::kRamCount : area::kExCount;
    const uint32_t startAt = internal ? area::kRamStart : area::kExStart;
    const uint32_t endAt = internal ? area::kRamEnd : area::kExEnd;
    // The cap at kMaxAreas bounds the loop whatever count the area record holds.
    const uint32_t count = std::min(Le32(p, countAt), area::kMaxAreas);
    // The last byte is worked out in 64 bits: start 0x1000 with size 0x1000 gives 0x1FFF, and a
    // range running past 4 GiB does not wrap round into an area.
    const uint64_t last = uint64_t(e.workRamStart) + e.workRamSize - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (e.workRamStart >= Le32(p, startAt + 4 * i) && last <= Le32(p, endAt + 4 * i)) {
            return true;
        }
    }
    return false;
}

void CopyName(char* to, const char* from)
{
    // The field is cleared first and at most QMX_EXTF_PATH - 1 characters are copied, so the name
    // stays terminated even if the source fills its field.
    std::memset(to, 0, QMX_EXTF_PATH);
    std::memcpy(to, from, strnlen(from, QMX_EXTF_PATH - 1));
}

}  // namespace

extern "C" uint32_t QMXCmd_SetEXTF(const st_extf_info* records)
{
    return QmxExport([&]() -> uint32_t {
        if (records == nullptr) {
            return qmx::kErrArgument;
        }
        // The Qub has no external-flash writer: its definitions are ignored.
        if (qmx::kFirstVersion && CachedEmulatorType() == emu::kQub) {
            return qmx::kOk;
        }
        for (uint32_t n = 0; n < QMX_EXTF_COUNT; ++n) {
            if (records[n].sectorCount != 0 && (CheckExtfRecord(records[n]) != 0 || !WorkRamPlaced(records[n]))) {
                return qmx::kErrArgument;
            }
        }
        for (uint32_t n = 0; n < QMX_EXTF_COUNT; ++n) {
            // An unused entry only gets its count set to 0; its other fields keep their former
            // content, so sectorCount must be tested before they are read.
            e_ExtfInfo[n].sectorCount = records[n].sectorCount;
            if (records[n].sectorCount == 0) {
                continue;
            }
            e_ExtfInfo[n] = records[n];
            CopyName(e_ExtfInfo[n].script0, records[n].script0);
            CopyName(e_ExtfInfo[n].script1, records[n].script1);
            CopyName(e_ExtfInfo[n].script2, records[n].script2);
            CopyName(e_ExtfInfo[n].script3, records[n].script3);
        }
        return qmx::kOk;
    });
}
