#pragma once

#include "windows/link/EmulatorUsb.h"

// The Noxa and Durra emulators through the maker's kernel driver: plain
// synchronous reads and writes on the device, and two device-control codes
// for the driver's set-up and its transfer time-out.
class IoctlUsb : public EmulatorUsb {
public:
    IoctlUsb(u16 vendorId, u16 productId);
    ~IoctlUsb() override;

    u32 Open(const std::string& path) override;
    void Close() override;
    // The driver counts in whole seconds; a part of a second counts as one.
    bool SetTimeout(u32 milliseconds) override;
    bool Send(u32 length, const u8* bytes) override;
    bool Recv(u32 length, u8* buffer) override;

private:
    HANDLE device_ = INVALID_HANDLE_VALUE;
};
