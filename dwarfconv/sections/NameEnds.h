#pragma once
// Where the names of one string table end, measured from the table's bytes
// as they are now. A name's end near it is looked for at every look-up; what
// was found of long names is kept, as stretches without a zero byte, so that
// many look-ups into one long name cost no more than one. A stretch is at
// least NEAR bytes long, so what is kept stays smaller than the table.
#include <cstdint>
#include <map>
#include <span>

namespace dwc {

class NameEnds {
public:
    static constexpr uint32_t NEAR = 64;

    explicit NameEnds(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The offset of the zero that ends the name at offset (below the table's
    // length), or the length when no zero follows it.
    uint32_t endOf(uint32_t offset);
    // The bytes [from, to) were rewritten: nothing found of them is trusted.
    void forget(uint32_t from, uint32_t to);

private:
    struct Stretch {
        uint32_t start = 0;
        // The byte at the stretch's end is a zero, or the end is the table's;
        // otherwise that byte has not been looked at.
        bool closed = false;
    };
    using Stretches = std::map<uint32_t, Stretch>;  // by end, one past the stretch

    // Grows an open stretch up to the zero behind it, merging those it runs
    // into; returns the closed stretch.
    Stretches::iterator close(Stretches::iterator stretch);
    Stretches::iterator moveEnd(Stretches::iterator stretch, uint32_t end);
    // The first zero in [from, to), or to.
    uint32_t zeroIn(uint32_t from, uint32_t to) const;

    std::span<const uint8_t> bytes_;
    Stretches stretches_;
};

}  // namespace dwc
