#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

class AbstractDriver;

// The boot loader over a debug probe: the loader image is placed at target
// address 0 and takes each command through the mailbox record ("DBGP") that
// its image carries. Results are result codes unless said otherwise.
class PINDREL_IF_SWD {
public:
    static constexpr u32 MAGIC = 0x50474244;  // "DBGP" read little-endian
    static constexpr u32 RECORD_SIZE = 20;
    static constexpr u32 UPLOAD_PIECE = 8192;

    struct DeviceRegisterConfig {
        u32 maxImage;
        u32 address[4];
        u32 value[4];
        u32 triggerAddress;
        u32 restoreAddress;
        u32 restoreValue;
    };

    static void GetDeviceRegisterConfig(MRLDeviceFamily family, const DeviceRegisterConfig** config);
    static void SetSwdInterfaceAddress(const std::vector<u8>& image, SwdInterface& mailbox);
    static void SetPindrelInterface(PindrelInterface* mailbox, const std::vector<u8>& image);

    static bool ResetDevice(AbstractDriver& link, MRLDeviceFamily family);
    static bool WriteBootloader(AbstractDriver& link, const std::vector<u8>& image, u32 address);
    static bool UploadBootloader(AbstractDriver& link, MRLDeviceFamily family, const std::vector<u8>& image,
                                 u32 address);
    static u32 SetRunSwdField(AbstractDriver& link, PindrelInterface* mailbox, bool run);
    static u32 ContinueBootloader(AbstractDriver& link);

    static u32 SendCommandHeader(const MRLSession& session, u32 length, const u8* command);
    static u32 CheckReceivedACK(AbstractDriver& link, const PindrelInterface& mailbox, u32 timeoutMs, u32 nakResult);
    static u32 ReadDataBufferField(const MRLSession& session, u32 length, u8* bytes);
    static u32 WriteDataBufferField(const MRLSession& session, u32 length, const u8* bytes);
    static u32 ProcessCommand(const MRLSession& session, u32 length, const u8* command, u32 nakResult,
                              u32 timeoutMs);
    static bool IsRunningBootloader(const MRLSession& session);
};
