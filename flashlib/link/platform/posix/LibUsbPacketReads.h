#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "api/core/Types.h"
#include "link/UsbReadsAhead.h"
#include "link/platform/posix/libusbWrapper.h"

// The reads of one IN endpoint that wait at the device, one packet each, in
// the order the packets come. Between two exchanges one read waits, so that
// what the device sends meanwhile reaches the host; during one, a read waits
// for each packet still expected and one more, so that what the device
// sends after the answer comes in with its last packet (UsbReadsAhead).
class LibUsbPacketReads {
public:
    explicit LibUsbPacketReads(libusbWrapper& usb) : usb_(usb) {}
    LibUsbPacketReads(const LibUsbPacketReads&) = delete;
    LibUsbPacketReads& operator=(const LibUsbPacketReads&) = delete;
    ~LibUsbPacketReads() { Free(); }

    // Frees the transfers, before the context they were made in goes; the
    // reads must have ended (EndAll).
    void Free();

    // About this many bytes are expected next.
    void Expect(u32 bytes) { ahead_.Expect(bytes); }
    // Submits reads of `length` bytes until as many wait as the bytes
    // expected need, and one more. One that libusb refuses while another
    // waits is no failure (usbfs bounds the memory of the transfers of all
    // programs); false when none waits.
    bool Keep(libusb_device_handle* handle, u8 endpoint, u32 length);
    // True once the first read has ended, waiting for it at most the time.
    bool AwaitFirst(libusb_context* context, u32 milliseconds);
    // The first read, once it has ended.
    const libusb_transfer& First() const { return *waiting_.front()->transfer; }
    const u8* FirstBytes() const { return waiting_.front()->buffer.data(); }
    // Takes the first read, which has ended and brought that many bytes.
    void TakeFirst(u32 bytes);
    // Cancels the reads still waiting and waits for their end: until then
    // their buffers are libusb's.
    void EndAll(libusb_context* context);

private:
    struct Read {
        static void LIBUSB_CALL Ended(libusb_transfer* transfer);

        libusb_transfer* transfer = nullptr;
        std::vector<u8> buffer;
        int ended = 0;  // libusb's completion flag
    };

    libusbWrapper& usb_;
    std::vector<std::unique_ptr<Read>> reads_;  // all made, waiting or not
    std::deque<Read*> waiting_;                 // submitted and not yet taken, in order
    std::vector<Read*> idle_;
    UsbReadsAhead ahead_;
};
