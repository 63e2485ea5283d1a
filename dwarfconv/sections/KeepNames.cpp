#include "sections/KeepNames.h"

#include <algorithm>
#include <random>
#include <utility>

namespace dwc {

namespace {

// Names hash as polynomials in the base modulo a Mersenne prime, the first
// byte the constant term: the hash of a name follows from the hash of the
// name one byte shorter at its start.
constexpr uint64_t PRIME = (uint64_t(1) << 61) - 1;

uint64_t withByteBefore(uint64_t hash, uint8_t byte, uint64_t base)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(hash) * base;
    uint64_t reduced = uint64_t(product & PRIME) + uint64_t(product >> 61);
    if (reduced >= PRIME) reduced -= PRIME;
    reduced += byte;
    return reduced >= PRIME ? reduced - PRIME : reduced;
}

}  // namespace

KeepNames::KeepNames(const StringTableSection* strings) : strings_(strings)
{
    // A base of its own for each list, so that no image can pick names whose
    // hashes are alike.
    std::random_device device;
    const uint64_t drawn = uint64_t(device()) << 32 | device();
    base_ = 256 + drawn % (PRIME - 512);
}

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
    Lookup found(base_);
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
    std::sort(found.entries_.begin(), found.entries_.end(),
              [](const Lookup::Entry& a, const Lookup::Entry& b) { return a.hash < b.hash; });
    return found;
}

void KeepNames::Lookup::enterRun(const char* bytes, size_t end, std::span<const size_t> starts)
{
    uint64_t hash = 0;
    size_t at = end;
    for (const size_t start : starts) {
        while (at > start) hash = withByteBefore(hash, uint8_t(bytes[--at]), base_);
        if (start == end) continue;
        entries_.push_back({hash, {bytes + start, end - start}});
        longest_ = std::max(longest_, end - start);
    }
}

bool KeepNames::Lookup::contains(std::string_view name) const
{
    if (name.empty() || name.size() > longest_) return false;
    uint64_t hash = 0;
    for (size_t at = name.size(); at > 0;) hash = withByteBefore(hash, uint8_t(name[--at]), base_);
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), hash,
                                        [](const Entry& entry, uint64_t h) { return entry.hash < h; });
    for (auto entry = first; entry != entries_.end() && entry->hash == hash; ++entry)
        if (entry->name == name) return true;
    return false;
}

}  // namespace dwc
