#pragma once

#include <string>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// A device in USB boot mode: found by its USB port path, claimed, and reached
// as a byte pipe whose replies arrive in packets.
class AbstractORVUsb {
public:
    AbstractORVUsb() = default;
    AbstractORVUsb(const AbstractORVUsb&) = delete;
    AbstractORVUsb& operator=(const AbstractORVUsb&) = delete;
    virtual ~AbstractORVUsb() = default;

    // Port name of the first device whose port name contains the filter.
    virtual u32 Find(const std::string& filter, std::string& name) = 0;
    virtual u32 Open(const std::string& name) = 0;
    virtual void Close() = 0;
    virtual bool SetTimeout(u32 milliseconds) = 0;
    virtual bool Send(u32 length, const u8* bytes) = 0;
    // The next packet, of at most GetRecvPacketSize bytes; the length may be
    // 0. Between two calls a read stays waiting at the device, so that what
    // it sends meanwhile is held by the host.
    virtual bool RecvPacket(u8* buffer, u32* length) = 0;
    // The next packet, waited for no longer than the time given; 0 takes only
    // one that has already come and waits for nothing. False when none came
    // in that time, which leaves the device usable, or on a failure.
    virtual bool RecvPacketWithin(u8* buffer, u32* length, u32 milliseconds) = 0;
    // About this many bytes are expected next; given before the request that
    // asks for them goes out. Reads then wait for their packets and one more
    // (UsbReadsAhead), so that whatever the device sends after the answer
    // reaches the host with the answer's last packet. False on a failure.
    virtual bool Expect(u32 bytes) = 0;
    virtual std::string GetName() const = 0;
    virtual u32 GetRecvPacketSize() const = 0;

    static AbstractORVUsb* CreateUsb(u32 tool);
    static u32 GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records);
};
