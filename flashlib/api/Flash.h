#pragma once

#include <memory>
#include <string>

#include "api/FlashSession.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

class AbstractDriver;
class Driver_Wrapper;
class AbstractProt;
class DeviceInfo;
class EventControl;
class HexBuffer;

// The programming session behind a session handle: the caller's callbacks,
// the link (always inside the driver wrapper), the device description and
// the protocol engine, and the record every engine and task receives.
class Flash {
public:
    Flash();
    virtual ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    u32 Open(u32 protocol, u32 tool, const char* port, u32 interfaceType, u32 flags);
    u32 Close(u32 closeType);
    u32 Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image);
    void SetFlashCallback(QVL_FLASHHANDLE* handle, QVL_INFORMATIONPROC information, QVL_QUERYPROC query);
    // Hands the driver-log callback (null: none) to the link's wrapper; only on an open session.
    void SetDriverCallback(QVL_FLASHHANDLE* handle, QVL_DRIVERLOGPROC log);
    u32 SetConnectInfo(u32 kind, u32 length, const u8* bytes);
    u32 SetupClock(u8 clockKind, u32 value1, u32 value2, u32 value3);
    u32 GetClockInfo(tag_QVL_ClockInfo* info);
    u32 GetDeviceString(u32 kind, char* text);
    u32 GetDeviceInfo(u32 kind, u32* value);
    u32 GetMemoryInfo(tag_QVL_MemoryAreaInfo* areas) const;
    void SetConfiguration(u32 identifier, u32 value);
    u32 LoadBootImageFile(u32 kind, const char* file);
    u32 RangeCopyHex(const HexBuffer& source, HexBuffer& destination, u32 count, const u32* starts,
                     const u32* ends, u32 fillFlags) const;
    // The device description from a parameter file; the engine then completes its set-up.
    u32 LoadParameter(const char* file);
    u32 SaveParameter(const char* file) const;
    // Whether every data block of the image lies in the device's memory areas.
    u32 CheckAreaOver(const HexBuffer& image) const;
    u32 HasAreaData(const HexBuffer& image, u32 areaType) const;
    // Loads the external-loader configuration (null or empty: switches it off).
    u32 SetupExternalLoader(const char* file);
    // Reads a configuration file into the record, without a session.
    static u32 GetExternalLoaderInfo(const char* file, tag_QVL_ExternalLoaderInfo* info);

    bool IsOpen() const { return settings_.config[CONFIG_OPEN] != 0; }
    bool IsConnected() const { return settings_.config[CONFIG_CONNECTED] != 0; }
    const FlashSettings& GetSettings() const { return settings_; }
    EventControl& GetEvents() { return *events_; }
    DeviceInfo& GetDevice() { return *device_; }
    // Null until Open succeeded.
    AbstractDriver* GetDriver();
    AbstractProt* GetEngine() { return engine_.get(); }

private:
    void Release();

    std::unique_ptr<EventControl> events_;
    std::unique_ptr<Driver_Wrapper> driver_;  // owns the tool's link beneath it
    std::unique_ptr<DeviceInfo> device_;
    std::unique_ptr<AbstractProt> engine_;
    FlashSettings settings_;
    std::unique_ptr<FlashSession> session_;
};
