#pragma once

// A device in USB direct-boot mode, reached through WinUSB when it is
// installed as a WinUSB device, else through the maker's kernel driver and
// its device-control codes.
#include "windows/link/Win32.h"
#include <winusb.h>

#include <string>
#include <vector>

#include "link/AbstractORVUsb.h"
#include "windows/link/UsbOverlapped.h"
#include "windows/link/UsbPacketReads.h"

// The name a direct-boot device is listed, selected and opened by:
// "VID_vvvv&PID_pppp\serial"; empty when the serial is.
std::string DirectBootLabel(u16 vendorId, u16 productId, const std::string& serial);

class ORVWinUsb : public AbstractORVUsb {
public:
    ORVWinUsb(u16 vendorId, u16 productId);
    ~ORVWinUsb() override;

    u32 Find(const std::string& filter, std::string& path) override;
    u32 Open(const std::string& path) override;
    void Close() override;
    bool SetTimeout(u32 milliseconds) override;
    bool Send(u32 length, const u8* bytes) override;
    bool RecvPacket(u8* buffer, u32* length) override;
    bool RecvPacketWithin(u8* buffer, u32* length, u32 milliseconds) override;
    bool Expect(u32 bytes) override;
    std::string GetName() const override;
    u32 GetRecvPacketSize() const override;

private:
    u32 _OpenWinUsb(const std::string& path);
    u32 _OpenDriver(const std::string& path);
    // After the write call returned false: waits for it to end, at most the
    // time-out, and fetches its byte count; false when it failed, or when it
    // did not end in time, in which case it is abandoned and its end awaited.
    bool AwaitWrite(DWORD& count);
    bool CanRead(const u8* buffer, const u32* length) const
    {
        return buffer != nullptr && length != nullptr && device_ != INVALID_HANDLE_VALUE;
    }
    // The next packet, waited for at most `waitMs` (0: only one that has
    // come); with `timeoutFails`, none in that time fails the link.
    bool _RecvPacket(u8* buffer, u32* length, u32 waitMs, bool timeoutFails);
    // Aborts the transfers of both pipes, whatever thread issued them, and
    // waits for the end of those running: until then their buffers are the
    // driver's. The write (when `writing`) is waited for until it ends, the
    // reads no longer than the time-out.
    void AbandonTransfers(bool writing);

    std::string name_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    u32 timeout_ = 10000;
    u16 vendorId_;
    u16 productId_;
    bool failed_ = false;
    bool winUsbMode_ = false;
    WINUSB_INTERFACE_HANDLE winUsb_ = nullptr;
    u16 outPacketSize_ = 64;
    u16 inPacketSize_ = 64;
    u8 inEndpointIndex_ = 0;
    u8 outEndpointIndex_ = 0;
    OVERLAPPED write_{};
    // Kept waiting between and during calls, so that what the device sends
    // is held by the host.
    UsbPacketReads reads_;
};
