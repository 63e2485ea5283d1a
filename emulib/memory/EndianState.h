#pragma once

#include <cstdint>

// The target's byte order as the MCU's mode registers give it, kept from
// the connection (or the last reset) for every access that needs it.

// 0 little, 1 big, 3 an invalid setting.
uint32_t GetMcuEndian(uint32_t* order);

uint32_t SetEndianState();
// 0 little, 1 big, -1 when it could not be worked out.
int32_t GetEndianState();
// The byte order as a wire flag: 1 big, 0 otherwise.
uint8_t TargetByteOrder();
// The byte order the host set for the target, as a wire flag.
uint8_t HostByteOrder();
// Not worked out yet: the next use reads it from the target.
void InitEndianState();
