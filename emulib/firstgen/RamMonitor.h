#pragma once

#include <cstdint>
#include <vector>

#include "base/FirstGenRunServices.h"
#include "link/QMXCoverageCmd.h"

// The Durra's RAM monitor: four 1 KB blocks of target memory that the
// emulator watches while the target runs, with two bytes kept per address.
namespace firstgen {

inline constexpr uint32_t kErrRamMonitorSameBlock = 0x01030500, kErrRamMonitorBlockOff = 0x01030502,
                          kErrRamMonitorUnavailable = 0x01030503, kErrRamMonitorReply = 0x01030504;
inline constexpr uint32_t kRamMonitorBlockSize = 0x400;

// One inclusive range of offsets inside a block.
struct RrmdRange {
    uint32_t start;
    uint32_t end;
};
// The ranges merged so that no offset is fetched twice and adjacent or
// overlapping ranges become one, in their relative order.
std::vector<RrmdRange> optQmxRrmdData(const std::vector<RrmdRange>& ranges);

uint32_t SetRRMB(uint32_t blockMask, const QMX_RRMB_DATA* blocks);
uint32_t GetRRMB(QMX_RRMB_DATA* blocks);
uint32_t SetRRMI(uint32_t blockMask, const uint32_t* items);
uint32_t GetRRMD(uint32_t blockMask, const QMX_RRMD_DATA* request, QMX_RRMD_GET_DATA* result);
uint32_t ClrRRML();

// Sends the block record (all four flags and addresses) to the emulator.
uint32_t DO_Durra_SetRRMB(uint32_t blockMask, const QMX_RRMB_DATA& blocks);


}  // namespace firstgen
