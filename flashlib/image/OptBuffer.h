#pragma once

#include <array>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

// Option type numbers that code outside the store names.
namespace opttype {
constexpr u32 PROTECTION = 32;
constexpr u32 LOCKBIT = 80;
constexpr u32 OTP = 96;
constexpr u32 DLM_STATE = 112;
constexpr u32 PARTITION_SIZES = 113;  // the boundary option: five 32-bit words
// Keys of trust-zone and protect-zone devices.
constexpr u32 KEY_128 = 128;
constexpr u32 SECKEY = 130;
constexpr u32 NONSECKEY = 131;
constexpr u32 RMAKEY = 135;
constexpr u32 KEY_136 = 136;
constexpr u32 AL2KEY = 146;
constexpr u32 AL1KEY = 147;
constexpr u32 OEMROOTPUBLICKEY = 768;
constexpr u32 OEMROOTPUBLICKEY1 = 771;  // to 773
constexpr u32 RMAKEY1 = 1025;           // to 1027
constexpr u32 AL2KEY1 = 1057;           // to 1059
constexpr u32 AL1KEY1 = 1089;           // to 1091
constexpr u32 SIPSTATUSREG = 1553;
constexpr u32 SIPPMR = 1554;
}  // namespace opttype

// The option settings of one image, one slot per option type. An empty slot
// means the option is absent. The image's option accessors forward here.
class OptBuffer {
public:
    enum class Element { Word, Byte, Range };
    // Count rule 0: any number of elements; 1 or 2: exactly that many when
    // the option is present.
    struct TypeInfo {
        u32 type;
        Element element;
        u8 count;
    };
    static constexpr size_t kTypeCount = 55;
    // The types in slot order, which is also the order of GetAvailableType.
    static const std::array<TypeInfo, kTypeCount> kTypes;
    static const TypeInfo* FindType(u32 type);

    OptBuffer() = default;
    OptBuffer(const OptBuffer&) = default;
    OptBuffer& operator=(const OptBuffer&) = default;
    virtual ~OptBuffer() = default;

    // The store itself. Results are recorded as the thread's last result.
    u32 Write(u32 type, u32 size, const void* data);
    u32 Write(u32 type, const std::vector<u8>& bytes);
    u32 Write(u32 type, const std::vector<u32>& words);
    u32 Write(u32 type, u32 value);
    // A null buffer stores the option's byte size in size.
    u32 Read(u32 type, u32& size, void* buffer) const;
    std::vector<u32> GetAvailableType() const;
    // Sorts and merges the range lists of types 80 and 96.
    void RebuildOptions();

    // Direct slot access for loaders that place what a file holds without
    // the size and count rules; null for an unknown type or another element.
    std::vector<u32>* Words(u32 type);
    std::vector<u8>* Bytes(u32 type);
    std::vector<Address>* Ranges(u32 type);

    // Reading. GetOption with a null buffer only tells whether the type is
    // known; the five-argument form fills an absent option with the fill
    // byte when useDefault is set.
    u32 GetOption(u32 type, u32 size, void* buffer) const;
    u32 GetOption(u32 type, u32& value) const;
    u32 GetOption(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const;
    // n ranges in stored order; empty on any failure.
    AddressRange GetOption(u32 type, s32 n) const;
    // 0 for an absent or unknown type; leaves the last result as it was.
    u32 GetOptionSize(u32 type) const;
    // The stored word, 0 when absent or not one word.
    u32 GetOptionDataFlag(u32 type) const;
    bool HasFlag(u32 type, u32 mask) const;
    // The stored bytes; zeros of the stored size when they cannot be read.
    std::vector<u8> GetOptionData(u32 type) const;
    std::vector<u32> GetOptionDataUIntArray(u32 type) const;
    u32 GetOptionPartial(u32 type, u32 length, void* buffer) const;

    // Comparing.
    u32 CompareOption(u32 type, u32 size, const void* data) const;
    u32 CompareOption(u32 type, u32 value) const;
    u32 CompareOptionPartial(u32 type, u32 length, const void* data) const;
    bool CompareOption(const OptBuffer& other, u32 type) const;
    bool CompareProtectionFlag(const OptBuffer& other, u32 ignoreMask) const;
    u32 CheckAndCompareOption(const OptBuffer& other, u32 type, u32 size, bool useDefault, u8 fill) const;

private:
    struct Slot {
        std::vector<u32> words;
        std::vector<u8> bytes;
        std::vector<Address> ranges;
    };

    // The same operations without recording a result.
    u32 WriteSlot(u32 type, u32 size, const void* data);
    u32 ReadSlot(u32 type, u32& size, void* buffer) const;
    u32 ReadWithDefault(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const;
    u32 StoredSize(u32 type) const;
    u32 ReadWhole(u32 type, std::vector<u8>& bytes) const;

    std::array<Slot, kTypeCount> slots_;
};
