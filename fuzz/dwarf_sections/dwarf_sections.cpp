// The converter's debug sections on their own: call frames, line programs,
// location lists, name tables and range lists, as the conversion and the
// DSP pass rewrite them. The first byte chooses the machine and byte order;
// the rest is the section. A line conversion off PYK changes only the
// statement flag, and the DSP rewrites keep every size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "passes/DebugFrameSection.h"
#include "passes/DebugLineSection.h"
#include "passes/DebugLocSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/NameTableSection.h"

namespace {

constexpr uint16_t MACHINES[] = {40, 42, 173, 197};

struct SomeUnitsMoved : dwc::UnitQueries {
    std::optional<dwc::UnitPlacement> findUnit(uint32_t old) const override
    {
        if (old % 3 == 0) return dwc::UnitPlacement{old / 2, old + 7};
        return std::nullopt;
    }
    bool anyMakerUnit() const override { return true; }
    bool makerLocationList(uint32_t offset) const override { return offset % 2 == 0; }
    std::optional<uint32_t> newDieOffset(uint32_t old) const override
    {
        if (old % 5 == 0) return old + 3;
        return std::nullopt;
    }
};

dwc::SectionHeader headerOf(const std::vector<uint8_t>& bytes)
{
    dwc::SectionHeader h;
    h.type = 1;
    h.size = uint32_t(bytes.size());
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint16_t machine = MACHINES[data[0] & 3];
    const bool big = data[0] & 4;
    const std::vector<uint8_t> section(data + 1, data + size);
    std::vector<uint8_t> bytes = section;
    const dwc::ImageBytes image{bytes.data(), uint32_t(bytes.size()), big};
    const dwc::SectionHeader h = headerOf(bytes);

    dwc::DebugFrameSection(h, image, 1, machine).convert();

    {
        dwc::DebugLineSection line(h, image, 1, machine);
        line.convert();
        if (machine != 197)
            for (const auto& program : line.programs())
                if (program.newOffset != program.oldOffset) std::abort();
    }

    dwc::DebugLocSection loc(h, image, 1, machine);
    if (loc.readLists(SomeUnitsMoved())) {
        loc.rewriteEntries();
        loc.rebuild();
        for (size_t i = 0; i < loc.lists().size(); ++i) loc.setListSerial(loc.lists()[i].oldOffset, int(i % 3));
        if (loc.isOutOfOrder()) loc.sortBySerial();
        loc.rebuild();
    }

    dwc::NameTableSection names(h, image, 1);
    names.repoint(SomeUnitsMoved());
    if (names.output().length() != int32_t(bytes.size())) std::abort();

    // The DSP pass edits in place.
    dwc::DebugLineSection dspLine(h, image, 1, machine);
    dspLine.write({}, {{"CODE", 0x100, 0x1FF}}, big);
    dwc::DebugRangesSection ranges(h, image, 1);
    ranges.write({{"DATA", 0x2000, 0x2FFF}}, {{"CODE", 0x100, 0x1FF}}, false);
    ranges.addUnitList(0, {{1, 2}});
    ranges.appendUnitList(0);
    if (bytes.size() != section.size()) std::abort();
    return 0;
}
