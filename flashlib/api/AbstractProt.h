#pragma once

#include "api/core/AddressRange.h"
#include "api/FlashSession.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

class HexBuffer;
struct tag_QVL_FlashLoaderInfo;

// A protocol engine: plans each device operation as a task list and runs it
// through its own task manager.
class AbstractProt {
public:
    AbstractProt() = default;
    AbstractProt(const AbstractProt&) = delete;
    AbstractProt& operator=(const AbstractProt&) = delete;
    virtual ~AbstractProt() = default;

    virtual u32 Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image) = 0;
    virtual u32 SetClockInfo(u8 clockKind, u32 value1, u32 value2, u32 value3) = 0;
    virtual u32 SetupClock() = 0;
    virtual u32 GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates) = 0;
    virtual u32 SetupBaudrate(u32 rate) = 0;
    // Completes the set-up after a parameter file was loaded.
    virtual u32 FinishSetup() = 0;
    // A value, not a result code.
    virtual u32 GetDeviceInfo(u32 kind) = 0;
    virtual u32 BlankCheck(u32 areaType, u32 option, u32* blank) = 0;
    virtual u32 AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                              u32 flags) = 0;
    virtual u32 Erase(u32 areaType, u32 flags) = 0;
    virtual u32 Write(const HexBuffer& image, u32 areaType, u32 flags) = 0;
    virtual u32 Verify(const HexBuffer& image, u32 areaType, u32 flags) = 0;
    virtual u32 Read(HexBuffer& image, u32 areaType, u32 flags) = 0;
    virtual u32 CheckSum(u32 method, u32 areaType, u32 option, u32* sum) = 0;
    virtual u32 RangeBlankCheck(u32 start, u32 end, u32 option, u32* blank) = 0;
    virtual u32 RangeEraseArray(const AddressRange& ranges, u32 flags) = 0;
    virtual u32 RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) = 0;
    virtual u32 RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) = 0;
    virtual u32 RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 flags) = 0;
    virtual u32 RangeCheckSum(u32 method, u32 start, u32 end, u32 option, u32* sum) = 0;
    virtual u32 WriteDeviceOption(const HexBuffer& image, u32 options, u32 flags) = 0;
    virtual u32 VerifyDeviceOption(const HexBuffer& image, u32 options, u32 flags) = 0;
    virtual u32 ReadDeviceOption(HexBuffer& image, u32 options, u32 flags) = 0;
    virtual u32 Disconnect() = 0;
    // A family-specific command of the device's boot firmware.
    virtual u32 BootCommand(u32 command, u32 parameter);
    virtual u32 LoadFlashLoader(const char* file, const tag_QVL_FlashLoaderInfo* info, u32 flags);

    // A new engine for the protocol number given to QVL_Open, or null.
    static AbstractProt* CreateProt(u32 protocol, const FlashSession& session);
};
