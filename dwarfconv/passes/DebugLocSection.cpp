#include "passes/DebugLocSection.h"

#include <algorithm>
#include <cstdio>

#include "core/Endian.h"
#include "passes/LocationExpressions.h"

namespace dwc {

namespace {

constexpr uint16_t ORV = 173;
constexpr uint16_t PYK = 197;
constexpr uint32_t BASE_ADDRESS = 0xFFFFFFFF;

}  // namespace

DebugLocSection::DebugLocSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
}

bool DebugLocSection::readLists(const UnitQueries& units, std::vector<uint32_t> starts)
{
    lists_.clear();
    ByteCursor in = input();
    in.skip(-in.position());
    const bool ownMachine = machine_ == ORV || machine_ == PYK;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    size_t next = 0;
    int32_t previousEnd = 0;
    for (;;) {
        if (!starts.empty()) {
            // Only the lists the units name: bytes between them are no list.
            if (next == starts.size()) break;
            const uint32_t start = starts[next++];
            if (start > uint32_t(in.length())) break;
            in.skip(int64_t(start) - in.position());
        }
        if (in.remaining() < 8) break;
        LocationList list;
        list.oldOffset = uint32_t(in.position());
        list.number = int(lists_.size());
        list.maker = units.makerLocationList(list.oldOffset);
        const bool shortLengths = !ownMachine && list.maker;
        if (!list.maker && in.position() > previousEnd)
            list.views.assign(in.data() + previousEnd, in.data() + in.position());
        for (;;) {
            const int32_t at = in.position();
            LocationEntry entry;
            entry.begin = in.read32();
            entry.end = in.read32();
            if (in.overrun()) break;  // a list cut by the section's end
            if (entry.begin == 0 && entry.end == 0 && !list.entries.empty()) break;
            entry.baseAddress = entry.begin == BASE_ADDRESS;
            if (!entry.baseAddress) {
                const uint32_t length = shortLengths ? in.read8() : in.read16();
                if (in.overrun() || length > uint32_t(in.remaining())) {
                    std::printf("Input File Error \n");
                    std::printf("The location list entry at offset 0x%x of .debug_loc runs past its end\n",
                                unsigned(at));
                    return false;
                }
                entry.expression.assign(in.data() + in.position(), in.data() + in.position() + length);
                in.skip(length);
            }
            list.entries.push_back(std::move(entry));
        }
        previousEnd = in.position();
        lists_.push_back(std::move(list));
    }
    return true;
}

bool DebugLocSection::rewriteEntries()
{
    bool all = true;
    for (LocationList& list : lists_) {
        if (!list.maker) continue;
        for (LocationEntry& entry : list.entries) {
            std::vector<uint8_t> renumbered;
            if (renumberExpressionRegisters(machine_, entry.expression, renumbered))
                entry.expression = std::move(renumbered);
            all = all && entry.expression.size() <= 0xFFFF;
        }
    }
    return all;
}

uint32_t DebugLocSection::rebuild()
{
    const bool big = input().swap();
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t value) {
        out.resize(out.size() + 4);
        store32(out.data() + out.size() - 4, value, big);
    };
    for (LocationList& list : lists_) {
        out.insert(out.end(), list.views.begin(), list.views.end());
        list.newOffset = uint32_t(out.size());
        for (const LocationEntry& entry : list.entries) {
            put32(entry.begin);
            put32(entry.end);
            if (entry.baseAddress) continue;
            out.resize(out.size() + 2);
            store16(out.data() + out.size() - 2, uint16_t(entry.expression.size()), big);
            out.insert(out.end(), entry.expression.begin(), entry.expression.end());
        }
        put32(0);
        put32(0);
    }
    const uint32_t size = uint32_t(out.size());
    setOwnOutput(std::move(out));
    return size;
}

bool DebugLocSection::setListSerial(uint32_t oldOffset, int serial)
{
    for (LocationList& list : lists_)
        if (list.oldOffset == oldOffset) {
            list.serial = serial;
            return true;
        }
    return false;
}

bool DebugLocSection::isOutOfOrder() const
{
    for (size_t i = 1; i < lists_.size(); ++i)
        if (lists_[i].serial < lists_[i - 1].serial) return true;
    return false;
}

void DebugLocSection::sortBySerial()
{
    std::sort(lists_.begin(), lists_.end(),
              [](const LocationList& a, const LocationList& b) { return a.serial < b.serial; });
}

uint32_t DebugLocSection::newListOffset(uint32_t oldOffset) const
{
    for (const LocationList& list : lists_)
        if (list.oldOffset == oldOffset) return list.newOffset;
    return 0;
}

std::optional<uint32_t> DebugLocSection::newViewOffset(uint32_t oldOffset) const
{
    for (const LocationList& list : lists_)
        if (oldOffset < list.oldOffset && list.oldOffset - oldOffset <= list.views.size())
            return list.newOffset - (list.oldOffset - oldOffset);
    return std::nullopt;
}

}  // namespace dwc
