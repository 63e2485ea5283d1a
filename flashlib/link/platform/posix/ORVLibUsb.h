/*
 * Declares the USB boot link as a thin layer over a device object held by value, which therefore
 * lives exactly as long as the link.
 */
#pragma once

#include "link/AbstractORVUsb.h"
#include "link/platform/posix/LibUsbDevice.h"

// A device in USB boot mode through libusb, found by its port path.
class ORVLibUsb : public AbstractORVUsb {
public:
    ORVLibUsb(u16 vendorId, u16 productId);

    u32 Find(const std::string& filter, std::string& name) override;
    u32 Open(const std::string& name) override;
    void Close() override;
    bool SetTimeout(u32 milliseconds) override;
    bool Send(u32 length, const u8* bytes) override;
    bool RecvPacket(u8* buffer, u32* length) override;
    bool RecvPacketWithin(u8* buffer, u32* length, u32 milliseconds) override;
    bool Expect(u32 bytes) override;
    std::string GetName() const override;
    u32 GetRecvPacketSize() const override;

    // Writes at most the given number of records but returns the number of devices found, which
    // can be larger.
    static u32 GetCommList(u16 vendorId, u16 productId, u32 most, tag_QVL_CommListInfo* records);

private:
    LibUsbDevice device_;
};
