#pragma once

#include "link/AbstractUsb.h"
#include "link/platform/posix/LibUsbDevice.h"

// The Veska and Veska Lite emulators through libusb, found by serial number.
class VeskaLibUsb : public AbstractUsb {
public:
    VeskaLibUsb(u16 vendorId, u16 productId);

    u32 Find(const std::string& filter, std::string& name) override;
    u32 Open(const std::string& serialNumber) override;
    void Close() override;
    bool SetTimeout(u32 milliseconds) override;
    bool Send(u32 length, const u8* bytes) override;
    bool Recv(u32 length, u8* buffer) override;
    std::string GetName() const override;

    static u32 GetCommList(u16 vendorId, u16 productId, u32 most, tag_QVL_CommListInfo* records);

private:
    LibUsbDevice device_;
};

// Fills the listing records from the entries' names; returns the number of entries.
u32 FillCommList(const std::vector<std::string>& names, u32 most, tag_QVL_CommListInfo* records);
