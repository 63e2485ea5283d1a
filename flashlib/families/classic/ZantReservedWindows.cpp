/*
 * Builds the list of address windows that apply to a device from its facts and the requested
 * kinds, then cuts such a list out of a range to find where a checksum can be taken. Both ends of
 * a range are inclusive throughout.
 */
#include "families/classic/ZantReservedWindows.h"

#include <iterator>

namespace {

constexpr Address KPX_WINDOWS[] = {{0xFF200000, 0xFF2002BF}, {0xFF300000, 0xFF3002BF}};

}  // namespace

std::vector<Address> ZantReservedWindows(u32 kinds, const ZantDeviceFacts& facts)
{
    std::vector<Address> windows;
    if ((kinds & ZANT_SPECIAL_ICU) != 0 && facts.icuMode && facts.icuAreaSize != 0 && facts.dataFlash) {
        const Address& data = *facts.dataFlash;
        // An ICU area larger than the data flash covers all of it.
        const u64 size = u64{data.end} - data.start + 1;
        // With data flash ending at 0x00107FFF and an area of 0x800 bytes, the window starts at
        // 0x00107800.
        const u32 start = facts.icuAreaSize >= size ? data.start : data.end - facts.icuAreaSize + 1;
        windows.push_back({start, data.end});
    }
    if ((kinds & ZANT_SPECIAL_KPX) != 0 && facts.kpx) {
        windows.insert(windows.end(), std::begin(KPX_WINDOWS), std::end(KPX_WINDOWS));
    }
    return windows;
}

std::optional<Address> ZantChecksumRange(const Address& range, const std::vector<Address>& windows)
{
    AddressRange left;
    left.AddTail(range);
    for (const Address& w : windows) left.RemoveAddress(w.start, w.end);
    if (left.IsEmpty()) return std::nullopt;
    return left.GetList().front();
}
