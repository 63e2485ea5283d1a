/*
 * Maps the option types of keys to their boot key type, storage ID and size, and converts
 * boundaries under the one split-with-SIP rule. The three key getters search KeyTable through
 * FindKey, each with its own fallback for a miss, while GetSupportedKeyTypes lists the table in
 * row order.
 */
#include "families/trustzone/UtilityORVPZ.h"

#include "api/DeviceInfo.h"
#include "families/trustzone/BootORVPZ.h"
#include "families/trustzone/TzAuthentication.h"
#include "families/trustzone/TzBoundary.h"
#include "image/OptBuffer.h"

namespace {

constexpr u8 OEM_ROOT_KEY = 0xFD;

const UtilityORVPZ::KeyRow* FindKey(u32 optionType)
{
    for (const UtilityORVPZ::KeyRow& row : UtilityORVPZ::KeyTable)
        if (row.optionType == optionType) return &row;
    return nullptr;
}

}  // namespace

// The first key of a type has an option type of its own, and the next three count up from the KEY1
// value: AL1KEY1 + 1 is storage 2, boot key type 2, 32 bytes. The declared size of 16 must match
// the rows, as missing ones would be zero-filled and still be listed as supported.
const UtilityORVPZ::KeyRow UtilityORVPZ::KeyTable[16] = {
    {opttype::AL2KEY, 0, 1, 32},
    {opttype::AL2KEY1, 1, 1, 32},
    {opttype::AL2KEY1 + 1, 2, 1, 32},
    {opttype::AL2KEY1 + 2, 3, 1, 32},
    {opttype::AL1KEY, 0, 2, 32},
    {opttype::AL1KEY1, 1, 2, 32},
    {opttype::AL1KEY1 + 1, 2, 2, 32},
    {opttype::AL1KEY1 + 2, 3, 2, 32},
    {opttype::RMAKEY, 0, 3, 32},
    {opttype::RMAKEY1, 1, 3, 32},
    {opttype::RMAKEY1 + 1, 2, 3, 32},
    {opttype::RMAKEY1 + 2, 3, 3, 32},
    {opttype::OEMROOTPUBLICKEY, 0, OEM_ROOT_KEY, 80},
    {opttype::OEMROOTPUBLICKEY1, 1, OEM_ROOT_KEY, 80},
    {opttype::OEMROOTPUBLICKEY1 + 1, 2, OEM_ROOT_KEY, 80},
    {opttype::OEMROOTPUBLICKEY1 + 2, 3, OEM_ROOT_KEY, 80},
};

void UtilityORVPZ::ConvertBootBoundaryToOption(const FlashSession&, const u16* boundary, u32* option)
{
    TzBoundary::Convert(TzBoundary::SPLIT_WITH_SIP, boundary, option);
}

u32 UtilityORVPZ::ConvertOptionToBootBoundary(const FlashSession&, const u32* option, u16* boundary)
{
    return TzBoundary::ToDevice(TzBoundary::SPLIT_WITH_SIP, option, boundary);
}

u32 UtilityORVPZ::GetKeySize(u32 optionType)
{
    const KeyRow* row = FindKey(optionType);
    return row != nullptr ? row->keySize : 0;
}

u8 UtilityORVPZ::GetBootKeyType(u32 optionType)
{
    const KeyRow* row = FindKey(optionType);
    return row != nullptr ? row->bootKeyType : 0xFF;
}

u8 UtilityORVPZ::GetBootKeyStorageId(u32 optionType)
{
    const KeyRow* row = FindKey(optionType);
    // The fallback 0 is also a real storage ID, so a miss shows only in GetKeySize or
    // GetBootKeyType.
    return row != nullptr ? row->storageId : 0;
}

std::vector<u32> UtilityORVPZ::GetSupportedKeyTypes()
{
    std::vector<u32> types;
    for (const KeyRow& row : KeyTable) types.push_back(row.optionType);
    return types;
}
