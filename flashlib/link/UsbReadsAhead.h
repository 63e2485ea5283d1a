#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "api/core/Types.h"

// How many reads of a packet transport wait at the device. For the answer
// expected next, one for each of its packets and one more, all before the
// request goes out, so that the one after the answer is queued behind it at
// the device whatever the caller's pace. They protect against a doubled
// answer and are no condition of the exchange: a read the system refuses
// (its memory for transfers used up, perhaps by another program) is no
// failure while another waits. The link goes on with those that wait and
// asks for more only once the next answer is expected.
class UsbReadsAhead {
public:
    // About this many bytes are expected next (0: none, between exchanges).
    void Expect(u32 bytes)
    {
        expected_ = bytes;
        most_ = SIZE_MAX;
    }
    // A packet of that many bytes was taken.
    void Took(u32 bytes) { expected_ -= std::min(expected_, bytes); }
    // How many reads of packets of that size are to wait.
    size_t Wanted(u32 packetSize) const { return std::min(ReadsWaitingFor(expected_, packetSize), most_); }
    // The system refused a read while that many waited. True when the link
    // goes on with them; false when none waits, which fails the exchange.
    bool Refused(size_t waiting)
    {
        if (waiting == 0) return false;
        most_ = waiting;
        return true;
    }

    // How many reads wait for an answer of that many bytes in packets of
    // that size: one for each packet and one more. Enough for answers of up
    // to 1,024 packets (64 KiB of 64-byte packets, twice the boot link's
    // largest answer); the reads for the end of a longer one start as its
    // first packets are taken.
    static size_t ReadsWaitingFor(u32 bytes, u32 packetSize)
    {
        constexpr size_t MOST_WAITING = 1025;
        return std::min<size_t>(MOST_WAITING, (size_t{bytes} + packetSize - 1) / packetSize + 1);
    }

private:
    u32 expected_ = 0;
    size_t most_ = SIZE_MAX;  // until the next answer expected: as many as waited when the system refused one
};
