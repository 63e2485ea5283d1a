#pragma once

#include "windows/link/EmulatorUsb.h"
#include "windows/link/UsbOverlapped.h"

// The Veska and Veska Lite emulators through WinUSB, or through the pipe
// files of the maker's kernel driver when the emulator is installed under it.
// Transfers are overlapped, so that one that hangs is abandoned after the
// time-out.
class VeskaWinUsb : public EmulatorUsb {
public:
    VeskaWinUsb(u16 vendorId, u16 productId);
    ~VeskaWinUsb() override;

    u32 Open(const std::string& path) override;
    void Close() override;
    bool SetTimeout(u32 milliseconds) override;
    bool Send(u32 length, const u8* bytes) override;
    bool Recv(u32 length, u8* buffer) override;

private:
    u32 _OpenWinUsb(const std::string& path);
    u32 _OpenDriver(const std::string& path);
    // Moves the bytes in pieces, out of data when sending, else into buffer.
    bool _Transfer(bool sending, u32 length, const u8* data, u8* buffer);
    // Waits for a transfer that a start call left pending and fetches its
    // byte count; false (with the failed latch set) for any failure.
    bool _Complete(BOOL started, OVERLAPPED& record, HANDLE pipe, DWORD& done);
    // Ends whatever is outstanding on both pipes.
    void _AbortPipes();

    HANDLE device_ = INVALID_HANDLE_VALUE;
    HANDLE inPipe_ = INVALID_HANDLE_VALUE;
    HANDLE outPipe_ = INVALID_HANDLE_VALUE;
    TransferRecords records_;
    u32 timeoutMs_ = 10000;
    bool winUsbMode_ = false;
    WINUSB_INTERFACE_HANDLE winUsb_ = nullptr;
};
