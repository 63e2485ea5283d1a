#include "dwarf/Abbrev.h"

#include <algorithm>
#include <bit>

#include "core/KeyedHash.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"

namespace dwc {

namespace {

// An implicit constant is a signed value of up to 64 bits; one that runs
// longer, or past the bytes, marks the cursor overrun.
int64_t readImplicitConst(ByteCursor& cursor)
{
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (cursor.remaining() <= 0) break;
        const uint8_t byte = cursor.read8();
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            if (shift + 7 < 64 && (byte & 0x40)) value |= ~uint64_t(0) << (shift + 7);
            return int64_t(value);
        }
    }
    cursor.markOverrun();
    return 0;
}

void appendImplicitConst(std::vector<uint8_t>& out, int64_t value)
{
    for (;;) {
        const uint8_t byte = uint8_t(value & 0x7f);
        value >>= 7;
        if ((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40))) {
            out.push_back(byte);
            return;
        }
        out.push_back(byte | 0x80);
    }
}

// The index of a declaration of many values.
std::unique_ptr<DeclarationIndex> indexOf(const std::vector<AttrSpec>& specs)
{
    auto index = std::make_unique<DeclarationIndex>();
    const auto count = uint32_t(specs.size());
    // By name, a byte at a time from the lowest, each pass keeping the order
    // of the one before: the first value of each name before its later ones,
    // in a time that grows with the count alone.
    std::vector<std::pair<uint32_t, uint32_t>> sorted(count), other(count);
    for (uint32_t i = 0; i < count; ++i) sorted[i] = {specs[i].name, i};
    for (int shift = 0; shift < 32; shift += 8) {
        size_t starts[257] = {};
        for (const auto& [name, at] : sorted) ++starts[((name >> shift) & 0xff) + 1];
        if (std::any_of(starts + 1, starts + 257, [&](size_t n) { return n == count; })) continue;
        for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
        for (const auto& value : sorted) other[starts[(value.first >> shift) & 0xff]++] = value;
        sorted.swap(other);
    }
    index->firstByName = std::move(sorted);
    index->firstByName.erase(std::unique(index->firstByName.begin(), index->firstByName.end(),
                                         [](const auto& a, const auto& b) { return a.first == b.first; }),
                             index->firstByName.end());
    index->firstByName.shrink_to_fit();
    index->pastNoBytes.resize(count);
    index->pastFlags.resize(count);
    uint32_t pastNoBytes = count, pastFlags = count;
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t form = specs[i].form;
        if (fixedFormSize(form) != 0) pastNoBytes = i;
        if (form != dw::FORM_flag_present && form != dw::FORM_implicit_const) pastFlags = i;
        index->pastNoBytes[i] = pastNoBytes;
        index->pastFlags[i] = pastFlags;
    }
    return index;
}

}  // namespace

uint64_t AbbrevTable::ShapeSet::hashOf(const AbbrevEntry& entry)
{
    // What sameShape compares, as one keyed hash.
    keyed::Hasher hash;
    hash.add(entry.tag).add(entry.hasChildren());
    for (const AttrSpec& spec : entry.specs) hash.add(spec.name).add(spec.form).add64(uint64_t(spec.implicitConst));
    return hash.done();
}

size_t AbbrevTable::ShapeSet::placeOf(const AbbrevEntry& shape, uint64_t hash) const
{
    const size_t mask = places_.size() - 1;
    size_t place = size_t(hash) & mask;
    for (; places_[place].entry; place = (place + 1) & mask)
        if (places_[place].hash == hash && places_[place].entry->sameShape(shape)) break;
    return place;
}

const AbbrevEntry* AbbrevTable::ShapeSet::find(const AbbrevEntry& shape) const
{
    return places_.empty() ? nullptr : places_[placeOf(shape, hashOf(shape))].entry;
}

void AbbrevTable::ShapeSet::reserve(size_t count)
{
    if (2 * count <= places_.size()) return;
    std::vector<Place> filed(std::bit_ceil(std::max<size_t>(16, 2 * count)), Place{0, nullptr});
    filed.swap(places_);
    // Distinct shapes: each goes to the first free place.
    const size_t mask = places_.size() - 1;
    for (const Place& kept : filed) {
        if (!kept.entry) continue;
        size_t place = size_t(kept.hash) & mask;
        while (places_[place].entry) place = (place + 1) & mask;
        places_[place] = kept;
    }
}

