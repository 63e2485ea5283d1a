/*
 * Stores option values in slots_, where a slot has the same index as its entry in kTypes. The
 * entry also decides which one of the slot's three vectors is used and which sizes are accepted.
 * Reads and writes go through ReadSlot and WriteSlot, which return a plain code; the public calls
 * built on them record it with SetResult where they report a result. An empty slot means that the
 * option is not set. Words, Bytes and Ranges give direct access to the storage and bypass these
 * checks.
 */
#include "image/OptBuffer.h"

#include <algorithm>
#include <cstring>

#include "api/core/Result.h"

namespace {

using Element = OptBuffer::Element;
constexpr Element W = Element::Word;
constexpr Element B = Element::Byte;
constexpr Element R = Element::Range;

static_assert(sizeof(Address) == 8, "a range element is two 32-bit addresses");

u32 Width(Element e)
{
    return e == W ? 4 : e == B ? 1 : 8;
}

}  // namespace

// Each row holds the type code, the element kind and the required element count, where 0 accepts
// any count. The row's position is the slot index and also sets the order of GetAvailableType.
const std::array<OptBuffer::TypeInfo, OptBuffer::kTypeCount> OptBuffer::kTypes = {{
    {32, W, 1},   {48, B, 0},   {64, B, 0},   {65, B, 0},   {1, W, 0},    {2, W, 0},    {16, W, 2},
    {17, W, 1},   {80, R, 0},   {96, R, 0},   {112, W, 1},  {113, W, 0},  {130, B, 0},  {131, B, 0},
    {135, B, 0},  {1025, B, 0}, {1026, B, 0}, {1027, B, 0}, {1040, W, 1}, {146, B, 0},  {1057, B, 0},
    {1058, B, 0}, {1059, B, 0}, {1072, W, 1}, {147, B, 0},  {1089, B, 0}, {1090, B, 0}, {1091, B, 0},
    {1104, W, 1}, {512, W, 2},  {513, W, 1},  {528, B, 0},  {529, W, 1},  {576, B, 1},  {577, W, 1},
    {593, W, 1},  {544, B, 0},  {545, B, 0},  {560, W, 1},  {768, B, 0},  {771, B, 0},  {772, B, 0},
    {773, B, 0},  {769, W, 1},  {848, B, 1},  {849, B, 1},  {850, B, 1},  {851, B, 1},  {784, B, 0},
    {800, B, 0},  {816, W, 1},  {1280, W, 1}, {1553, B, 0}, {1554, B, 0}, {608, B, 1},
}};

