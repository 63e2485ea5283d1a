#pragma once

#include <string>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// The emulator's USB device: found by its serial number, claimed, and
// reached through one bulk OUT and one bulk IN endpoint.
class AbstractUsb {
public:
    AbstractUsb() = default;
    AbstractUsb(const AbstractUsb&) = delete;
    AbstractUsb& operator=(const AbstractUsb&) = delete;
    virtual ~AbstractUsb() = default;

    // Full serial number of the first emulator whose serial number contains the filter.
    virtual u32 Find(const std::string& filter, std::string& name) = 0;
    virtual u32 Open(const std::string& serialNumber) = 0;
    virtual void Close() = 0;
    virtual bool SetTimeout(u32 milliseconds) = 0;
    virtual bool Send(u32 length, const u8* bytes) = 0;
    // Reads exactly the length.
    virtual bool Recv(u32 length, u8* buffer) = 0;
    virtual std::string GetName() const = 0;

    // New transport for the tool, or null when this build has none for it.
    static AbstractUsb* CreateUsb(u32 tool);
    // Fills at most `most` records; returns the number of emulators present.
    static u32 GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records);
};
