#pragma once

// The overlapped reads of a direct-boot device's IN pipe that wait at the
// device, one packet each, in the order the packets come. Between two
// exchanges one read waits, so that what the device sends meanwhile reaches
// the host; during one, a read waits for each packet still expected and one
// more, so that what the device sends after the answer comes in with its
// last packet (UsbReadsAhead). A read may outlive the call and the thread
// that issued it.
#include "windows/link/UsbSystem.h"

#include <deque>
#include <memory>
#include <vector>

#include "api/core/Types.h"
#include "link/UsbReadsAhead.h"

class UsbPacketReads {
public:
    // Where the reads go: a WinUSB pipe, or the kernel driver's read code on
    // the device handle.
    struct Pipe {
        HANDLE device = INVALID_HANDLE_VALUE;
        WINUSB_INTERFACE_HANDLE winUsb = nullptr;  // none in driver mode
        UCHAR pipe = 0;
        DWORD code = 0;
        u32 packetSize = 64;
    };
    // How the first read ended.
    enum class Outcome {
        PACKET,   // it brought a packet, possibly an empty one
        FAILED,
        ABORTED,  // the system aborted it, as it does what a thread started when that thread ends
    };

    UsbPacketReads() = default;
    UsbPacketReads(const UsbPacketReads&) = delete;
    UsbPacketReads& operator=(const UsbPacketReads&) = delete;
    ~UsbPacketReads() { Close(); }

    // Makes the first read's event (manual reset for WinUSB, automatic for
    // the kernel driver); false when the system has none.
    bool Open(const Pipe& pipe);
    // Closes the events; the reads must have ended (Abandon).
    void Close();

    size_t Waiting() const { return waiting_.size(); }
    // About this many bytes are expected next.
    void Expect(u32 bytes) { ahead_.Expect(bytes); }
    // Starts reads until as many wait as the bytes expected need, and one
    // more. One that the system refuses while another waits is no failure;
    // false when none waits.
    bool Keep();
    // True once the first read has ended, waiting for it at most the time;
    // a look for no time reads the record that the driver completes and
    // calls nothing.
    bool AwaitFirst(u32 milliseconds);
    // Takes the first read, which has ended, with its packet.
    Outcome TakeFirst(u8* buffer, u32* length);
    // Waits for the end of every read, which the caller has aborted, no
    // longer than the time: until then their buffers and records are the
    // driver's. Those that have not ended by then stay the driver's for the
    // process's life.
    void Abandon(u32 milliseconds);

private:
    struct Read {
        OVERLAPPED record{};
        HANDLE event = nullptr;
        std::vector<u8> buffer;
        bool endedAtOnce = false;
        DWORD count = 0;  // of one that ended at once
    };

    bool _Start(Read& read);
    // True once the aborted read has ended, waiting for it at most the time.
    bool _AwaitAbandoned(Read& read, DWORD milliseconds);

    Pipe pipe_;
    std::vector<std::unique_ptr<Read>> reads_;  // all made, waiting or not
    std::deque<Read*> waiting_;                 // started and not yet taken, in order
    std::vector<Read*> idle_;
    UsbReadsAhead ahead_;
};
