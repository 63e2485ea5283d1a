#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// A device in USB boot mode as a byte pipe: what the host sends is kept, and
// the device's answer goes back in packets of at most 64 bytes.
class UsbBootPipe {
public:
    static constexpr int PACKET = 64;

    std::vector<uint8_t> received;
    std::vector<int> outTransfers;  // length of each OUT transfer
    int inTransfers = 0;  // IN transfers tried, also those the device had nothing for
    int packetsSent = 0;
    // The device's answer to each OUT transfer.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> answer;

    // The device answers every IN transfer with a zero-length packet.
    bool emptyForever = false;
    // The device answers this many IN transfers with full packets of its
    // own before anything queued, as one that goes on sending.
    long chattering = 0;
    // The device acknowledges every OUT transfer without taking a byte.
    bool takesNothing = false;

    // Queues one packet exactly as given (an empty one is a zero-length packet).
    void QueuePacket(const std::vector<uint8_t>& packet) { packets_.push_back(packet); }

    // Returns the bytes taken.
    int Out(const uint8_t* bytes, int length)
    {
        outTransfers.push_back(length);
        if (takesNothing) return 0;
        std::vector<uint8_t> chunk(bytes, bytes + length);
        received.insert(received.end(), chunk.begin(), chunk.end());
        if (!answer) return length;
        const std::vector<uint8_t> reply = answer(chunk);
        for (size_t at = 0; at < reply.size(); at += PACKET) {
            packets_.emplace_back(reply.begin() + at, reply.begin() + std::min(reply.size(), at + PACKET));
        }
        return length;
    }

    // Returns the packet's length, or -1 when the device has nothing to send.
    int In(uint8_t* buffer, int capacity)
    {
        ++inTransfers;
        if (emptyForever) return 0;
        if (chattering > 0) {
            --chattering;
            const int length = std::min(capacity, PACKET);
            std::fill(buffer, buffer + length, 0xA5);
            ++packetsSent;
            return length;
        }
        if (packets_.empty()) return -1;
        std::vector<uint8_t> packet = packets_.front();
        packets_.pop_front();
        // A packet longer than the host's buffer would overflow a real transfer.
        if (static_cast<int>(packet.size()) > capacity) return -8;
        std::copy(packet.begin(), packet.end(), buffer);
        ++packetsSent;
        return static_cast<int>(packet.size());
    }

private:
    std::deque<std::vector<uint8_t>> packets_;
};
