#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

class HexBuffer;

// The memory map of a device: its areas, in the order they were added, and
// its numbered erase blocks. Address lookups take the first area in list
// order whose span holds the address.
class MemoryInfo {
public:
    // Which areas a query accepts: those whose matching unit is not 0.
    enum AreaCondition : u32 { Erase = 0, Write = 1, Read = 2, Sum = 3, Any = 4 };

    struct BlockInfo {
        u32 number;
        u32 first;
        u32 last;
    };

    // Most visible areas a caller's array holds.
    static constexpr u32 MAX_VISIBLE_AREAS = 64;
    // Block number of the user boot area.
    static constexpr u32 USER_BOOT_BLOCK = 128;

    MemoryInfo() = default;
    MemoryInfo(const MemoryInfo&) = default;
    MemoryInfo& operator=(const MemoryInfo&) = default;
    virtual ~MemoryInfo() = default;

    // Building the map.
    void AddArea(const tag_QVL_MemoryAreaInfo& area) { areas_.push_back(area); }
    static tag_QVL_MemoryAreaInfo CreateMemoryArea(u32 type, u32 protocolCode);
    void RemoveArea(u32 type);
    void AddBlockInfo(u16 number, u32 first, u32 last);
    static std::string GetAreaDisplayName(u32 type, bool mram);
    void Clear();

    const std::vector<tag_QVL_MemoryAreaInfo>& GetAreas() const { return areas_; }
    const std::vector<BlockInfo>& GetBlocks() const { return blocks_; }

    // Lookups by address.
    std::optional<tag_QVL_MemoryAreaInfo> GetAreaInfo(u32 address) const;
    u32 GetAreaType(u32 address) const;
    u32 GetWriteUnit(u32 address) const;
    u32 GetEraseUnit(u32 address) const;
    u32 GetAttribute(u32 address) const;
    u32 GetAlignmentSize(u32 address, u32 condition) const;
    // The last address from `address` on that the lookups resolve to the
    // same area as `address`: the area's end, or the address before an area
    // listed earlier begins. None when no area holds the address.
    std::optional<u32> GetLookupEnd(u32 address) const;
    bool GetBlockNumber(u32 address, u32& number) const;
    bool GetBlockInfo(u32 number, Address& span) const;

    // Lookups by type and over the whole map.
    AddressRange GetAreaAddress(u32 type, u32 condition) const;
    AddressRange AreaToAddressList(u32 selector, u32 condition) const;
    std::vector<u32> GetAllAreas(u32 condition) const;
    std::string GetAreaName(u32 type) const;
    u8 GetAreaNum() const;
    // Areas without the internal attribute, however many.
    u32 GetVisibleAreaCount() const;
    // Copies the visible areas into room for 64 records and returns their
    // number; a 65th stops the copy with 64 records filled and answers 0.
    u32 GetMemoryInfo(tag_QVL_MemoryAreaInfo* records) const;
    bool HasLockbit() const;
    bool CompareArea(const tag_QVL_MemoryAreaInfo& area) const;
    bool CompareMemoryInfo(const MemoryInfo& other) const;

    // Range operations. Units count from address 0, so the areas of a map
    // share one grid; the low-power PYK engine, whose one unit is a whole
    // area that need not start on a multiple of its size, counts them from
    // each area's start.
    enum class UnitGrid { FromZero, FromAreaStart };
    AddressRange FilterAddress(const AddressRange& ranges, u32 condition) const;
    AddressRange GetAlignedAddressRange(const AddressRange& ranges, u32 condition, u32 low, u32 high,
                                        UnitGrid grid = UnitGrid::FromZero) const;
    AddressRange AlignedWriteUnit(const AddressRange& ranges, u32 low, u32 high) const;
    AddressRange AlignedEraseUnit(const AddressRange& ranges, u32 low, u32 high) const;
    AddressRange GetOperableAddressRange(const AddressRange& ranges, u32 condition) const;
    AddressRange NormalizeAddressRange(const AddressRange& ranges) const;
    AddressRange SplitArea(const AddressRange& ranges) const;
    AddressRange SplitEraseUnit(const Address& span, u32 chunkSize) const;
    bool IsStrideOverArea(const AddressRange& ranges) const;
    bool IsStrideOverArea(u32 start, u32 end) const;
    bool IsAlignedWriteUnitSize(const AddressRange& ranges) const;
    bool IsAlignedEraseUnitSize(const AddressRange& ranges, UnitGrid grid = UnitGrid::FromZero) const;
    AddressRange ExtractRange(AddressRange& ranges, bool (*predicate)(u32 type)) const;
    AddressRange ExtractConfigRange(AddressRange& ranges) const;
    AddressRange ExtractConfigOTPRange(AddressRange& ranges) const;
    AddressRange ExtractExternalMemoryRange(AddressRange& ranges) const;
    bool _IsFillTarget(u32 address, u32 flags) const;

    // The ranges an image operation covers: fill targets (tested at a range's
    // start) whole, elsewhere the image's data, widened to write units, to
    // the unit given, or not at all.
    AddressRange GetAddressList(const HexBuffer& image, const AddressRange& ranges, u32 flags,
                                UnitGrid grid = UnitGrid::FromZero) const;
    AddressRange GetAddressList(const HexBuffer& image, const AddressRange& ranges, u32 flags, u32 unit) const;
    AddressRange GetAddressListNoAlignedWriteUnit(const HexBuffer& image, const AddressRange& ranges, u32 flags) const;
    // Whether the image holds something for the selected areas: user keys,
    // option data, data in an area, or an area that the fill flags select.
    bool HasAreaData(const HexBuffer& image, u32 selector, u32 flags) const;
    // The image's checksum of a kind over the one writable span of an area
    // type; the 32-bit sum counts the span as padded with 0xFF to a power of two.
    u32 CalcHexChecksum(const HexBuffer& image, u32 kind, u32 areaType, u32 reserved, u32* sum) const;

    // Classification of area type codes.
    static bool IsCodeFlash(u32 type);
    static bool IsDataFlash(u32 type);
    static bool IsUserBoot(u32 type);
    static bool IsConfigArea(u32 type);
    static bool IsConfigOtpArea(u32 type);
    static bool IsConfigOtpSelectableArea(u32 type);
    static bool IsSecurityArea(u32 type);
    static bool IsBlockProtection(u32 type);
    static bool IsSipFlash(u32 type);
    static bool IsExternalMemoryArea(u32 type);
    static bool ContainsOptionArea(u32 selector);
    static bool ContainsUserKeyArea(u32 selector);
    // The area types that whole-device operations cover, in their order.
    static const std::vector<u32>& WholeDeviceTypes();

private:
    const tag_QVL_MemoryAreaInfo* FindArea(u32 address) const;
    bool IsAlignedUnitSize(const AddressRange& ranges, u32 condition, UnitGrid grid) const;
    template <class DataOf>
    AddressRange CollectAddressList(const AddressRange& ranges, u32 flags, DataOf dataOf) const;

    std::vector<BlockInfo> blocks_;
    std::vector<tag_QVL_MemoryAreaInfo> areas_;
};
