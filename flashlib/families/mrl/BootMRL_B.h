#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

// The programming firmware's actions: over the probe mailbox (mistrel) or,
// with the UART flag set, over a serial line in CRC-32 frames (corvane).
// Every action records its result.
class BootMRL_B {
public:
    static u32 DownloadFirmware(const MRLSession& s, const std::vector<u8>& image, u8 checksum);
    static u32 SetupBootloader(const MRLSession& s, const std::vector<u8>& image);
    static void AppendMetaDataForCorvane(std::vector<u8>& image, u8 meta);

    static u32 ActionSPIRead(const MRLSession& s, u32 address, u16 count, u8* data);
    static u32 ActionSPIWrite(const MRLSession& s, u32 address, u16 count, const u8* data);
    static u32 ActionSPIID(const MRLSession& s, u8* a, u8* b, u8* c);
    static u32 ActionSPIEraseBlock(const MRLSession& s, u32 address, u16 size);
    static u32 ActionOTPRead(const MRLSession& s, u32 address, u16 count, u8* data);
    static u32 ActionOTPWrite(const MRLSession& s, u32 address, u16 count, const u8* data);
    static u32 ActionUartBaud(const MRLSession& s, u32 baud);
    static u32 ActionReadVersion(const MRLSession& s, std::string* version);
};
