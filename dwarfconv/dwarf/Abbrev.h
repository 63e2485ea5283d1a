#pragma once
// Abbreviation declarations and the tables that units share. Entries are
// only ever appended, so every code the input's DIEs use stays valid.
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

struct AttrSpec {
    uint32_t name = 0;
    uint32_t form = 0;
    int64_t implicitConst = 0;  // the value a DWARF 5 implicit_const form holds in the declaration
    bool operator==(const AttrSpec&) const = default;
};

struct AbbrevEntry {
    uint32_t code = 0;
    uint32_t tag = 0;
    uint8_t children = 0;  // as read; any non-zero value means children
    uint32_t index = 0;    // place in its table, for what passes keep by entry
    std::vector<AttrSpec> specs;

    bool hasChildren() const { return children != 0; }
    bool has(uint32_t name) const;
    // Tag, children flag and specifications equal; the code is not compared.
    bool sameShape(const AbbrevEntry& other) const;
    void write(std::vector<uint8_t>& out) const;
};

class AbbrevTable {
public:
    // Reads declarations from the cursor up to the table's terminating 0 or
    // the end of the bytes; returns the number read.
    int parse(ByteCursor& cursor);
    void write(std::vector<uint8_t>& out);

    // The first entry with that code, or null.
    const AbbrevEntry* find(uint32_t code) const
    {
        return code < byDenseCode_.size() ? byDenseCode_[code] : findSparse(code);
    }
    // A copy of entry under the code after the largest, or the lowest free
    // one when the largest is 0xFFFFFFFF, with tag unless it is -1; not yet
    // in the table.
    AbbrevEntry cloneEntry(const AbbrevEntry& entry, int64_t tag = -1) const;
    // The table's first entry of the candidate's shape, or the candidate
    // appended.
    const AbbrevEntry* intern(AbbrevEntry candidate);

    uint32_t inputOffset() const { return inputOffset_; }
    uint32_t inputLength() const { return inputLength_; }
    bool holds(uint32_t offset) const { return offset >= inputOffset_ && offset - inputOffset_ < inputLength_; }
    int64_t newOffset() const { return newOffset_; }
    size_t size() const { return entries_.size(); }

private:
    void append(std::unique_ptr<AbbrevEntry> entry);
    const AbbrevEntry* findSparse(uint32_t code) const;
    // The first entry of the candidate's shape found through byShape_, or
    // null.
    const AbbrevEntry* findShape(const AbbrevEntry& candidate, size_t hash) const;
    // Adds entry to byShape_ unless an earlier entry has its shape.
    void indexShape(const AbbrevEntry& entry);

    uint32_t inputOffset_ = 0;
    uint32_t inputLength_ = 0;
    int64_t newOffset_ = -1;
    uint32_t maxCode_ = 0;
    uint32_t lowestFreeCode_ = 1;
    std::vector<std::unique_ptr<AbbrevEntry>> entries_;
    // Every DIE looks its code up: the small codes that compilers number
    // from 1 are found by index, any others through the map, a tree, since
    // the codes are the input's to choose.
    static constexpr uint32_t DENSE_CODES = 4096;
    std::vector<const AbbrevEntry*> byDenseCode_;
    std::map<uint32_t, const AbbrevEntry*> byCode_;
    // The first entry of each shape by the shape's hash, made at the first
    // intern: a clone finds its match without a look at every entry.
    std::unordered_multimap<size_t, const AbbrevEntry*> byShape_;
    bool shapesIndexed_ = false;
};

}  // namespace dwc
