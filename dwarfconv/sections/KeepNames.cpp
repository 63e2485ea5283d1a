#include "sections/KeepNames.h"

#include <algorithm>
#include <exception>
#include <random>
#include <tuple>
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

// Entries looked up by the length of their names, and then by hash.
struct BySize {
    template <typename Entry>
    bool operator()(const Entry& entry, size_t size) const { return entry.name.size() < size; }
    template <typename Entry>
    bool operator()(size_t size, const Entry& entry) const { return size < entry.name.size(); }
};
struct ByHash {
    template <typename Entry>
    bool operator()(const Entry& entry, uint64_t hash) const { return entry.hash < hash; }
    template <typename Entry>
    bool operator()(uint64_t hash, const Entry& entry) const { return hash < entry.hash; }
};
// At most this many names of a length are compared one by one.
constexpr ptrdiff_t FEW = 8;

// A base of its own for each list, so that no image can pick names whose
// hashes are alike.
uint64_t drawBase()
{
    uint64_t drawn = 0x9E3779B97F4A7C15;  // when the system has no randomness to give
    try {
        std::random_device device;
        drawn = uint64_t(device()) << 32 | device();
    } catch (const std::exception&) {
    }
    return 256 + drawn % (PRIME - 512);
}

}  // namespace

KeepNames::KeepNames(const StringTableSection* strings) : strings_(strings), base_(drawBase()) {}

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
    std::sort(found.entries_.begin(), found.entries_.end(), [](const Lookup::Entry& a, const Lookup::Entry& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.hash < b.hash;
    });
    return found;
}

void KeepNames::Lookup::enterRun(const char* bytes, size_t end, std::span<const size_t> starts)
{
    uint64_t hash = 0;
    size_t at = end;
    for (const size_t start : starts) {
        while (at > start) hash = withByteBefore(hash, uint8_t(bytes[--at]), base_);
        if (start < end) entries_.push_back({hash, {bytes + start, end - start}});
    }
}

bool KeepNames::Lookup::contains(std::string_view name) const
{
    if (name.empty()) return false;
    auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), name.size(), BySize{});
    // A few names are compared faster than the name is hashed.
    if (last - first > FEW) {
        uint64_t hash = 0;
        for (size_t at = name.size(); at > 0;) hash = withByteBefore(hash, uint8_t(name[--at]), base_);
        std::tie(first, last) = std::equal_range(first, last, hash, ByHash{});
    }
    return std::any_of(first, last, [&](const Entry& entry) { return entry.name == name; });
}

}  // namespace dwc
