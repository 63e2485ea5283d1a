/*
 * Does set arithmetic on lists of inclusive 32-bit spans. Rebuild sorts and merges, Invert works
 * on a rebuilt copy, and Intersect removes the inverted gaps of the other list. Since ends are
 * inclusive, the code widens to 64 bits wherever adding one could pass 0xFFFFFFFF.
 */
#include "api/core/AddressRange.h"

#include <algorithm>

void AddressRange::AddTail(const AddressRange& other)
{
    list_.insert(list_.end(), other.list_.begin(), other.list_.end());
}

u64 AddressRange::GetTotalSize() const
{
    u64 total = 0;
    // The span 0 to 0xFFFFFFFF counts 0x100000000 addresses, which a u32 would wrap to 0.
    // Overlapping spans are counted twice unless Rebuild ran first.
    for (const Address& a : list_) total += static_cast<u64>(a.end) - a.start + 1;
    return total;
}

// An empty list gives 0xFFFFFFFF here and 0 from GetEndAddress, so start lies above end.
u32 AddressRange::GetStartAddress() const
{
    u32 start = 0xFFFFFFFF;
    for (const Address& a : list_) start = std::min(start, a.start);
    return start;
}

u32 AddressRange::GetEndAddress() const
{
    u32 end = 0;
    for (const Address& a : list_) end = std::max(end, a.end);
    return end;
}

void AddressRange::Sort(bool ascending)
{
    std::sort(list_.begin(), list_.end(), ascending ? Address::asc_comp : Address::desc_comp);
}

void AddressRange::Rebuild()
{
    Sort(true);
    std::vector<Address> merged;
    merged.reserve(list_.size());
    for (const Address& a : list_) {
        // Touching spans merge as well: 0x100-0x1FF and 0x200-0x2FF become 0x100-0x2FF. In 32
        // bits, an end of 0xFFFFFFFF plus one would wrap to 0 and stop overlapping spans from
        // merging.
        if (!merged.empty() && static_cast<u64>(a.start) <= static_cast<u64>(merged.back().end) + 1) {
            merged.back().end = std::max(merged.back().end, a.end);
        } else {
            merged.push_back(a);
        }
    }
    list_.swap(merged);
}

bool AddressRange::RemoveAddress(u32 a, u32 b)
{
    bool changed = false;
    std::vector<Address> kept;
    kept.reserve(list_.size());
    for (const Address& span : list_) {
        u32 s = span.start;
        u32 e = span.end;
        if (s >= a && e <= b) {
            changed = true;
        } else if (s >= a && e > b && s <= b) {
            // Here e > b, so b + 1 cannot overflow; likewise s < a below keeps a - 1 from going
            // under 0.
            kept.push_back(Address{b + 1, e});
            changed = true;
        } else if (s < a && e >= a && e <= b) {
            kept.push_back(Address{s, a - 1});
            changed = true;
        } else if (s < a && e > b) {
            kept.push_back(Address{s, a - 1});
            kept.push_back(Address{b + 1, e});
            changed = true;
        } else {
            kept.push_back(span);
        }
    }
    list_.swap(kept);
    return changed;
}

AddressRange AddressRange::Invert() const
{
    AddressRange copy(*this);
    copy.Rebuild();
    AddressRange result;
    if (copy.list_.empty()) {
        result.AddTail(0, 0xFFFFFFFF);
        return result;
    }
    u64 cursor = 0;
    for (const Address& a : copy.list_) {
        // For 0x10-0x1F alone this adds 0-0xF, and the code after the loop adds 0x20-0xFFFFFFFF.
        if (cursor != a.start) result.AddTail(static_cast<u32>(cursor), a.start - 1);
        cursor = static_cast<u64>(a.end) + 1;
    }
    u32 last = copy.list_.back().end;
    if (last != 0xFFFFFFFF) result.AddTail(last + 1, 0xFFFFFFFF);
    return result;
}

AddressRange AddressRange::Intersect(const AddressRange& other) const
{
    AddressRange result(*this);
    // An empty `other` inverts to the whole address space, so the result is empty. The order of
    // this list, and overlaps within it, are kept.
    for (const Address& gap : other.Invert().list_) result.RemoveAddress(gap.start, gap.end);
    return result;
}

void AddressRange::SplitAddTail(const Address& span, u32 at, AddressRange& lower, AddressRange& upper)
{
    if (span.start >= at) {
        upper.AddTail(span);
    } else if (span.end < at) {
        lower.AddTail(span);
    } else {
        // Reached only when start < at <= end, so at is above 0 and both halves hold at least one
        // address.
        lower.AddTail(span.start, at - 1);
        upper.AddTail(at, span.end);
    }
}

AddressRange AddressRange::Split(const Address& span, u32 at)
{
    AddressRange lower;
    AddressRange upper;
    SplitAddTail(span, at, lower, upper);
    lower.AddTail(upper);
    return lower;
}
