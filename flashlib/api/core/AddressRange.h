/*
 * Holds address spans as a plain list that callers append to and then transform. Appending neither
 * sorts nor merges, so overlaps and duplicates stay until Rebuild is called. Sort, Rebuild and
 * RemoveAddress change the list in place, while Invert and Intersect return new ones.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "api/core/Types.h"

// One inclusive span of 32-bit addresses; start <= end is expected.
struct Address {
    u32 start;
    // The end address belongs to the span, so one address has start == end and 0xFFFFFFFF can be
    // covered.
    u32 end;

    static bool asc_comp(const Address& x, const Address& y) { return x.start < y.start; }
    static bool desc_comp(const Address& x, const Address& y) { return x.start > y.start; }
};

// An ordered list of spans; only Rebuild puts it into canonical form.
class AddressRange {
public:
    AddressRange() = default;
    AddressRange(const AddressRange&) = default;
    AddressRange& operator=(const AddressRange&) = default;
    virtual ~AddressRange() = default;

    void AddTail(u32 start, u32 end) { list_.push_back(Address{start, end}); }
    void AddTail(const Address& a) { list_.push_back(a); }
    void AddTail(const AddressRange& other);

    u64 GetTotalSize() const;
    u32 GetStartAddress() const;
    u32 GetEndAddress() const;

    void Sort(bool ascending);
    void Rebuild();
    // Returns whether the list changed; a removal from the middle of a span leaves two spans.
    bool RemoveAddress(u32 start, u32 end);
    AddressRange Invert() const;
    AddressRange Intersect(const AddressRange& other) const;

    static void SplitAddTail(const Address& span, u32 at, AddressRange& lower, AddressRange& upper);
    static AddressRange Split(const Address& span, u32 at);

    const std::vector<Address>& GetList() const { return list_; }
    size_t GetCount() const { return list_.size(); }
    bool IsEmpty() const { return list_.empty(); }
    void Clear() { list_.clear(); }

private:
    std::vector<Address> list_;
};