const OptBuffer::TypeInfo* OptBuffer::FindType(u32 type)
{
    for (const TypeInfo& info : kTypes) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

u32 OptBuffer::WriteSlot(u32 type, u32 size, const void* data)
{
    const TypeInfo* info = FindType(type);
    if (info == nullptr) return qvlerr::OPTION_TYPE_MISSING;
    // Every check comes before the slot is touched: a refused write keeps
    // what was stored.
    u32 width = Width(info->element);
    if (size % width != 0) return qvlerr::INVALID_SIZE;
    // Type 16 takes two words: 6 bytes fail the width check, 4 bytes fail here, 8 bytes pass, and
    // 0 bytes clear the option.
    if (info->count != 0 && size != 0 && size / width != info->count) return qvlerr::INVALID_SIZE;

    Slot& slot = slots_[static_cast<size_t>(info - kTypes.data())];
    slot.words.clear();
    slot.bytes.clear();
    slot.ranges.clear();
    // Null data with an accepted size also leaves the option empty and returns 0.
    if (data != nullptr && size != 0) {
        u32 count = size / width;
        switch (info->element) {
        case W:
            slot.words.resize(count);
            std::memcpy(slot.words.data(), data, size);
            break;
        case B:
            slot.bytes.resize(count);
            std::memcpy(slot.bytes.data(), data, size);
            break;
        case R:
            slot.ranges.resize(count);
            std::memcpy(slot.ranges.data(), data, size);
            break;
        }
    }
    // Runs after the new list is in place, since it works on the stored ranges.
    if (type == opttype::LOCKBIT || type == opttype::OTP) RebuildOptions();
    return 0;
}

u32 OptBuffer::ReadSlot(u32 type, u32& size, void* buffer) const
{
    const TypeInfo* info = FindType(type);
    if (info == nullptr) return qvlerr::OPTION_TYPE_MISSING;
    const Slot& slot = slots_[static_cast<size_t>(info - kTypes.data())];
    size_t count = info->element == W ? slot.words.size() : info->element == B ? slot.bytes.size() : slot.ranges.size();
    u32 stored = static_cast<u32>(count * Width(info->element));
    // A null buffer asks for the size only. This answer skips the count rule, so it can succeed
    // where reading the data is refused.
    if (buffer == nullptr) {
        size = stored;
        return 0;
    }
    // With a buffer, the caller's size must equal the stored size exactly; there is no truncated
    // read here.
    if (size != stored) return qvlerr::INVALID_SIZE;
    // Loaders may place data that breaks the count rule; it is not handed out.
    if (info->count != 0 && count != 0 && count != info->count) return qvlerr::INVALID_SIZE;
    if (stored == 0) return 0;
    switch (info->element) {
    case W:
        std::memcpy(buffer, slot.words.data(), stored);
        break;
    case B:
        std::memcpy(buffer, slot.bytes.data(), stored);
        break;
    case R:
        std::memcpy(buffer, slot.ranges.data(), stored);
        break;
    }
    return 0;
}

u32 OptBuffer::Write(u32 type, u32 size, const void* data)
{
    return SetResult(WriteSlot(type, size, data));
}

u32 OptBuffer::Write(u32 type, const std::vector<u8>& bytes)
{
    // An empty vector clears the option.
    return Write(type, static_cast<u32>(bytes.size()), bytes.data());
}

u32 OptBuffer::Write(u32 type, const std::vector<u32>& words)
{
    return Write(type, static_cast<u32>(words.size() * 4), words.data());
}

u32 OptBuffer::Write(u32 type, u32 value)
{
    // Four bytes fit a single word, but a type that needs two words or holds ranges refuses them.
    return Write(type, 4, &value);
}

u32 OptBuffer::Read(u32 type, u32& size, void* buffer) const
{
    return SetResult(ReadSlot(type, size, buffer));
}

std::vector<u32> OptBuffer::GetAvailableType() const
{
    std::vector<u32> types;
    for (size_t i = 0; i < kTypeCount; ++i) {
        const Slot& s = slots_[i];
        if (!s.words.empty() || !s.bytes.empty() || !s.ranges.empty()) types.push_back(kTypes[i].type);
    }
    return types;
}

void OptBuffer::RebuildOptions()
{
    for (u32 type : {opttype::LOCKBIT, opttype::OTP}) {
        // Ranges must not return null here, so both types need a range entry in kTypes.
        std::vector<Address>& list = *Ranges(type);
        AddressRange range;
        for (const Address& a : list) range.AddTail(a);
        range.Rebuild();
        list = range.GetList();
    }
}

// Returns the live storage, or null when the type is unknown or holds another kind of element.
// Changes made through the pointer get no size or count check until the option is read.
std::vector<u32>* OptBuffer::Words(u32 type)
{
    const TypeInfo* info = FindType(type);
    if (info == nullptr || info->element != W) return nullptr;
    return &slots_[static_cast<size_t>(info - kTypes.data())].words;
}

std::vector<u8>* OptBuffer::Bytes(u32 type)
{
    const TypeInfo* info = FindType(type);
    if (info == nullptr || info->element != B) return nullptr;
    return &slots_[static_cast<size_t>(info - kTypes.data())].bytes;
}

// Ranges changed through this pointer stay as they are until RebuildOptions runs, either directly
// or through a write of LOCKBIT or OTP.
std::vector<Address>* OptBuffer::Ranges(u32 type)
{
    const TypeInfo* info = FindType(type);
    if (info == nullptr || info->element != R) return nullptr;
    return &slots_[static_cast<size_t>(info - kTypes.data())].ranges;
}

// Gives 0 for an unknown type as well as for an unset option; callers that must tell them apart
// also ask FindType or read the slot.
u32 OptBuffer::StoredSize(u32 type) const
{
    u32 size = 0;
    return ReadSlot(type, size, nullptr) == 0 ? size : 0;
}

u32 OptBuffer::ReadWhole(u32 type, std::vector<u8>& bytes) const
{
    bytes.assign(StoredSize(type), 0);
    u32 size = static_cast<u32>(bytes.size());
    // A non-null buffer even for an empty option, so the size rule applies.
    u8 none = 0;
    return ReadSlot(type, size, bytes.empty() ? &none : bytes.data());
}

u32 OptBuffer::ReadWithDefault(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const
{
    // The fill stands in only for a known type that is not set. A stored value of another size
    // still fails in the read below.
    if (useDefault && FindType(type) != nullptr && StoredSize(type) == 0) {
        std::memset(buffer, fill, size);
        return 0;
    }
    u32 copy = size;
    return ReadSlot(type, copy, buffer);
}

u32 OptBuffer::GetOption(u32 type, u32 size, void* buffer) const
{
    u32 copy = size;
    return Read(type, copy, buffer);
}

u32 OptBuffer::GetOption(u32 type, u32& value) const
{
    return GetOption(type, 4, &value);
}

u32 OptBuffer::GetOption(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const
{
    return SetResult(ReadWithDefault(type, size, buffer, useDefault, fill));
}

AddressRange OptBuffer::GetOption(u32 type, s32 n) const
{
    AddressRange range;
    // The product needs 64 bits: n = 0x20000000 gives 2^32, which would wrap to 0 and look like an
    // empty option. The early return records no result.
    u64 size = static_cast<u64>(n < 0 ? 0 : n) * 8;
    if (n < 0 || size > 0xFFFFFFFFull) return range;
    // Room only for what is stored: a wrong count fails the read unallocated.
    std::vector<Address> list(size == StoredSize(type) ? static_cast<size_t>(n) : 0);
    // Keeps the pointer non-null when the list is empty; a null one would turn the read into a
    // size query and hide a wrong count.
    Address placeholder{};
    if (GetOption(type, static_cast<u32>(size), list.empty() ? &placeholder : list.data()) != 0) return range;
    for (const Address& a : list) range.AddTail(a);
    return range;
}

u32 OptBuffer::GetOptionSize(u32 type) const
{
    return StoredSize(type);
}

u32 OptBuffer::GetOptionDataFlag(u32 type) const
{
    u32 value = 0;
    // Tested first so that an unset option gives 0 without GetOption recording an error. The
    // caller can't tell this 0 from a stored one.
    if (StoredSize(type) != 4) return 0;
    return GetOption(type, value) == 0 ? value : 0;
}

bool OptBuffer::HasFlag(u32 type, u32 mask) const
{
    // One matching bit of the mask is enough.
    return StoredSize(type) == 4 && (GetOptionDataFlag(type) & mask) != 0;
}

std::vector<u8> OptBuffer::GetOptionData(u32 type) const
{
    // A failed read leaves zeros: ReadWhole copies only on success.
    std::vector<u8> bytes;
    ReadWhole(type, bytes);
    return bytes;
}

std::vector<u32> OptBuffer::GetOptionDataUIntArray(u32 type) const
{
    std::vector<u8> bytes;
    ReadWhole(type, bytes);
    // Rounds up to whole words: 5 bytes give two words, with the unused bytes of the second left
    // at zero.
    std::vector<u32> words((bytes.size() + 3) / 4, 0);
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

u32 OptBuffer::GetOptionPartial(u32 type, u32 length, void* buffer) const
{
    if (StoredSize(type) < length) return SetResult(qvlerr::INVALID_SIZE);
    std::vector<u8> bytes;
    // ReadSlot accepts only the full size, so the whole option is read into a temporary and its
    // first part copied out.
    u32 result = ReadWhole(type, bytes);
    if (result == 0 && length != 0) std::memcpy(buffer, bytes.data(), length);
    return SetResult(result);
}

u32 OptBuffer::CompareOption(u32 type, u32 size, const void* data) const
{
    std::vector<u8> bytes;
    // ReadWhole also rejects unknown types, so comparing one with size 0 is a mismatch, while a
    // known unset option matches size 0.
    bool equal = StoredSize(type) == size && ReadWhole(type, bytes) == 0 &&
                 (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    return SetResult(equal ? 0 : qvlerr::OPTION_MISMATCH);
}

u32 OptBuffer::CompareOption(u32 type, u32 value) const
{
    return CompareOption(type, 4, &value);
}

u32 OptBuffer::CompareOptionPartial(u32 type, u32 length, const void* data) const
{
    if (StoredSize(type) < length) return SetResult(qvlerr::OPTION_MISMATCH);
    std::vector<u8> bytes(length);
    // GetOptionPartial records its own result, which the last SetResult replaces; a failed read is
    // therefore reported as a mismatch.
    bool equal = GetOptionPartial(type, length, bytes.data()) == 0 &&
                 (length == 0 || std::memcmp(bytes.data(), data, length) == 0);
    return SetResult(equal ? 0 : qvlerr::OPTION_MISMATCH);
}

// Two unset options of a known type are equal. The answer is only returned, not recorded as a
// result.
bool OptBuffer::CompareOption(const OptBuffer& other, u32 type) const
{
    if (FindType(type) == nullptr) return false;
    std::vector<u8> mine;
    std::vector<u8> theirs;
    return StoredSize(type) == other.StoredSize(type) && ReadWhole(type, mine) == 0 &&
           other.ReadWhole(type, theirs) == 0 && mine == theirs;
}

bool OptBuffer::CompareProtectionFlag(const OptBuffer& other, u32 ignoreMask) const
{
    u32 mine = 0;
    u32 theirs = 0;
    u32 size = 4;
    u32 otherSize = 4;
    // The XOR keeps the bits that differ: 0x05 against 0x01 with mask 0x04 leaves 0, so they
    // match. Both sides must hold exactly four bytes, so two unset flags give false.
    return StoredSize(opttype::PROTECTION) == other.StoredSize(opttype::PROTECTION) &&
           ReadSlot(opttype::PROTECTION, size, &mine) == 0 &&
           other.ReadSlot(opttype::PROTECTION, otherSize, &theirs) == 0 && ((mine ^ theirs) & ~ignoreMask) == 0;
}

u32 OptBuffer::CheckAndCompareOption(const OptBuffer& other, u32 type, u32 size, bool useDefault, u8 fill) const
{
    // Nothing is compared for size 0, so it succeeds for any type and content.
    if (size == 0) return SetResult(0);
    // A side is usable when it holds exactly `size` bytes, or when it is unset and the default may
    // fill in. Failing this is a format error, kept apart from a mismatch of values.
    auto readable = [&](const OptBuffer& side) {
        u32 stored = side.StoredSize(type);
        return stored == size || (useDefault && stored == 0 && FindType(type) != nullptr);
    };
    if (!readable(*this) || !readable(other)) return SetResult(qvlerr::OPTION_FORMAT);
    std::vector<u8> mine(size);
    std::vector<u8> theirs(size);
    if (ReadWithDefault(type, size, mine.data(), useDefault, fill) != 0 ||
        other.ReadWithDefault(type, size, theirs.data(), useDefault, fill) != 0) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    // With the default on and a fill of 0xFF, an unset option equals a stored one whose bytes are
    // all 0xFF.
    return SetResult(mine == theirs ? 0 : qvlerr::OPTION_MISMATCH);
}
