#pragma once
// Abbreviation declarations and the tables that units share. Entries are
// only ever appended, so every code the input's DIEs use stays valid.
#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

struct AttrSpec {
    uint32_t name = 0;
    uint32_t form = 0;
    int64_t implicitConst = 0;  // the value a DWARF 5 implicit_const form holds in the declaration
    bool operator==(const AttrSpec&) const = default;
};

// Where the values of a declaration of many lie, so that a look at one of
// them, or a walk over those without bytes in the DIE, costs no pass over
// the whole declaration for each DIE.
struct DeclarationIndex {
    std::vector<std::pair<uint32_t, uint32_t>> firstByName;  // (name, index of its first value), by name
    // For each value, the index of the first value at or after it whose form
    // has bytes (fixedFormSize not 0); and the same past values of
    // DW_FORM_flag_present and DW_FORM_implicit_const only.
    std::vector<uint32_t> pastNoBytes;
    std::vector<uint32_t> pastFlags;
};

// A declaration's index, which a copy does not take: a copy's values may
// change.
class DeclarationIndexSlot {
public:
    DeclarationIndexSlot() = default;
    DeclarationIndexSlot(const DeclarationIndexSlot&) {}
    DeclarationIndexSlot& operator=(const DeclarationIndexSlot&)
    {
        index_.reset();
        return *this;
    }
    const DeclarationIndex* get() const { return index_.get(); }
    void set(std::unique_ptr<DeclarationIndex> index) { index_ = std::move(index); }

private:
    std::unique_ptr<DeclarationIndex> index_;
};

struct AbbrevEntry {
    uint32_t code = 0;
    uint32_t tag = 0;
    uint8_t children = 0;  // as read; any non-zero value means children
    uint32_t index = 0;    // place in its table, for what passes keep by entry
    std::vector<AttrSpec> specs;
    // A table's own declaration of more than INDEXED values has one.
    DeclarationIndexSlot lookup;
    static constexpr size_t INDEXED = 16;

    bool hasChildren() const { return children != 0; }
    // The index in specs of the first value of that name.
    std::optional<size_t> firstOf(uint32_t name) const;
    bool has(uint32_t name) const { return firstOf(name).has_value(); }
    // The index of the first value at or after i whose form has bytes
    // (flagsOnly: that is other than DW_FORM_flag_present and
    // DW_FORM_implicit_const); for a value without bytes at i.
    size_t pastNoBytes(size_t i, bool flagsOnly = false) const
    {
        const DeclarationIndex* known = lookup.get();
        return known ? (flagsOnly ? known->pastFlags : known->pastNoBytes)[i] : i + 1;
    }
    // Tag, children flag and specifications equal; the code is not compared.
    bool sameShape(const AbbrevEntry& other) const;
    void write(std::vector<uint8_t>& out) const;
};

class AbbrevTable {
public:
    AbbrevTable() = default;
    // Its entries stay where they are: the units point at them.
    AbbrevTable(const AbbrevTable&) = delete;
    AbbrevTable& operator=(const AbbrevTable&) = delete;

    // Reads declarations from the cursor up to the table's terminating 0 or
    // the end of the bytes; returns the number read.
    int parse(ByteCursor& cursor);
    void write(std::vector<uint8_t>& out);

    // The first entry with that code, or null.
    const AbbrevEntry* find(uint32_t code) const
    {
        if (!lookups_) return findAmongFew(code);
        const std::vector<const AbbrevEntry*>& dense = lookups_->byDenseCode;
        return code < dense.size() ? dense[code] : findSparse(code);
    }
    // A copy of entry under the code after the largest, or the lowest free
    // one when the largest is 0xFFFFFFFF, with tag unless it is -1; not yet
    // in the table.
    AbbrevEntry cloneEntry(const AbbrevEntry& entry, int64_t tag = -1) const;
    // The table's first entry of the candidate's shape, or the candidate
    // appended.
    const AbbrevEntry* intern(AbbrevEntry candidate);