void AbbrevTable::ShapeSet::insert(const AbbrevEntry* entry)
{
    reserve(count_ + 1);
    const uint64_t hash = hashOf(*entry);
    Place& place = places_[placeOf(*entry, hash)];
    if (place.entry) return;
    place = {hash, entry};
    ++count_;
}

std::optional<size_t> AbbrevEntry::firstOf(uint32_t name) const
{
    if (const DeclarationIndex* known = lookup.get()) {
        const auto& byName = known->firstByName;
        const auto at = std::lower_bound(byName.begin(), byName.end(), name,
                                         [](const auto& entry, uint32_t wanted) { return entry.first < wanted; });
        if (at == byName.end() || at->first != name) return std::nullopt;
        return at->second;
    }
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].name == name) return i;
    return std::nullopt;
}

bool AbbrevEntry::sameShape(const AbbrevEntry& other) const
{
    return tag == other.tag && hasChildren() == other.hasChildren() && specs == other.specs;
}

void AbbrevEntry::write(std::vector<uint8_t>& out) const
{
    appendUleb128(out, code);
    appendUleb128(out, tag);
    out.push_back(children);
    for (const AttrSpec& spec : specs) {
        appendUleb128(out, spec.name);
        appendUleb128(out, spec.form);
        if (spec.form == dw::FORM_implicit_const) appendImplicitConst(out, spec.implicitConst);
    }
    out.push_back(0);
    out.push_back(0);
}

int AbbrevTable::parse(ByteCursor& cursor)
{
    inputOffset_ = uint32_t(cursor.position());
    int count = 0;
    // An entry's values are gathered first, so that it takes its room once.
    std::vector<AttrSpec> specs;
    while (cursor.remaining() > 0) {
        AbbrevEntry entry;
        entry.code = readUleb128(cursor);
        if (entry.code == 0) break;
        entry.tag = readUleb128(cursor);
        entry.children = cursor.read8();
        specs.clear();
        while (cursor.remaining() > 0) {
            AttrSpec spec;
            spec.name = readUleb128(cursor);
            spec.form = readUleb128(cursor);
            if (spec.name == 0 && spec.form == 0) break;
            if (spec.form == dw::FORM_implicit_const) spec.implicitConst = readImplicitConst(cursor);
            specs.push_back(spec);
        }
        if (cursor.overrun()) break;
        entry.specs.assign(specs.begin(), specs.end());
        append(std::move(entry));
        ++count;
    }
    inputLength_ = uint32_t(cursor.position()) - inputOffset_;
    return count;
}

void AbbrevTable::write(std::vector<uint8_t>& out)
{
    newOffset_ = int64_t(out.size());
    for (const AbbrevEntry& entry : entries_) entry.write(out);
    out.push_back(0);
}

const AbbrevEntry* AbbrevTable::findSparse(uint32_t code) const
{
    const auto found = lookups_->byCode.find(code);
    return found == lookups_->byCode.end() ? nullptr : found->second;
}

const AbbrevEntry* AbbrevTable::findAmongFew(uint32_t code) const
{
    for (const AbbrevEntry& entry : entries_)
        if (entry.code == code) return &entry;
    return nullptr;
}

AbbrevEntry AbbrevTable::cloneEntry(const AbbrevEntry& entry, int64_t tag) const
{
    AbbrevEntry clone = entry;
    // A table that declares the largest code has no next one: the lowest
    // free code keeps codes unique and never 0.
    clone.code = maxCode_ == UINT32_MAX ? lowestFreeCode_ : maxCode_ + 1;
    if (tag >= 0) clone.tag = uint32_t(tag);
    return clone;
}

