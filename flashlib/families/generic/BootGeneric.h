/*
 * Declares the exchanges as static functions that keep no state of their own; what one call learns
 * reaches the next through the caller's lists and the device's own state. A connect reads the boot
 * code first, then lists the devices and selects one, does the same for the clock mode, and after
 * that asks for ratios, frequencies and memory layout. The nested structs carry the decoded
 * answers.
 */
#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

class AbstractDriver;

// The generic serial boot protocol with which a device is first met: single
// command bytes, framed commands (command, length, data, sum) and the
// device's acknowledge, error and data answers. Every function performs one
// command exchange over the link and returns a result code; failures are
// recorded as the thread's last result.
class BootGeneric {
public:
    // The code is four raw bytes with no terminator, and SelectDevice takes the same form back.
    // The connect task reads the third byte as the endian letter and cuts the name at its first
    // '('.
    struct DeviceInfo {
        u8 code[4];
        std::string name;
    };
    // Both ends belong to the area, so its size is end - start + 1: 0x0000 to 0x0FFF is 0x1000
    // bytes. Compute it in 64 bits, since the size of 0 to 0xFFFFFFFF does not fit in 32.
    struct AreaInfo {
        u32 start;
        u32 end;  // inclusive
    };
    // Which fields count depends on the flag GetBlockInfo returns: the short form has one entry
    // per block, the extended form one entry per run of blockCount equal blocks from start.
    struct BlockInfo {
        u32 start;
        u32 end;        // short form only
        u32 blockSize;  // extended form only
        u32 blockCount;  // extended form only
    };
    // The connect task takes the first entry as the CPU range and an optional second one as the
    // SCI range.
    struct FreqInfo {
        u32 minimum;  // Hz
        u32 maximum;  // Hz
    };
    // Signed ratio bytes: 1..127 multiply, 0x81..0xFF divide by the absolute value.
    struct MultRatioInfo {
        // For example, 0x04 multiplies by 4 and 0xFE, which is -2, divides by 2.
        std::vector<u8> ratios;
    };

    static constexpr u8 ACK = 0x06;
    static constexpr u32 WRITE_DATA_LIMIT = 1024;
    static constexpr u32 WRITE_DATA_AREA_LIMIT = 255;
    static constexpr u32 RATIO_BYTES_LIMIT = 250;
    static constexpr u8 ERASE_END_BLOCK = 0xFF;
    static constexpr u32 END_ADDRESS = 0xFFFFFFFF;

    static u32 GetBootCode(AbstractDriver* link, u8* code);
    static u32 GetBootCodeWithRetry(AbstractDriver* link, u8* code);
    static u32 GetDevice(AbstractDriver* link, std::vector<DeviceInfo>& list);
    static u32 SelectDevice(AbstractDriver* link, u8* status, const u8* code);
    static u32 GetClockMode(AbstractDriver* link, std::vector<u8>& list);
    static u32 SelectClockMode(AbstractDriver* link, u8 mode);
    static u32 GetMultiplicationRatio(AbstractDriver* link, std::vector<MultRatioInfo>& list);
    static u32 GetFrequency(AbstractDriver* link, std::vector<FreqInfo>& list);
    static u32 GetUserBootROM(AbstractDriver* link, std::vector<AreaInfo>& list);
    static u32 GetUserROM(AbstractDriver* link, std::vector<AreaInfo>& list);
    static u32 GetBlockInfo(AbstractDriver* link, std::vector<BlockInfo>& list, bool* extended);
    static u32 GetWriteSize(AbstractDriver* link, u16* size);
    static u32 GetExtensionExistence(AbstractDriver* link, u32* bits);
    static u32 GetDataAreaExistence(AbstractDriver* link, u8* value);
    static u32 GetDataROM(AbstractDriver* link, std::vector<AreaInfo>& list);
    static u32 GetClockType(AbstractDriver* link, std::vector<u8>& list);
    static u32 GetDataAreaProgSize(AbstractDriver* link, u8* size);
    static u32 SetBaudrate(AbstractDriver* link, u32 baud, u32 frequency, const std::vector<MultRatioInfo>& ratios);
    static u32 FinishDataSet(AbstractDriver* link, u8* status);
    static u32 WritePrepare(AbstractDriver* link, bool userBoot);
    static u32 ErasePrepare(AbstractDriver* link);
    static u32 CheckSum(AbstractDriver* link, u32* sum, u32 kind);
    static u32 AreaBlankCheck(AbstractDriver* link, u32 kind);
    static u32 GetBootStatus(AbstractDriver* link, u8* status, u8* error);
    static u32 Write(AbstractDriver* link, u32 address, u32 size, const u8* data);
    static u32 WriteDataArea(AbstractDriver* link, u32 address, u32 size, const u8* data);
    static u32 Read(AbstractDriver* link, u8* buffer, u32 address, u32 size, bool userBoot);
    static u32 EraseBlock(AbstractDriver* link, bool userBoot, u8 block);
    static u32 EraseBlockEX(AbstractDriver* link, u32 address);
    static u32 CheckIDCode(AbstractDriver* link, const u8* id, u8* status);
    static u32 GetLockBit(AbstractDriver* link, u32 address, bool userBoot, bool* locked);
    static u32 SetLockBit(AbstractDriver* link, u32 address, bool userBoot);
    static u32 GetAccessWindow(AbstractDriver* link, u32* start, u32* end);
    static u32 SetAccessWindow(AbstractDriver* link, u32 start, u32 end);
    static u32 GetAccessWindowProtect(AbstractDriver* link, bool* isProtected);
    static u32 SetAccessWindowProtect(AbstractDriver* link);
    static u32 GetBankSwapState(AbstractDriver* link, u8* state);
    static u32 SetBankSwapState(AbstractDriver* link, u8 state);
    static u32 ZeroTransmission(AbstractDriver* link, bool shortForm);
};