    // What a rewrite makes of an entry: its copy under another tag (unless
    // -1), without the first value of a name, with a value at its end.
    struct Change {
        int64_t tag = -1;
        std::optional<uint32_t> removed;  // the entry has a value of that name
        std::optional<AttrSpec> added;
    };
    // The entry of the table that entry becomes by the change: cloneEntry's
    // copy changed and interned the first time, the same entry without a
    // copy for each later DIE of that entry and change.
    const AbbrevEntry* changed(const AbbrevEntry& entry, const Change& change);

    uint32_t inputOffset() const { return inputOffset_; }
    uint32_t inputLength() const { return inputLength_; }
    bool holds(uint32_t offset) const { return offset >= inputOffset_ && offset - inputOffset_ < inputLength_; }
    int64_t newOffset() const { return newOffset_; }
    size_t size() const { return count_; }

private:
    void append(AbbrevEntry entry);
    const AbbrevEntry* findSparse(uint32_t code) const;
    const AbbrevEntry* findAmongFew(uint32_t code) const;

    uint32_t inputOffset_ = 0;
    uint32_t inputLength_ = 0;
    int64_t newOffset_ = -1;
    uint32_t maxCode_ = 0;
    uint32_t lowestFreeCode_ = 1;
    // In order, each in a block of its own, linked: a table of one entry
    // takes no list of them beside it.
    std::forward_list<AbbrevEntry> entries_;
    std::forward_list<AbbrevEntry>::iterator last_ = entries_.before_begin();
    uint32_t count_ = 0;

    // A table of no more than FEW entries, as an image of many small units
    // has one for each, finds a code, a shape and what a change gives by a
    // look at each entry, and a change of the same entry again makes its
    // copy again, which finds the entry that the first one made. A larger
    // table, or one whose declaration of many values a rewrite changes,
    // files its entries in the lookups, made then.
    static constexpr size_t FEW = 8;
    static constexpr size_t SCANS = 2;  // looks at every entry before the shapes are filed
    // The first entry of each shape filed, by a hash of its shape with a key
    // the input cannot know (core/KeyedHash.h), so that it cannot choose
    // shapes that share a place: one array of places, each probed after the
    // one before, with no block of memory for each entry.
    class ShapeSet {
    public:
        const AbbrevEntry* find(const AbbrevEntry& shape) const;
        // Room for that many entries without a move.
        void reserve(size_t count);
        // Files the entry unless one of its shape is filed.
        void insert(const AbbrevEntry* entry);

    private:
        struct Place {
            uint64_t hash;
            const AbbrevEntry* entry;  // null where the place is free
        };
        static uint64_t hashOf(const AbbrevEntry& entry);
        // The place of the entry of that shape and hash, or the free one
        // where it would go.
        size_t placeOf(const AbbrevEntry& shape, uint64_t hash) const;
        std::vector<Place> places_;  // a power of two of them, at most half filled
        size_t count_ = 0;
    };
    // What changed gave, by entry and change: tag, the removed name and
    // whether there is one, the added name, form and whether there is one.
    using ChangeKey = std::tuple<const AbbrevEntry*, int64_t, uint32_t, bool, uint32_t, uint32_t, bool>;
    struct Lookups {
        // Every DIE looks its code up: the codes that compilers number from
        // 1, up to about twice the entries, are found by index, any others
        // through the map, a tree, since the codes are the input's to choose.
        std::vector<const AbbrevEntry*> byDenseCode;
        std::map<uint32_t, const AbbrevEntry*> byCode;
        // The first entry of each shape, made once interns have looked at
        // every entry twice: a clone then finds its match without a look at
        // every entry.
        ShapeSet byShape;
        bool shapesIndexed = false;
        size_t shapesLookedAt = 0;  // by interns, one entry at a time, before the shapes were filed
        std::map<ChangeKey, const AbbrevEntry*> changes;
    };
    std::unique_ptr<Lookups> lookups_;
    // Makes the lookups of the entries so far.
    void makeLookups();
    // Files an entry of the table by its code.
    void fileCode(const AbbrevEntry& entry);
};

}  // namespace dwc
