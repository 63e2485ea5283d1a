#include "passes/DebugRangesSection.h"

#include <algorithm>

#include "core/Endian.h"

namespace dwc {

std::unique_ptr<DebugRangesSection> DebugRangesSection::empty(ImageBytes image)
{
    SectionHeader header;
    header.type = elf::SHT_PROGBITS;
    header.addralign = 1;
    return std::make_unique<DebugRangesSection>(header, ImageBytes{nullptr, 0, image.bigEndian}, -1);
}

void DebugRangesSection::addUnitLists(std::vector<Tuples> sets, std::vector<uint32_t> unitOffsets)
{
    unitLists_ = std::move(sets);
    unitOffsets_ = std::move(unitOffsets);
}

int DebugRangesSection::findUnitList(uint32_t inputOffset) const
{
    const auto found = std::find(unitOffsets_.begin(), unitOffsets_.end(), inputOffset);
    return found == unitOffsets_.end() ? -1 : int(found - unitOffsets_.begin());
}

int64_t DebugRangesSection::appendUnitList(int list)
{
    if (list < 0 || size_t(list) >= unitLists_.size()) return -1;
    if (appended_.empty()) {
        const ByteCursor& from = output();
        appended_.assign(from.data(), from.data() + from.length());
    }
    const size_t at = appended_.size();
    const Tuples& tuples = unitLists_[size_t(list)];
    const bool be = image().bigEndian;
    appended_.resize(at + 16 + 8 * tuples.size());
    uint8_t* p = appended_.data() + at;
    // A base-address entry first: the pairs are absolute addresses.
    store32(p, 0xffffffff, be);
    store32(p + 4, 0, be);
    p += 8;
    for (const auto& [address, length] : tuples) {
        store32(p, address, be);
        store32(p + 4, address + length, be);
        p += 8;
    }
    store32(p, 0, be);
    store32(p + 4, 0, be);
    if (index() < 0) setEmit(true);
    markRegenerated();
    setOwnOutput(appended_);
    return int64_t(at);
}

}  // namespace dwc
