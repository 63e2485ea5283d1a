/*
 * Keeps a queue of asynchronous bulk reads at one endpoint. Keep submits reads from idle_ to the
 * back of waiting_, AwaitFirst runs libusb's events until the front one has ended, and TakeFirst
 * returns it to idle_ for reuse. reads_ owns every read, while the other two lists only point into
 * it. EndAll must empty waiting_ before Free.
 */
#include "link/platform/posix/LibUsbPacketReads.h"

#include "api/core/TimeSource.h"

// Runs inside libusb's event handling and marks the end whatever the outcome; the transfer's
// status tells success from failure.
void LIBUSB_CALL LibUsbPacketReads::Read::Ended(libusb_transfer* transfer)
{
    static_cast<Read*>(transfer->user_data)->ended = 1;
}

void LibUsbPacketReads::Free()
{
    for (const std::unique_ptr<Read>& read : reads_) {
        if (read->transfer != nullptr) usb_.libusb_free_transfer(read->transfer);
    }
    reads_.clear();
    waiting_.clear();
    idle_.clear();
}

bool LibUsbPacketReads::Keep(libusb_device_handle* handle, u8 endpoint, u32 length)
{
    const size_t wanted = ahead_.Wanted(length);
    while (waiting_.size() < wanted) {
        if (idle_.empty()) {
            auto read = std::make_unique<Read>();
            read->transfer = usb_.libusb_alloc_transfer(0);
            if (read->transfer == nullptr) return ahead_.Refused(waiting_.size());
            idle_.push_back(read.get());
            reads_.push_back(std::move(read));
        }
        // The read leaves idle_ only once its submission succeeds, so a refused one stays there
        // for the next try.
        Read* read = idle_.back();
        read->buffer.resize(length);
        // No time-out of its own: the read waits for as long as the link
        // idles, and each call waits for it only the time it has.
        libusb_fill_bulk_transfer(read->transfer, handle, endpoint, read->buffer.data(), static_cast<int>(length),
                                  &Read::Ended, read, 0);
        // Cleared before submission, as a reused read still carries the mark of its last end.
        read->ended = 0;
        if (usb_.libusb_submit_transfer(read->transfer) != 0) return ahead_.Refused(waiting_.size());
        idle_.pop_back();
        waiting_.push_back(read);
    }
    return true;
}

// Needs a waiting read. With 0 milliseconds it still handles pending events once, so a packet that
// has already come is found.
bool LibUsbPacketReads::AwaitFirst(libusb_context* context, u32 milliseconds)
{
    int& ended = waiting_.front()->ended;
    const u64 start = SteadyClockMs();
    for (;;) {
        if (ended != 0) return true;
        const u64 elapsed = SteadyClockMs() - start;
        const u64 left = elapsed < milliseconds ? milliseconds - elapsed : 0;
        // Splits milliseconds into seconds and microseconds: 2500 gives 2 and 500000.
        timeval wait{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        const int result = usb_.libusb_handle_events_timeout_completed(context, &wait, &ended);
        if (ended != 0) return true;
        if (left == 0 || (result != 0 && result != LIBUSB_ERROR_INTERRUPTED)) return false;
    }
}

void LibUsbPacketReads::TakeFirst(u32 bytes)
{
    idle_.push_back(waiting_.front());
    waiting_.pop_front();
    ahead_.Took(bytes);
}

void LibUsbPacketReads::EndAll(libusb_context* context)
{
    // Cancelling only asks for the end, which arrives through Ended. All are cancelled first, so
    // the waits below overlap.
    for (Read* read : waiting_) {
        if (read->ended == 0) usb_.libusb_cancel_transfer(read->transfer);
    }
    while (!waiting_.empty()) {
        Read* read = waiting_.front();
        while (read->ended == 0) {
            timeval wait{1, 0};
            const int result = usb_.libusb_handle_events_timeout_completed(context, &wait, &read->ended);
            if (read->ended == 0 && result != 0 && result != LIBUSB_ERROR_INTERRUPTED) {
                // libusb can no longer end them: the transfers and their
                // buffers stay where libusb may still write, for the
                // process's life.
                for (std::unique_ptr<Read>& kept : reads_) static_cast<void>(kept.release());
                reads_.clear();
                waiting_.clear();
                idle_.clear();
                return;
            }
        }
        idle_.push_back(read);
        waiting_.pop_front();
    }
    // Drops what the ended exchange still expected, so the next Keep submits a single read.
    ahead_.Expect(0);
}
