/*
 * Adds address lists of units to the end of the section and, for DSP code, edits the section's
 * existing lists in place. addUnitList only stores a list, findUnitList turns a unit's offset into
 * a list index, and appendUnitList writes the list of that index and returns where it went. A
 * list's ranges end where the next list's begin, so lists_ must keep the order of ranges_, and
 * sorting is done on the index byUnit_ instead. write uses none of these tables and works on the
 * input bytes.
 */
#include "passes/DebugRangesSection.h"

#include <algorithm>
#include <span>

#include "core/Endian.h"

namespace dwc {

namespace {

constexpr uint32_t BASE_ADDRESS = 0xFFFFFFFF;

}  // namespace

std::unique_ptr<DebugRangesSection> DebugRangesSection::empty(ImageBytes image)
{
    // There are no input bytes, only the image's byte order, which appendUnitList needs for its
    // words; appending a list also marks such a section for output.
    SectionHeader header;
    header.type = elf::SHT_PROGBITS;
    header.addralign = 1;
    return std::make_unique<DebugRangesSection>(header, ImageBytes{nullptr, 0, image.bigEndian}, -1);
}

void DebugRangesSection::addUnitList(uint32_t unitOffset, std::vector<AddressRange> ranges)
{
    // Once a unit arrives out of order this stays false and findUnitList goes through byUnit_,
    // which the reset of sorted_ makes it build anew.
    inOrder_ = inOrder_ && (lists_.empty() || lists_.back().unitOffset <= unitOffset);
    lists_.push_back({unitOffset, uint32_t(ranges_.size())});
    ranges_.insert(ranges_.end(), ranges.begin(), ranges.end());
    sorted_ = false;
}

std::optional<size_t> DebugRangesSection::findUnitList(uint32_t unitOffset) const
{
    const auto before = [](const UnitList& list, uint32_t offset) { return list.unitOffset < offset; };
    if (inOrder_) {
        const auto at = std::lower_bound(lists_.begin(), lists_.end(), unitOffset, before);
        if (at == lists_.end() || at->unitOffset != unitOffset) return std::nullopt;
        return size_t(at - lists_.begin());
    }
    // byUnit_ holds list indexes by ascending unit offset: lists added for units 0x40, 0x10, 0x40
    // give {1, 0, 2}, and a search for 0x40 returns list 0.
    if (!sorted_) {
        byUnit_.resize(lists_.size());
        for (size_t k = 0; k < byUnit_.size(); ++k) byUnit_[k] = uint32_t(k);
        // A unit's first list stays ahead of its later ones.
        std::stable_sort(byUnit_.begin(), byUnit_.end(),
                         [&](uint32_t a, uint32_t b) { return lists_[a].unitOffset < lists_[b].unitOffset; });
        sorted_ = true;
    }
    const auto at = std::lower_bound(byUnit_.begin(), byUnit_.end(), unitOffset,
                                     [&](uint32_t list, uint32_t offset) { return before(lists_[list], offset); });
    if (at == byUnit_.end() || lists_[*at].unitOffset != unitOffset) return std::nullopt;
    return *at;
}

uint32_t DebugRangesSection::appendUnitList(size_t index)
{
    const bool big = input().swap();
    const UnitList& unit = lists_.at(index);
    const size_t end = index + 1 < lists_.size() ? lists_[index + 1].first : ranges_.size();
    const std::span<const AddressRange> ranges(ranges_.data() + unit.first, end - unit.first);
    // The section's own bytes first; each list then grows them, into room
    // taken at once for them all.
    if (!hasOwnOutput()) {
        std::vector<uint8_t> bytes;
        bytes.reserve(size_t(input().length()) + 16 * lists_.size() + 8 * ranges_.size());
        bytes.assign(input().data(), input().data() + input().length());
        setOwnOutput(std::move(bytes));
    }
    if (input().length() == 0) setEmit(true);
    const uint32_t offset = uint32_t(output().length());
    // A list of two ranges takes 32 bytes: 8 for the base address pair, 16 for the ranges and 8
    // for the end pair.
    std::vector<uint8_t> list(16 + 8 * ranges.size());
    uint8_t* at = list.data();
    auto put = [&](uint32_t value) {
        store32(at, value, big);
        at += 4;
    };
    // A base address of 0 makes the pairs that follow absolute addresses, whatever base the unit
    // itself gives.
    put(BASE_ADDRESS);
    put(0);
    for (const AddressRange& range : ranges) {
        put(range.first);
        put(range.second);
    }
    put(0);
    put(0);
    markRegenerated();
    appendOwnOutput(list);
    return offset;
}

bool DebugRangesSection::write(const DspRanges& dataRanges, const DspRanges& codeRanges, bool)
{
    ByteCursor in = input();
    if (in.length() == 0) return true;
    uint32_t lowestCode = 0xFFFFFFFF;
    for (const DspRange& range : codeRanges) lowestCode = std::min(lowestCode, range.start);
    uint8_t* data = in.data();
    const bool big = in.swap();
    int32_t at = 0;
    while (in.length() - at > 7) {
        // One list: its pairs up to the end pair or the section's end.
        const int32_t listStart = at;
        std::vector<AddressRange> kept;
        int dropped = 0;
        bool changed = false;
        for (; in.length() - at >= 8; at += 8) {
            const uint32_t start = load32(data + at, big);
            const uint32_t end = load32(data + at + 4, big);
            if (start == 0 && end == 0) {
                at += 8;
                break;
            }
            // Tested first so that a base address entry is not looked up as an address in the DSP
            // ranges.
            if (start == BASE_ADDRESS && end == 0) {
                kept.emplace_back(start, end);
            } else if (findDspRange(dataRanges, start)) {
                ++dropped;
                changed = true;
            } else if (findDspRange(codeRanges, start)) {
                // With the lowest code range starting at 0x1000, the pair 0x1200, 0x1240 becomes
                // 0x200, 0x240.
                kept.emplace_back(start - lowestCode, end - lowestCode);
                changed = true;
            } else {
                kept.emplace_back(start, end);
            }
        }
        if (changed) {
            // Kept pairs first, then one end pair for every dropped one; a
            // list that had no end pair keeps none.
            int32_t out = listStart;
            // The list keeps its length in bytes, so the offsets of the lists behind it stay
            // valid: of three pairs and an end pair with one pair dropped, two pairs and two zero
            // pairs remain.
            for (const AddressRange& range : kept) {
                store32(data + out, range.first, big);
                store32(data + out + 4, range.second, big);
                out += 8;
            }
            for (; out < at; out += 8) {
                store32(data + out, 0, big);
                store32(data + out + 4, 0, big);
            }
            dspListOffsets_.push_back(uint32_t(listStart));
        }
    }
    return true;
}

}  // namespace dwc
