/*
 * Keeps a queue of reads pending on one pipe and hands their packets out in the order the reads
 * were started. Keep tops the queue up, AwaitFirst waits for the oldest read, and TakeFirst copies
 * its packet and frees the read for reuse. The reads_ list owns the reads, while waiting_ and
 * idle_ only point into it and between them hold each read once. Each read is allocated separately
 * so that its record and buffer stay in place while the driver uses them. Abandon must come before
 * Close if reads may still be running.
 */
#include "windows/link/UsbPacketReads.h"

#include <algorithm>
#include <cstring>

#include "api/core/TimeSource.h"

namespace {

// A read's event; null when the system has none to give.
HANDLE NewEvent(const UsbPacketReads::Pipe& pipe)
{
    // WinUSB leaves the event of a finished transfer set; the kernel
    // driver's transfers are waited for one at a time on events that reset
    // themselves.
    return CurrentUsbSystem().CreateEvent(pipe.winUsb != nullptr ? TRUE : FALSE, FALSE);
}

}  // namespace

bool UsbPacketReads::Open(const Pipe& pipe)
{
    Close();
    pipe_ = pipe;
    // One read is made up front, so a lack of events shows when opening and Keep has a read to
    // start with.
    auto read = std::make_unique<Read>();
    read->event = NewEvent(pipe_);
    if (read->event == nullptr) return false;
    idle_.push_back(read.get());
    reads_.push_back(std::move(read));
    return true;
}

void UsbPacketReads::Close()
{
    // Frees events, records and buffers without waiting, so no transfer may be running here.
    for (const std::unique_ptr<Read>& read : reads_) CurrentUsbSystem().CloseHandle(read->event);
    reads_.clear();
    waiting_.clear();
    idle_.clear();
    ahead_.Expect(0);
}

bool UsbPacketReads::_Start(Read& read)
{
    UsbSystem& system = CurrentUsbSystem();
    read.buffer.resize(pipe_.packetSize);
    read.record = OVERLAPPED{};
    read.record.hEvent = read.event;
    DWORD count = 0;
    const BOOL done = pipe_.winUsb != nullptr
                          ? system.WinUsbReadPipe(pipe_.winUsb, pipe_.pipe, read.buffer.data(), pipe_.packetSize,
                                                  &count, &read.record)
                          : system.DeviceIoControl(pipe_.device, pipe_.code, nullptr, 0, read.buffer.data(),
                                                   pipe_.packetSize, &count, &read.record);
    // A read that finished within the call keeps its byte count here, and the later steps then
    // skip both the wait and the result call.
    read.endedAtOnce = done != FALSE;
    read.count = count;
    // ERROR_IO_PENDING means the read was accepted and is running; other errors mean it did not
    // start.
    return done != FALSE || system.GetLastError() == ERROR_IO_PENDING;
}

bool UsbPacketReads::Keep()
{
    const size_t wanted = ahead_.Wanted(pipe_.packetSize);
    while (waiting_.size() < wanted) {
        if (idle_.empty()) {
            auto read = std::make_unique<Read>();
            read->event = NewEvent(pipe_);
            if (read->event == nullptr) return ahead_.Refused(waiting_.size());
            idle_.push_back(read.get());
            reads_.push_back(std::move(read));
        }
        Read* read = idle_.back();
        // The read leaves idle_ only once it has started, so a refused one remains available for
        // the next try.
        if (!_Start(*read)) return ahead_.Refused(waiting_.size());
        idle_.pop_back();
        waiting_.push_back(read);
    }
    return true;
}

bool UsbPacketReads::AwaitFirst(u32 milliseconds)
{
    // There must be a waiting read: front on an empty queue is undefined.
    Read& read = *waiting_.front();
    if (read.endedAtOnce) return true;
    // Looks at the record's status alone and leaves the event untouched, so polling does not use
    // up the signal of a self-resetting event.
    if (milliseconds == 0) return HasOverlappedIoCompleted(&read.record);
    return CurrentUsbSystem().WaitForSingleObject(read.event, milliseconds) == WAIT_OBJECT_0;
}

UsbPacketReads::Outcome UsbPacketReads::TakeFirst(u8* buffer, u32* length)
{
    UsbSystem& system = CurrentUsbSystem();
    Read& read = *waiting_.front();
    waiting_.pop_front();
    // The read becomes reusable even if it failed. Its buffer stays intact until Keep starts it
    // again, after the copy below.
    idle_.push_back(&read);
    DWORD count = read.count;
    // AwaitFirst must have returned true before this: the WinUSB call does not wait, so an
    // unfinished read would come out as FAILED while the driver still held its buffer.
    const BOOL ok = read.endedAtOnce ||
                    (pipe_.winUsb != nullptr ? system.WinUsbGetOverlappedResult(pipe_.winUsb, &read.record, &count, FALSE)
                                             : system.GetOverlappedResult(pipe_.device, &read.record, &count, TRUE));
    if (!ok) return system.GetLastError() == ERROR_OPERATION_ABORTED ? Outcome::ABORTED : Outcome::FAILED;
    *length = std::min<u32>(count, pipe_.packetSize);
    // The caller's buffer needs room for packetSize bytes; length is set only when a packet is
    // returned.
    std::memcpy(buffer, read.buffer.data(), *length);
    ahead_.Took(*length);
    return Outcome::PACKET;
}

bool UsbPacketReads::_AwaitAbandoned(Read& read, DWORD milliseconds)
{
    if (read.endedAtOnce || HasOverlappedIoCompleted(&read.record)) return true;
    CurrentUsbSystem().WaitForSingleObject(read.event, milliseconds);
    // The record's status decides, not the wait's result, so a read that ends just as the time
    // runs out still counts as ended.
    return HasOverlappedIoCompleted(&read.record);
}

void UsbPacketReads::Abandon(u32 milliseconds)
{
    // All reads share one time limit: with 100 ms, if the first takes 70, the second gets 30. Once
    // it is used up, the remaining reads are still checked, without waiting. Nothing is cancelled
    // here, and packets in finished reads are dropped.
    const u64 start = SteadyClockMs();
    std::vector<Read*> lost;
    for (Read* read : waiting_) {
        const u64 elapsed = SteadyClockMs() - start;
        const DWORD left = elapsed < milliseconds ? static_cast<DWORD>(milliseconds - elapsed) : 0;
        (_AwaitAbandoned(*read, left) ? idle_ : lost).push_back(read);
    }
    waiting_.clear();
    ahead_.Expect(0);
    // A driver that has not ended a read by then may still write its buffer
    // and record and set its event: they are kept where it may.
    for (Read* read : lost) {
        for (auto it = reads_.begin(); it != reads_.end(); ++it) {
            if (it->get() != read) continue;
            // Releasing ownership keeps the read's memory and event alive for good, beyond the
            // reach of Close.
            static_cast<void>(it->release());
            reads_.erase(it);
            break;
        }
    }
}
