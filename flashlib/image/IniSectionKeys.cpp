/*
 * Finds a key first among the lines that earlier lookups passed, then by reading on. Find lets
 * _IndexPassedLines bring unindexed_ up to next_, probes the table, and on a miss scans forward
 * with next_ until a line matches. Slots hold offsets only, so each comparison reads the key from
 * the text again.
 */
#include "image/IniSectionKeys.h"

#include <algorithm>
#include <cstring>

#include "image/CryptoHelpers.h"

namespace {

constexpr size_t FIRST_SLOTS = 16;

}  // namespace

std::string_view IniSectionKeys::_KeyAt(u32 offset) const
{
    // Only lines holding a "=" are indexed, so one is found within the line.
    const char* start = reinterpret_cast<const char*>(next_.GetData()) + offset;
    const void* equals = std::memchr(start, '=', next_.GetSize() - offset);
    return std::string_view(start, static_cast<size_t>(static_cast<const char*>(equals) - start));
}

u64 IniSectionKeys::_Hash(std::string_view key) const
{
    return KeyedHash(hashKey_.data(), key.data(), key.size());
}

size_t IniSectionKeys::_Probe(std::string_view key, u64 hash) const
{
    // The table starts at 16 slots and doubles, so its size is a power of two and the mask acts as
    // a modulo. Being at most half full, it has an empty slot to end the probe.
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].offset != EMPTY && _KeyAt(slots_[i].offset) != key) i = (i + 1) & mask;
    return i;
}

void IniSectionKeys::_Grow()
{
    // Drawn with the first table, before anything is hashed.
    if (slots_.empty()) SecureRandom(hashKey_.data(), hashKey_.size());
    std::vector<Slot> former(std::max(FIRST_SLOTS, slots_.size() * 2), Slot{EMPTY, 0});
    former.swap(slots_);
    for (const Slot& slot : former) {
        if (slot.offset == EMPTY) continue;
        const std::string_view key = _KeyAt(slot.offset);
        slots_[_Probe(key, _Hash(key))] = slot;
    }
}

void IniSectionKeys::_IndexPassedLines()
{
    const char* data = reinterpret_cast<const char*>(next_.GetData());
    std::string_view line;
    u32 number = 0;
    while (unindexed_.GetPosition() < next_.GetPosition() && unindexed_.ReadLine(line, &number)) {
        const size_t at = line.find('=');
        if (at == std::string_view::npos) continue;
        // Growing moves slots, so it comes before the probe. With 8 keys in 16 slots, the next
        // gives 18 > 16 and the table doubles to 32.
        if ((used_ + 1) * 2 > slots_.size()) _Grow();
        const std::string_view key = line.substr(0, at);
        Slot& slot = slots_[_Probe(key, _Hash(key))];
        // A key met again keeps its first line.
        if (slot.offset != EMPTY) continue;
        slot = Slot{static_cast<u32>(line.data() - data), number};
        ++used_;
    }
}

std::optional<IniSectionKeys::KeyLine> IniSectionKeys::Find(std::string_view key)
{
    _IndexPassedLines();
    if (used_ != 0) {
        const Slot& slot = slots_[_Probe(key, _Hash(key))];
        if (slot.offset != EMPTY) {
            const std::string_view rest(reinterpret_cast<const char*>(next_.GetData()) + slot.offset + key.size() + 1,
                                        next_.GetSize() - slot.offset - key.size() - 1);
            return KeyLine{rest.substr(0, rest.find_first_of("\r\n")), slot.line};
        }
    }
    std::string_view line;
    u32 number = 0;
    while (next_.ReadLine(line, &number)) {
        const size_t at = line.find('=');
        // next_ now stands past this line, so the next lookup indexes it.
        if (at != std::string_view::npos && line.substr(0, at) == key) return KeyLine{line.substr(at + 1), number};
    }
    return std::nullopt;
}