const AbbrevEntry* AbbrevTable::changed(const AbbrevEntry& entry, const Change& change)
{
    // A declaration of many values costs its length to copy: its change is
    // made once.
    if (!lookups_ && entry.lookup.get()) makeLookups();
    const ChangeKey key{&entry,
                        change.tag,
                        change.removed.value_or(0),
                        change.removed.has_value(),
                        change.added ? change.added->name : 0,
                        change.added ? change.added->form : 0,
                        change.added.has_value()};
    if (lookups_)
        if (const auto known = lookups_->changes.find(key); known != lookups_->changes.end()) return known->second;
    // The entries of a shape are only ever appended behind the first one,
    // which intern finds: every later DIE's copy would find it too.
    AbbrevEntry clone = cloneEntry(entry, change.tag);
    if (change.removed) {
        const auto found = std::find_if(clone.specs.begin(), clone.specs.end(),
                                        [&](const AttrSpec& s) { return s.name == *change.removed; });
        if (found != clone.specs.end()) clone.specs.erase(found);
    }
    if (change.added) {
        clone.specs.reserve(clone.specs.size() + 1);
        clone.specs.push_back(*change.added);
    }
    const AbbrevEntry* made = intern(std::move(clone));
    if (lookups_) lookups_->changes.emplace(key, made);
    return made;
}

const AbbrevEntry* AbbrevTable::intern(AbbrevEntry candidate)
{
    // A table's first interns look at each entry in turn, which costs less
    // than filing every entry by its shape at random places of a large
    // array; once they have looked at twice the entries, the shapes are
    // filed, so that the looks cost no more than the filing would have.
    Lookups* lookups = lookups_.get();
    if (!lookups || (!lookups->shapesIndexed && lookups->shapesLookedAt + count_ <= SCANS * size_t(count_))) {
        if (lookups) lookups->shapesLookedAt += count_;
        for (const AbbrevEntry& entry : entries_)
            if (entry.sameShape(candidate)) return &entry;
    } else {
        if (!lookups->shapesIndexed) {
            // In table order, so that the first entry of a shape is the one
            // kept.
            lookups->byShape.reserve(count_);
            for (const AbbrevEntry& entry : entries_) lookups->byShape.insert(&entry);
            lookups->shapesIndexed = true;
        }
        if (const AbbrevEntry* found = lookups->byShape.find(candidate)) return found;
    }
    append(std::move(candidate));
    return &*last_;
}

void AbbrevTable::fileCode(const AbbrevEntry& entry)
{
    std::vector<const AbbrevEntry*>& dense = lookups_->byDenseCode;
    std::map<uint32_t, const AbbrevEntry*>& byCode = lookups_->byCode;
    // The first entry of a code is the one found.
    // The index by code takes room for a few codes an entry: a table of
    // one entry under a large code is not given the room of thousands.
    const size_t room = 2 * (size_t(entry.index) + 1) + 16;
    if (entry.code >= dense.size() && entry.code < room) {
        dense.resize(std::min(room, std::max<size_t>(entry.code + 1, 2 * dense.size())), nullptr);
        // Codes that now have a place there move in.
        for (auto at = byCode.begin(); at != byCode.end() && at->first < dense.size();) {
            dense[at->first] = at->second;
            at = byCode.erase(at);
        }
    }
    if (entry.code < dense.size()) {
        if (!dense[entry.code]) dense[entry.code] = &entry;
    } else {
        byCode.emplace(entry.code, &entry);
    }
}

void AbbrevTable::makeLookups()
{
    lookups_ = std::make_unique<Lookups>();
    for (const AbbrevEntry& entry : entries_) fileCode(entry);
}

void AbbrevTable::append(AbbrevEntry entry)
{
    maxCode_ = std::max(maxCode_, entry.code);
    entry.index = count_;
    last_ = entries_.insert_after(last_, std::move(entry));
    ++count_;
    AbbrevEntry& added = *last_;
    // In its place: a copy does not take the index.
    if (added.specs.size() > AbbrevEntry::INDEXED) added.lookup.set(indexOf(added.specs));
    if (lookups_) {
        fileCode(added);
        // A later entry of a shape already filed is not: the first is found.
        if (lookups_->shapesIndexed) lookups_->byShape.insert(&added);
    } else if (count_ > FEW) {
        makeLookups();
    }
    // Codes are only ever added, so the lowest free one only grows; a table
    // of n entries leaves one free at or below n + 1.
    while (find(lowestFreeCode_)) ++lowestFreeCode_;
}

}  // namespace dwc
