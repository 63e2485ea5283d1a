#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/EmuDef.h"

// The bytes a firmware file gives for an area of emulator memory: one byte
// for each address, which a later record replaces, and which addresses were
// given. However long the file, it takes no more memory than its area.
class AreaImage {
public:
    // Holds `area` with nothing given; false when memory runs out.
    bool Reset(const EmuArea& area);
    // Gives count bytes from address on; false, with nothing given, when
    // they do not all lie in the area.
    bool Put(uint32_t address, const uint8_t* data, size_t count);
    // The bytes of address .. address + count - 1 when every one was given.
    const uint8_t* Given(uint32_t address, uint32_t count) const;
    uint64_t GivenCount() const { return given_; }
    // Whether a byte at or above `address` was given.
    bool GivenFrom(uint32_t address) const;

    // Calls take(address, bytes, count) for each run of given bytes, in
    // address order and cut after `most` bytes, until one returns false;
    // whether every call returned true.
    template <class Take>
    bool Runs(uint32_t most, Take&& take) const
    {
        for (uint64_t a = 0; a < area_.size;) {
            if (!IsGiven(a)) {
                a = NextGiven(a);
                continue;
            }
            uint64_t end = a + 1;
            while (end < area_.size && end - a < most && IsGiven(end)) {
                ++end;
            }
            if (!take(uint32_t(area_.start + a), bytes_.get() + a, uint32_t(end - a))) {
                return false;
            }
            a = end;
        }
        return true;
    }

private:
    bool IsGiven(uint64_t offset) const { return (marks_[offset / 64] >> (offset % 64) & 1) != 0; }
    // The first given offset after `offset`, or the area's size.
    uint64_t NextGiven(uint64_t offset) const;

    EmuArea area_{};
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<uint64_t[]> marks_;
    uint64_t given_ = 0;
};
