#pragma once

#include "api/core/Types.h"

class AbstractDriver;

// The single-byte boot protocol of low-power PYK devices: bare command
// bytes, each step acknowledged by 0x06, areas sized by one end byte.
class BootPYKB {
public:
    static constexpr u32 GROUP_SIZE = 4;

    // Reads and discards the device's answer to the mode byte; silence is no failure.
    static u32 SetMode(AbstractDriver* link, bool flag);
    // The size of the code flash or the data flash and the device's CRC-16 of it.
    static u32 ChipCRC(AbstractDriver* link, bool codeFlash, u32* size, u16* crc);
    // Starts the erase-and-program pass of an area; gives the area's size.
    static u32 ChipEPCommand(AbstractDriver* link, bool codeFlash, u32* size);
    // Sends data four bytes at a time, each group acknowledged.
    static u32 ChipEPData(AbstractDriver* link, bool codeFlash, const u8* data, u32 count, bool last);
};
