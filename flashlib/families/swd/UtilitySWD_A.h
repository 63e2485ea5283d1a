#pragma once

#include <string>

#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/swd/SwdDeviceTable.h"

// Debug-port power and identification of the SWD family, the table of
// devices that are programmed through a flash library in their RAM, and the
// placement of that library. The functions that take the session read the
// device id from the description's 4-byte signature.
class UtilitySWD_A {
public:
    static constexpr u32 ID_MASK = SWD_ID_MASK;
    static constexpr u32 DESIGNER_BITS = SWD_DESIGNER_BITS;
    static constexpr u32 COMMAND_BLOCK_SIZE = 0x100;
    static constexpr u32 IMAGE_GAP = 0x80;  // between the stack top and the image
    static constexpr u32 BANK_MODE_ADDRESS = 0x0100A110;

    static u32 EnableDAP(const FlashSession& session);
    static u32 DisableDAP(const FlashSession& session);
    static u32 ClearAbort(const FlashSession& session);
    static u32 GetTargetId(const FlashSession& session, u32* id);
    static u32 ReadBankMode(const FlashSession& session, bool* dualBank);

    // Table queries by id.
    static bool IsFlashLibraryDevice(u32 id);
    static std::string GetDeviceName(u32 id);
    static std::string GetFLMFileName(u32 id);
    static u32 GetAreaMapType(u32 id);
    static u32 UidPrdRegType(u32 id);
    static bool SupportDFLCTL(u32 id);

    // Table queries for the session's device.
    static u32 DeviceId(const FlashSession& session);
    static bool SupportIdAuthentication(const FlashSession& session);
    static u32 GetSwdSpeedInfo(const FlashSession& session, u32* speed);
    static u32 GetCmdBuffAddr(const FlashSession& session);
    static u32 GetCmdDataBuffAddr(const FlashSession& session, bool first);
    static u32 GetCmdDataBuffSize(const FlashSession& session);
    static bool IsRamOverflow(const FlashSession& session, u32 imageSize);

    // Places and starts the device's flash library once.
    static u32 LoadFLM(const FlashSession& session);
    // Chooses which of the flash library and the external-memory loader,
    // which share the target RAM, is placed there.
    static u32 SelectRAMLoader(const FlashSession& session, bool external);
    static u32 SetFLMArea(const FlashSession& session, u32 areaType);
    // Releases the library; a failure of the release never replaces `result`.
    static u32 UnsetFLMArea(const FlashSession& session, u32 result);
};
