#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "families/generic/BootGeneric.h"

struct Ratio;

// Brings a device into its boot mode over a serial link or SWD, reads its
// boot code and, for the families whose boot firmware answers here, fills
// the device and memory descriptions.
class Task_Connect_Generic : public AbstractTask {
public:
    // Connect flags.
    static constexpr u32 FLAG_LITTLE_ENDIAN = 0x2;
    static constexpr u32 FLAG_BIG_ENDIAN = 0x4;
    static constexpr u32 FLAG_PARAMETERS_AUTHORITATIVE = 0x10;
    static constexpr u32 DEFAULT_SWD_SPEED = 1500000;
    static constexpr u32 MAX_PATTERN_WORDS = 128;

    Task_Connect_Generic(u32 mode, u32 flags, u32 speed, u8* bootCode)
        : mode_(mode), flags_(flags), speed_(speed), bootCode_(bootCode)
    {
    }

    u32 Run(const FlashSession& session) override;

    // The mode-entry words for a device type, interface type and mode; 0 when there is none.
    static u32 _GetModeEntryPattern(u32 deviceType, u32 interfaceType, u32 mode, u16* words);
    // 0x80 and 0 are no ratio.
    static bool _ConvertRatio(u8 code, Ratio& ratio);
    // Support-clock numbers of clock types 0, 1 and 2; 0 for any other type.
    static s32 _ConvertClkType(u8 type);
    static std::string _GetDeviceName(const std::string& name);
    static u32 _GetAreaType(const std::vector<BootGeneric::AreaInfo>& userAreas,
                            const std::vector<BootGeneric::AreaInfo>& userBootAreas,
                            const std::vector<BootGeneric::AreaInfo>& dataAreas, u32 address);

private:
    u32 _RunInternal(const FlashSession& session);
    u32 _RunModeEntry_SerialBoot(const FlashSession& session, u32 deviceType, u32 interfaceType);
    u32 _DebuggerConnect(const FlashSession& session);
    static void _DebuggerCleanup(const FlashSession& session);
    static u32 _RunModeEntry_SwdBoot(const FlashSession& session);
    u32 _ConnectORVGen1(const FlashSession& session);
    u32 _ConnectKilnF(const FlashSession& session, u8 bootCode);
    u32 _SetupDeviceType(const FlashSession& session);
    static u32 _SetupClockMode(const FlashSession& session);
    static u32 _InqueryCpuRatio(const FlashSession& session);
    static u32 _InqueryFrequency(const FlashSession& session);
    static u32 _InquerySupportClock(const FlashSession& session);
    static u32 _InqueryAreaInformation(const FlashSession& session);
    static u32 _InqueryExtension(const FlashSession& session);

    bool IsAuthoritative() const { return (flags_ & FLAG_PARAMETERS_AUTHORITATIVE) != 0; }

    u32 mode_;
    u32 flags_;
    u32 speed_;
    u8* bootCode_;
    bool noResponse_ = false;
};
