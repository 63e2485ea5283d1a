#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/FlashSession.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

class ExternalLoaderConfiguration;
class HexBuffer;

// External flash of the SWD devices that carry one: a loader of this library
// and the caller's flash library from the external-loader configuration
// share the target RAM with the on-chip flash library and are driven through
// a command block of their own. Every function that takes the session works
// on the session's device; without a table entry for it they fail with
// 0xE3000106 (the buffer queries answer 0).
class ExternalMemory {
public:
    enum Command : u8 {
        CMD_INITIALIZE = 1,
        CMD_ERASE_SECTOR = 2,
        CMD_ERASE_CHIP = 3,
        CMD_PROGRAM_DATA = 4,
        CMD_UNINITIALIZE = 5,
        CMD_READ_DATA = 6
    };
    static constexpr u32 COMMAND_BLOCK_SIZE = 256;
    static constexpr u32 BLOCK_RETURN_VALUE = 20;

    static bool IsUsedLoaderSetting(u32 deviceId);
    // The areas where the device can map external memory; false for a device
    // without external memory, the list then unchanged.
    static bool CreateValidExternalMemoryAreas(u32 deviceId, u32 protocolCode,
                                               std::vector<tag_QVL_MemoryAreaInfo>& areas);

    static u32 GetDataBufferSize(const FlashSession& session);
    static u32 GetDataBufferAddress(const FlashSession& session, bool first);
    static u32 GetCommandBlockAddress(const FlashSession& session);

    static u32 SetupLibraryWithLoader(const FlashSession& session);
    // Ends the loader; a failure of the clean-up never replaces `result`.
    static u32 UnsetLibraryWithLoader(const FlashSession& session, u32 result);

    static u32 RunInitialize(const FlashSession& session, u32 word);
    static u32 RunUninitialize(const FlashSession& session, u32 word);
    static u32 RunEraseChip(const FlashSession& session);
    static u32 RunEraseSector(const FlashSession& session, u32 address, u32 expected, u32 timeoutMs);
    static u32 SetupProgramData(const FlashSession& session, u32 length, const u8* bytes, bool first);
    static u32 RunProgramData(const FlashSession& session, u32 address, u32 length, bool first);
    static u32 CheckStatusProgramData(const FlashSession& session, u32 expected, u32 timeoutMs);
    static u32 RunReadData(const FlashSession& session, u32 address, u8* out, u32 length, bool first);

    // The bytes of a loader file, and the flash library of the configuration.
    // A span longer than `room` (the space the caller has for it) is refused
    // with 0xE2000004 before it is read.
    static u32 LoadLoaderData(const FlashSession& session, const std::string& loaderFile, std::vector<u8>& out,
                              u64 room);
    static u32 LoadLibraryData(const ExternalLoaderConfiguration& configuration, std::vector<u8>& out, u64 room);
    // The configuration's file loaded into `image`, and the span of its flash
    // library there: `length` bytes from `first`, checked against the
    // configuration's largest library size but not read.
    static u32 LoadLibraryImage(const ExternalLoaderConfiguration& configuration, HexBuffer& image, u32& first,
                                u32& length);
};
