#include "sections/KeepNames.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/KeyedHash.h"

namespace dwc {

// Names hash with the first byte the last value stepped in: the hash of a
// name follows from the hash of the name one byte shorter at its start.
KeepNames::KeepNames(const StringTableSection* strings) : strings_(strings) {}

void KeepNames::add(std::string_view name)
{
    if (name.empty()) return;
    const size_t start = arena_.size();
    arena_.append(name);
    copied_.push_back({start, arena_.size()});
}

void KeepNames::addAt(uint32_t offset)
{
    if (strings_ && offset < uint32_t(strings_->input().length())) offsets_.insert(offset);
}

void KeepNames::rewriting(const uint8_t* at, size_t count)
{
    if (offsets_.empty()) return;
    const auto range = strings_->offsetsOf(at, count);
    if (!range) return;
    const auto [from, to] = *range;
    // The names that start before the rewritten bytes end and reach them,
    // from the highest start down. One that ends before them ends at a zero
    // that also ends every name before it.
    std::vector<std::pair<uint32_t, uint32_t>> hit;  // start, end
    for (auto name = offsets_.lower_bound(to); name != offsets_.begin();) {
        --name;
        const uint32_t end = *name + uint32_t(strings_->nameAt(*name).size());
        if (end < from) break;
        hit.emplace_back(*name, end);
        name = offsets_.erase(name);
    }
    // Those of one end are suffixes of one name, copied once.
    const auto* table = reinterpret_cast<const char*>(strings_->input().data());
    for (size_t k = 0; k < hit.size();) {
        const uint32_t end = hit[k].second;
        size_t last = k;
        while (last + 1 < hit.size() && hit[last + 1].second == end) ++last;
        const uint32_t lowest = hit[last].first;
        const size_t base = arena_.size();
        arena_.append(table + lowest, end - lowest);
        for (; k <= last; ++k)
            if (hit[k].first < end) copied_.push_back({base + (hit[k].first - lowest), base + (end - lowest)});
    }
}

KeepNames::Lookup KeepNames::lookup() const
{
    Lookup found;
    std::vector<size_t> starts;
    for (size_t k = 0; k < copied_.size();) {
        const size_t end = copied_[k].end;
        starts.clear();
        for (; k < copied_.size() && copied_[k].end == end; ++k) starts.push_back(copied_[k].start);
        found.enterRun(arena_.data(), end, starts);
    }
    if (strings_) {
        const auto* table = reinterpret_cast<const char*>(strings_->input().data());
        size_t end = 0;
        starts.clear();
        for (auto offset = offsets_.rbegin(); offset != offsets_.rend(); ++offset) {
            const size_t ends = *offset + strings_->nameAt(*offset).size();
            if (!starts.empty() && ends != end) {
                found.enterRun(table, end, starts);
                starts.clear();
            }
            end = ends;
            starts.push_back(*offset);
        }
        if (!starts.empty()) found.enterRun(table, end, starts);
    }
    found.index();
    return found;
}

void KeepNames::Lookup::enterRun(const char* bytes, size_t end, std::span<const size_t> starts)
{
    uint64_t state = 0;
    size_t at = end;
    for (const size_t start : starts) {
        while (at > start) state = keyed::step(state, uint8_t(bytes[--at]), key_.base);
        if (start < end) entries_.push_back({keyed::finish(state, end - start, key_), {bytes + start, end - start}});
    }
}

void KeepNames::Lookup::index()
{
    size_t longest = 0;
    for (const Entry& entry : entries_) longest = std::max(longest, entry.name.size());
    lengths_.assign(entries_.empty() ? 0 : longest + 1, false);
    slots_.assign(std::bit_ceil(2 * entries_.size() + 1), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
        const Entry& entry = entries_[k];
        lengths_[entry.name.size()] = true;
        // One slot for each content, so that no run of slots grows with
        // names kept many times.
        size_t slot = entry.hash & mask;
        for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const Entry& filed = entries_[slots_[slot] - 1];
            if (filed.hash == entry.hash && filed.name == entry.name) break;
        }
        if (slots_[slot] == 0) slots_[slot] = uint32_t(k + 1);
    }
}

bool KeepNames::Lookup::contains(std::string_view name) const
{
    if (name.empty() || name.size() >= lengths_.size() || !lengths_[name.size()]) return false;
    uint64_t state = 0;
    for (size_t at = name.size(); at > 0;) state = keyed::step(state, uint8_t(name[--at]), key_.base);
    const uint64_t hash = keyed::finish(state, name.size(), key_);
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.name == name) return true;
    }
    return false;
}

}  // namespace dwc
