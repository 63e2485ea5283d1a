#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

// The boot loader's operations, over the serial port or the debug probe as
// the session's UART flag says. Every operation records its result.
class BootMRL_A {
public:
    enum BLEBridgeMode : u8 { BLE_BRIDGE_ON = 1 };

    static constexpr u32 MAX_READ = 0xFFFF;
    static constexpr u32 MAX_WRITE = 65530;

    static u32 EraseQSPI(const MRLSession& s, u32 address, u32 size);
    static u32 WriteOTP(const MRLSession& s, u32 address, u32 size, const u8* data);
    static u32 ReadOTP(const MRLSession& s, u32 address, u32 size, u8* data);
    static u32 ReadQSPI(const MRLSession& s, u32 start, u32 end, u8* data);
    static u32 ChipEraseQSPI(const MRLSession& s);
    static u32 GetStateQSPI(const MRLSession& s, u8* a, u8* b, u8* c);
    static u32 DirectWriteQSPI(const MRLSession& s, u32 address, u32 size, const u8* data);
    static u32 ReadEFLash(const MRLSession& s, u32 start, u32 end, u8* data);
    static u32 DirectWriteEFlash(const MRLSession& s, u32 address, u32 size, const u8* data);
    static u32 EraseOQSPI(const MRLSession& s, u32 address, u32 size);
    static u32 ReadOQSPI(const MRLSession& s, u32 start, u32 end, u8* data);
    static u32 EraseEFlash(const MRLSession& s, u32 address, u32 size);
    static u32 GetStateOQSPI(const MRLSession& s, u8* a, u8* b, u8* c);
    static u32 DirectWriteOQSPI(const MRLSession& s, u32 address, u32 size, const u8* data);
    static u32 BleBridge(const MRLSession& s, u8 mode);
    static u32 ChangeBaudrate(const MRLSession& s, u32 baud);
    static u32 Dummy(const MRLSession& s, u8* reply);

    static u32 SetupBootloader(const MRLSession& s, const std::vector<u8>& image);
    // Loads and starts any executable through the boot ROM of a serial device.
    static u32 DownloadUserImage(const MRLSession& s, const std::vector<u8>& image);
};
