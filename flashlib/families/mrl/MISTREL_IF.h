/*
 * Defines the mailbox protocol between the host and the firmware in target RAM: the load settings
 * for a chip, the status bytes and the steps of an action. The class holds no state, so the link
 * and the mailbox addresses are passed in or come from the session.
 */
#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

class AbstractDriver;

// The programming firmware in target RAM, reached through the probe: each
// action goes through a mailbox of fixed addresses.
class MISTREL_IF {
public:
    // Filled by position in the source file, so the order of the fields must not change.
    struct DeviceConfig {
        u32 loadAddress;
        u32 ramSize;
        u32 controlRegister;
    };

    // Shows that the firmware has started; posting the first action clears it.
    static constexpr u8 READY = 'Z';
    // The action is finished and its answer is waiting in the mailbox.
    static constexpr u8 DONE_WITH_DATA = 0x82;
    static constexpr u8 DONE = 0x83;
    static constexpr u8 FAILED = 0x84;
    // Unlike FAILED, this is not handed back as an answer but ends the poll with an error.
    static constexpr u8 FATAL = 0x86;

    static void GetDeviceConfig(u32 chipId, const DeviceConfig** config);
    static void SetMemoryInterface(u32 chipId, MistrelInterface* mailbox);
    static u32 CheckReadyCommand(AbstractDriver& link, const MistrelInterface& mailbox, u32 timeoutMs);
    static bool WriteBootloader(AbstractDriver& link, const std::vector<u8>& image, u32 address);
    static u32 UploadBootloader(AbstractDriver& link, const std::vector<u8>& image, const DeviceConfig* config);
    static u32 SetActionCommand(AbstractDriver& link, const MistrelInterface& mailbox, u8 action, u16 length,
                                u32 address);
    static u32 WriteTargetMemory(AbstractDriver& link, const MistrelInterface& mailbox, u16 length, const u8* data);
    static u32 CheckRecievedCommandResponse(AbstractDriver& link, const MistrelInterface& mailbox, u32 timeoutMs,
                                            u8* answer);
    static u32 GetErrorCode(AbstractDriver& link, const MistrelInterface& mailbox, u32 result);
    static u32 ProcessCommand(AbstractDriver& link, const MistrelInterface& mailbox, u8 action, u16 length,
                              u32 address, u8* answer, u32 timeoutMs);
    static bool IsRunningBootloader(const MRLSession& s);
};
