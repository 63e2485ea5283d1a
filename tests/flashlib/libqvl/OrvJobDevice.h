#pragma once

#include <vector>

#include "api/core/Types.h"
#include "sim/KilnFBootDevice.h"

// The KilnF ORV device in boot mode that a caller's whole programming job
// meets, on Linux inside the test and under Wine behind a pseudo-terminal.
namespace orvjob {

// Where the device's signature puts its areas: code flash at the top of the
// address space, user boot below 0xFF800000, data flash at 0x00100000.
constexpr u32 CODE1 = 0xFFFFE000, CODE1_END = 0xFFFFFFFF;
constexpr u32 BOOT = 0xFF7FFC00, BOOT_END = 0xFF7FFFFF;
constexpr u32 DATA1 = 0x00100000, DATA1_END = 0x001007FF;
// The areas one job names, in its order.
constexpr u32 STARTS[] = {CODE1, DATA1, BOOT};
constexpr u32 ENDS[] = {CODE1_END, DATA1_END, BOOT_END};
constexpr u32 AREA_COUNT = sizeof(STARTS) / sizeof(STARTS[0]);

// The device asks for this ID code before it answers anything else.
constexpr u8 ID_CODE_BYTE = 0x5C;
constexpr u32 ID_CODE_SIZE = 16;
constexpr u32 INPUT_CLOCK = 12000000;
constexpr u32 RATE = 115200;

inline void Configure(sim::KilnFSim& kilnf)
{
    kilnf.typeCode = {0x20, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};  // ORV, area erase, 4-byte units
    kilnf.signature = sim::KilnFSignature("TESSARO-ORV-K", {{0x400, 8}, {}, {}, {}, {0x400, 1}, {0x400, 2}}, false);
    kilnf.areaSpans = {{0x00, {CODE1, CODE1_END}}, {0x20, {DATA1, DATA1_END}}, {0x10, {BOOT, BOOT_END}}};
    kilnf.idAuth = 0x00;
    kilnf.idCode = std::vector<u8>(ID_CODE_SIZE, ID_CODE_BYTE);
}

// Bytes left from an earlier program, which a job with erase clears.
inline void LeaveOldContents(sim::KilnFSim& kilnf)
{
    kilnf.memory[CODE1 + 0x1800] = 0x00;
    kilnf.memory[DATA1 + 0x700] = 0x11;
}

}  // namespace orvjob
