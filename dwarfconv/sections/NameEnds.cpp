#include "sections/NameEnds.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace dwc {

uint32_t NameEnds::zeroIn(uint32_t from, uint32_t to) const
{
    if (from >= to) return to;
    const void* zero = std::memchr(bytes_.data() + from, 0, to - from);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - bytes_.data()) : to;
}

uint32_t NameEnds::endOf(uint32_t offset)
{
    const auto length = uint32_t(bytes_.size());
    // Most names are short: their end lies near them.
    const uint32_t near = offset + std::min(NEAR, length - offset);
    if (const uint32_t end = zeroIn(offset, near); end < near || near == length) return end;
    // A long name: [offset, near) holds no zero. The stretch that holds
    // offset, or one that reaches it, grows; else a new one starts there.
    auto holder = stretches_.upper_bound(offset);
    if (holder == stretches_.end() || holder->second.start > offset) {
        const auto before = holder == stretches_.begin() ? stretches_.end() : std::prev(holder);
        if (before != stretches_.end() && before->first == offset && !before->second.closed)
            holder = before;
        else if (holder != stretches_.end() && holder->second.start <= near)
            holder->second.start = offset;
        else
            holder = stretches_.emplace_hint(holder, near, Stretch{offset, false});
    }
    return close(holder)->first;
}

NameEnds::Stretches::iterator NameEnds::close(Stretches::iterator stretch)
{
    while (!stretch->second.closed) {
        const auto next = std::next(stretch);
        const bool last = next == stretches_.end();
        const uint32_t limit = last ? uint32_t(bytes_.size()) : next->second.start;
        const uint32_t zero = zeroIn(stretch->first, limit);
        if (zero < limit || last) {
            stretch = moveEnd(stretch, zero);
            stretch->second.closed = true;
        } else {
            // It runs into the next one.
            next->second.start = stretch->second.start;
            stretches_.erase(stretch);
            stretch = next;
        }
    }
    return stretch;
}

NameEnds::Stretches::iterator NameEnds::moveEnd(Stretches::iterator stretch, uint32_t end)
{
    if (stretch->first == end) return stretch;
    const auto next = std::next(stretch);
    auto node = stretches_.extract(stretch);
    node.key() = end;
    return stretches_.insert(next, std::move(node));
}

void NameEnds::forget(uint32_t from, uint32_t to)
{
    if (from >= to) return;
    // Every stretch that holds a rewritten byte, or whose closing zero is
    // one, keeps only what lies before and after the rewritten bytes.
    std::optional<std::pair<uint32_t, Stretch>> before, after;
    auto stretch = stretches_.lower_bound(from);
    while (stretch != stretches_.end() && stretch->second.start < to) {
        if (stretch->second.start < from) before = {from, Stretch{stretch->second.start, false}};
        if (stretch->first > to) after = {stretch->first, Stretch{to, stretch->second.closed}};
        stretch = stretches_.erase(stretch);
    }
    for (const auto& piece : {before, after})
        if (piece && piece->first - piece->second.start >= NEAR) stretches_.insert(*piece);
}

}  // namespace dwc
