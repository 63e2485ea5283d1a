#pragma once

#include <functional>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "families/halcyra/BootHalcyra.h"

class MemoryInfo;

// What the Halcyra engine decides, from the device's answers and the
// session's settings alone.

// The memory map of the device's area records, in their order: 0, or
// 0xE3000106 (recorded) for an area kind the library does not support.
u32 BuildHalcyraMemory(const std::vector<BootHalcyra::AreaInfo>& records, u32 protocolCode, u32 checksumUnit,
                       MemoryInfo& memory);

// The order in which the ranges of a write go to the device.
AddressRange HalcyraWriteOrder(const MemoryInfo& memory, u32 sessionProtocol, bool type2Device,
                               const AddressRange& ranges);
// The order of the ranges of an erase, a verify and of the data of a write.
AddressRange HalcyraVerifyOrder(const MemoryInfo& memory, u32 sessionProtocol, const AddressRange& ranges);

// The tasks of a write or verify over the addresses that hold image data.
struct HalcyraWritePlan {
    AddressRange erase;
    AddressRange write;
    AddressRange verify;
};
HalcyraWritePlan PlanHalcyraWrite(const MemoryInfo& memory, u32 sessionProtocol, bool type2Device,
                                  const AddressRange& addresses, bool write, bool verify, u32 options);

// The rates offered, in order: candidates up to the ceiling that the link supports.
std::vector<u32> HalcyraBaudrates(bool riscv, bool serialPort, u32 clockFrequency,
                                  const std::function<bool(u32)>& linkSupports);
