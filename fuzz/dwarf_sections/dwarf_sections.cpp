// The converter's debug sections on their own: call frames, line programs,
// location lists, name tables and range lists, as the conversion and the
// DSP pass rewrite them, and a unit the conversion keeps as it is, also read
// as type units. The first byte chooses the machine and byte order (bits 0
// to 2) and how many bytes, in eights, open the section as the kept unit's
// abbreviations (the others); the rest is the section. A line conversion off
// PYK changes only the statement flag, the DSP rewrites keep every size, the
// views in front of a list stay in front of it, and type units change only
// their abbreviation offsets and the 4 bytes of a line-program offset in
// their unit DIE. Location lists never overlap, read whole or at named starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/Endian.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugFrameSection.h"
#include "passes/DebugLineSection.h"
#include "passes/DebugLocSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/DebugTypesSection.h"
#include "passes/DwarfNeighbours.h"
#include "passes/KeptUnit.h"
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

// Every third offset lies in a program, and each program moved.
struct SomeProgramsMoved : dwc::LineProgramIndex {
    int findProgram(uint32_t offset) const override { return offset % 3 == 0 ? int(offset / 3 % 1000) : -1; }
    std::optional<uint32_t> newProgramOffset(int program) const override { return uint32_t(program) * 7 + 1; }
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

    // Lists read whole or at named starts never overlap, and an offset
    // inside a list (at least 16 bytes long) begins none.
    const auto listsApart = [](const dwc::DebugLocSection& lists) {
        for (size_t i = 0; i < lists.lists().size(); ++i) {
            const dwc::LocationList& list = lists.lists()[i];
            if (lists.newListOffset(list.oldOffset) != list.newOffset || lists.newListOffset(list.oldOffset + 1) != 0)
                std::abort();
            if (i > 0 && list.oldOffset < lists.lists()[i - 1].oldOffset + 16) std::abort();
        }
    };
    dwc::DebugLocSection loc(h, image, 1, machine);
    if (loc.readLists(SomeUnitsMoved())) {
        loc.rewriteEntries();
        loc.rebuild();
        listsApart(loc);
        for (size_t i = 0; i < loc.lists().size(); ++i) loc.setListSerial(loc.lists()[i].oldOffset, int(i % 3));
        if (loc.isOutOfOrder()) loc.sortBySerial();
        loc.rebuild();
        for (const dwc::LocationList& list : loc.lists())
            if (loc.newListOffset(list.oldOffset) != list.newOffset) std::abort();
    }

    // The lists that units would name, here and there, and the bytes between.
    std::vector<uint32_t> starts;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 1 + (bytes[at] & 31)) starts.push_back(uint32_t(at));
    dwc::DebugLocSection named(h, image, 1, machine);
    if (named.readNamedLists(SomeUnitsMoved(), starts)) {
        named.rewriteEntries();
        named.rebuild();
        listsApart(named);
        for (const dwc::LocationList& list : named.lists())
            if (list.viewBytes != 0 && named.newViewOffset(list.oldOffset - 1) != list.newOffset - 1) std::abort();
    }

    {
        const size_t abbrevSize = std::min(bytes.size(), size_t(data[0] >> 3) * 8);
        std::vector<uint8_t> abbrevBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(abbrevSize));
        dwc::DebugAbbrevSection abbrev(headerOf(abbrevBytes),
                                       dwc::ImageBytes{abbrevBytes.data(), uint32_t(abbrevBytes.size()), big}, 2);
        std::string error;
        const std::span<const uint8_t> unit(bytes.data() + abbrevSize, bytes.size() - abbrevSize);
        if (const auto kept = dwc::readKeptUnit(unit, 0, big, abbrev, error))
            for (const uint32_t at : kept->referencesAt)
                if (at + 4 > unit.size()) std::abort();

        // The same bytes as type units, once the first table has grown and
        // the line programs moved: only their headers' abbreviation offsets
        // and one 4-byte value of each unit DIE change, or nothing does.
        if (!abbrev.tables().empty()) {
            dwc::AbbrevTable& first = abbrev.tables().front();
            if (const dwc::AbbrevEntry* entry = first.find(1)) {
                dwc::AbbrevEntry grown = first.cloneEntry(*entry);
                grown.specs.push_back({0x03, 0x08});
                first.intern(grown);
            }
        }
        abbrev.convert();
        std::vector<uint8_t> typeBytes(unit.begin(), unit.end());
        dwc::DebugTypesSection types(headerOf(typeBytes),
                                     dwc::ImageBytes{typeBytes.data(), uint32_t(typeBytes.size()), big}, 3);
        const SomeProgramsMoved programs;
        const bool followed = types.followAbbreviationsAndLines(abbrev, &programs, error);
        const dwc::ByteCursor& out = types.output();
        if (!followed && types.hasOwnOutput()) std::abort();
        if (out.length() != int32_t(typeBytes.size())) std::abort();
        if (!followed && !std::equal(typeBytes.begin(), typeBytes.end(), out.data())) std::abort();
        for (size_t at = 0; followed && at < typeBytes.size();) {
            const size_t end = at + size_t(dwc::load32(typeBytes.data() + at, big)) + 4;
            // Behind the abbreviation offset, what changed lies in 4 bytes
            // of the unit DIE.
            size_t first = end, last = 0;
            for (size_t i = at; i < end; ++i) {
                if (out.data()[i] == typeBytes[i] || (i >= at + 6 && i < at + 10)) continue;
                first = std::min(first, i);
                last = i;
            }
            if (first < end && (first < at + 23 || last >= first + 4)) std::abort();
            at = end;
        }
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
