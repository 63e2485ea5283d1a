/*
 * Turns the input's compile units into a rebuilt .debug_info and answers where units and DIEs
 * went. Parsing runs once, on first need, and leaves a unit either as a full tree or as a small
 * held record from which a CompileUnit is made again when a step needs one. Conversion edits the
 * units, converts the abbreviation and line sections, sizes and serializes the units into one
 * buffer, and then patches offsets in it. That order matters, as a reference may name a DIE in a
 * unit written later. The verdict on the producers is cached apart from the units, so it outlives
 * them.
 */
#include "passes/DebugInfoSection.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "core/ElfFormat.h"
#include "core/HugePages.h"
#include "core/Endian.h"
#include "core/Format.h"
#include "dwarf/DwarfCodes.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/DwarfNeighbours.h"
#include "sections/StringTableSection.h"
#include "sections/SymTabSection.h"

namespace dwc {

namespace {

// Images of these two machines are converted only if the producers' verdict is the maker's own
// tool chain; PYK units get two more passes, for pointer types and frame bases.
constexpr uint16_t MACHINE_ORV = 173;
constexpr uint16_t MACHINE_PYK = 197;
// A unit header is 11 bytes; fewer trailing bytes cannot start one.
constexpr int32_t UNIT_HEADER = 11;

}  // namespace

// The text goes through "%s", so a percent sign in it prints as it is. The constant false lets a
// caller report and leave in one statement; the message has to bring its own newline.
bool DebugInfoSection::fail(const std::string& message)
{
    std::printf("%s", message.c_str());
    return false;
}

// Without a bound abbreviation section this returns false but marks nothing, so a call after
// binding can still succeed. A failure while reading is final: later calls return false at once
// and do not print the message again.
bool DebugInfoSection::parse()
{
    if (parsed_) return true;
    if (parseFailed_ || !neighbours_.abbrev) return false;
    // Set ahead of the work so that each early return below leaves it behind. On success it stays
    // set too, which does no harm because parsed_ is tested first.
    parseFailed_ = true;
    context_.abbrev = neighbours_.abbrev;
    context_.locations = neighbours_.locations;
    context_.lines = neighbours_.lines;
    context_.swap = image().bigEndian;
    const ByteCursor& in = input();
    // One store for all units: a reference is about a sixth of a DIE's
    // bytes at most in what compilers write; more is taken as it comes.
    context_.starts.assign((size_t(in.length()) + 63) / 64, 0);
    context_.sites.reserve(size_t(in.length()) / 8);
    // The hint is for the block that reserve has just taken; if the sites outgrow it, the vector
    // moves them to a block without the hint.
    preferHugePages(context_.sites.data(), context_.sites.capacity() * sizeof(PatchSite));
    // The units are counted first, so that their list takes its room once.
    size_t count = 0;
    // This walk stops silently at a length that the second walk reports as an error, so the count
    // is no more than a hint for the reserve. Both walks ignore a tail of 11 bytes or fewer.
    for (int64_t at = 0; in.length() - at > UNIT_HEADER; ++count) {
        const uint32_t length = load32(in.data() + at, context_.swap);
        // The sum is made in 64 bits: a length of 0xFFFFFFFC plus 4 would wrap to 0 in 32 bits,
        // pass the test and leave the walk standing still.
        if (length == dw::DWARF64_LENGTH || int64_t(length) + 4 > in.length() - at) break;
        at += int64_t(length) + 4;
    }
    units_.reserve(count + 1);
    int64_t at = 0;
    while (in.length() - at > UNIT_HEADER) {
        const uint32_t length = load32(in.data() + at, context_.swap);
        if (length == dw::DWARF64_LENGTH)
            return fail(formatText("Error, the compile unit at 0x%x of .debug_info is of 64-bit DWARF, which the "
                                   "converter does not read\n",
                                   unsigned(at)));
        // The length field does not count its own 4 bytes: a stored 0x30 makes a unit of 0x34
        // bytes, and the next one starts there.
        const int64_t size = int64_t(length) + 4;
        if (size > in.length() - at)
            return fail("Error, a compile unit of .debug_info runs past the end of the section\n");
        Unit& unit = units_.emplace_back();
        unit.inputOffset = uint32_t(at);
        unit.length = uint32_t(size);
        auto reading = std::make_unique<CompileUnit>(bytesOf(unit), unit.inputOffset);
        // Taken before the unit is parsed, so it is the first serial that the unit's own
        // references can get. The list rises with the units, which unitOfSerial needs for its
        // binary search.
        firstSerials_.push_back(context_.serial);
        if (!reading->parse(context_)) {
            units_.pop_back();
            return fail(context_.error);
        }
        keep(unit, std::move(reading));
        at += size;
    }
    double64_ = context_.double64;
    parsed_ = true;
    return true;
}

// Makes a held unit anew over its input bytes. The result is a temporary: what a caller changes in
// it is lost unless it is copied back, as eachUnit does with the new offset.
CompileUnit DebugInfoSection::again(const Unit& unit, bool withRoot)
{
    // A copy, so that clearing the root flag below leaves the stored record as it was.
    CompileUnit::Held held = unit.held;
    // A changed root is what the unit writes in its place.
    if (!withRoot && !held.rootEntry) held.flags &= uint8_t(~CompileUnit::Held::UNIT_ROOT);
    return CompileUnit(bytesOf(unit), unit.inputOffset, held, context_);
}

// Leaves the unit in one of its two forms: a set reading means a full tree, a null one means that
// held counts. The other methods choose their path by that test. When a record can be had, the
// tree is freed on return.
void DebugInfoSection::keep(Unit& unit, std::unique_ptr<CompileUnit> reading)
{
    if (const std::optional<CompileUnit::Held> held = reading->held()) {
        unit.held = *held;
        unit.reading.reset();
    } else {
        unit.reading = std::move(reading);
    }
}

// Runs pass over the units in section order and stops at the first false. A unit with a tree is
// passed itself; a held one is passed as a temporary without its unchanged root, so pass must not
// rely on other edits to it lasting.
template <typename Pass>
bool DebugInfoSection::eachUnit(Pass&& pass)
{
    for (Unit& unit : units_) {
        if (unit.reading) {
            if (!pass(*unit.reading)) return false;
            continue;
        }
        CompileUnit made = again(unit, false);
        if (!pass(made)) return false;
        // All that such a pass changes of a held unit is where it is written.
        unit.held.newOffset = int32_t(made.newOffset());
    }
    return true;
}

std::optional<CompileUnit::ProducerAt> DebugInfoSection::producerOf(size_t unit)
{
    const Unit& at = units_[unit];
    if (at.reading) return at.reading->producer();
    // A held unit without a unit DIE at its root has none, unless it is kept.
    if (!(at.held.flags & (CompileUnit::Held::UNIT_ROOT | CompileUnit::Held::KEPT))) return std::nullopt;
    // Made with its root, which is where the producer is read from.
    return again(at, true).producer();
}

// Fills one entry per unit, left empty where the unit names no producer. Producers given as inline
// text are judged on the spot; those in .debug_str are collected and judged in runs that share an
// ending.
void DebugInfoSection::markProducers()
{
    std::vector<std::optional<ProducerMarks>>& marks = producerMarks_.emplace(units_.size());
    // Producers in .debug_str, by offset: those that end at one zero are one
    // text and its suffixes, judged together from the highest offset down.
    std::vector<std::pair<uint32_t, size_t>> strp;  // offset, unit
    for (size_t k = 0; k < units_.size(); ++k) {
        const std::optional<CompileUnit::ProducerAt> producer = producerOf(k);
        if (!producer) continue;
        if (producer->stringOffset)
            strp.emplace_back(*producer->stringOffset, k);
        else
            marks[k] = marksOf(producer->text);
    }
    // With a 10-character producer at offset 100 and a unit naming its tail at 105, both end at
    // 110. Sorting downwards puts 105 and 100 side by side, so they form one run.
    std::sort(strp.begin(), strp.end(), std::greater<>());
    const auto* table = neighbours_.strings ? reinterpret_cast<const char*>(neighbours_.strings->input().data()) : "";
    const auto endOf = [&](uint32_t offset) { return offset + producerText(offset).size(); };
    std::vector<size_t> starts;
    for (size_t k = 0; k < strp.size();) {
        const size_t end = endOf(strp[k].first);
        starts.clear();
        size_t last = k;
        // Equal offsets are compared first, which spares measuring the same text again for units
        // that share a producer. A repeated offset enters starts once.
        for (; last < strp.size() && (strp[last].first == strp[k].first || endOf(strp[last].first) == end); ++last)
            if (starts.empty() || starts.back() != strp[last].first) starts.push_back(strp[last].first);
        const std::vector<ProducerMarks> run = marksOfSuffixes(table, end, starts);
        // Walks the run a second time, in step with starts: offsets 105, 105, 100 against starts
        // 105, 100 take run entries 0, 0, 1.
        for (size_t s = 0; k < last; ++k) {
            if (strp[k].first != starts[s]) ++s;
            marks[strp[k].second] = run[s];
        }
    }
    // The verdict, once given, stays: also after the units are let go.
    if (verdict_) return;
    // The callback uses producerOf's result without a test, so it may be asked only about units
    // whose marks are set.
    verdict_ = judgeProducers(marks, [&](size_t unit) {
        const std::optional<CompileUnit::ProducerAt> producer = producerOf(unit);
        return producer->stringOffset ? producerText(*producer->stringOffset) : producer->text;
    });
}

std::string_view DebugInfoSection::producerText(uint32_t stringOffset) const
{
    return neighbours_.strings ? neighbours_.strings->nameAt(stringOffset) : std::string_view();
}

ProducerVerdict DebugInfoSection::producers()
{
    if (verdict_) return *verdict_;
    if (!parse()) return unreadProducers();
    markProducers();
    return *verdict_;
}

// The verdict is taken first, as it needs the units. Swapping with an empty vector gives the
// memory back, where clear would keep it. parsed_ stays set, so the units are not read again and
// later look-ups by offset find nothing.
void DebugInfoSection::releaseUnits()
{
    producers();
    std::vector<Unit>().swap(units_);
    std::vector<int>().swap(firstSerials_);
    producerMarks_.reset();
}

// One flag per unit, in section order; a unit without a producer counts as own. The list is empty
// when parsing fails.
std::vector<bool> DebugInfoSection::ownToolchainUnits()
{
    if (!parse()) return {};
    if (!producerMarks_) markProducers();
    std::vector<bool> own;
    for (const std::optional<ProducerMarks>& marks : *producerMarks_) own.push_back(!marks || marks->tessaro);
    return own;
}

std::optional<size_t> DebugInfoSection::unitOfSerial(int serial) const
{
    // Units without references share their first serial with the next
    // unit: the last unit that starts at or before the serial gave it.
    const auto after = std::upper_bound(firstSerials_.begin(), firstSerials_.end(), serial);
    // With first serials 0, 5, 5, 9, serial 5 or 6 belongs to unit 2, since unit 1 took none. A
    // serial past the last start is given to the last unit without a check.
    if (after == firstSerials_.begin()) return std::nullopt;
    return size_t(after - firstSerials_.begin() - 1);
}

// Gives the refusal for the first unit that is kept as is. No value also comes back when the units
// cannot be parsed; relocateForDsp then returns false.
std::optional<std::string> DebugInfoSection::refuseDspSplit()
{
    if (!parse()) return std::nullopt;
    for (const Unit& unit : units_)
        if (keptAsIs(unit))
            return keptUnitRefusal(unit.inputOffset, unit.reading ? unit.reading->version() : again(unit, false).version(),
                                   "the DSP split cannot move the addresses of its DIEs and line program");
    return std::nullopt;
}

bool DebugInfoSection::convert()
{
    if (!neighbours_.abbrev || !parse()) return false;
    const uint16_t machine = neighbours_.machine;
    if ((machine == MACHINE_ORV || machine == MACHINE_PYK) && !producers().ownToolchain) {
        const std::vector<bool> own = ownToolchainUnits();
        // If no single unit is foreign, this equals the number of flags and the message falls back
        // to offset 0.
        const size_t foreign = size_t(std::find(own.begin(), own.end(), false) - own.begin());
        return fail(formatText("Error, the producer of the compile unit at 0x%x of .debug_info names no \"Tessaro\": "
                               "the converter takes ORV and PYK images of the maker's tool chain only\n",
                               unsigned(foreign < units_.size() ? units_[foreign].inputOffset : 0)));
    }

    // A held unit holds none of the DIEs that the rules other than the unit
    // ranges look at.
    for (const Unit& unit : units_)
        if (unit.reading) unit.reading->cutLocationPieces();
    if (neighbours_.symbols && neighbours_.symbolNames) {
        SymTabSection& symbols = *neighbours_.symbols;
        const StringTableSection& names = *neighbours_.symbolNames;
        const SymbolLookup lookup = [&](uint32_t address) { return symbols.findSymbolName(address, names); };
        for (const Unit& unit : units_)
            if (unit.reading) unit.reading->addLinkageNames(lookup);
    }
    for (const Unit& unit : units_)
        if (unit.reading) unit.reading->liftAnonymousUnions();
    if (DebugRangesSection* ranges = neighbours_.ranges) {
        for (Unit& unit : units_) {
            if (unit.reading) {
                unit.reading->addUnitRanges(*ranges);
            } else if ((unit.held.flags & CompileUnit::Held::UNIT_ROOT) && ranges->findUnitList(unit.inputOffset)) {
                // Only a unit that has a list can gain it.
                auto made = std::make_unique<CompileUnit>(bytesOf(unit), unit.inputOffset, unit.held, context_);
                // This unit was made with its stored flags, root included, and on the heap,
                // because keep may have to hold on to it as a tree once it has gained the list.
                made->addUnitRanges(*ranges);
                keep(unit, std::move(made));
            }
        }
    }
    if (machine == MACHINE_PYK) {
        for (const Unit& unit : units_) {
            if (!unit.reading) continue;
            unit.reading->fixPointerTypes();
            unit.reading->rewriteFrameBases();
        }
    }
    // Comes after the passes that edit DIEs and before the units are sized and written: writing
    // the tables records where each one landed.
    if (!neighbours_.abbrev->convert()) return false;
    if (neighbours_.lineSection && !neighbours_.lineSection->convert()) return false;

    // A held unit's size is known without making it again.
    uint64_t total = 0;
    for (const Unit& unit : units_) {
        if (!unit.reading) {
            total += unit.held.length;
            continue;
        }
        if (!unit.reading->layOut(context_)) return fail(context_.error);
        total += unit.reading->outputSize();
    }
    // New offsets are stored as int32_t, with a negative value meaning not yet written, so the
    // section has to stay within that range. The sum is kept in 64 bits so that it cannot wrap
    // before this test.
    if (total > uint64_t(INT32_MAX)) return fail("Error, the rebuilt .debug_info would be too large\n");
    std::vector<uint8_t> out;
    out.reserve(size_t(total));
    preferHugePages(out.data(), out.capacity());
    // All units are written before any offset is patched, since a DIE's new place must be known
    // even if it lies in a later unit. The pass cannot fail, so the result is not looked at.
    eachUnit([&](CompileUnit& unit) {
        unit.serialize(out);
        return true;
    });

    // finishOffsets reaches the locations through context_, so their order is settled before it
    // runs.
    if (neighbours_.locations && neighbours_.locations->isOutOfOrder()) {
        neighbours_.locations->sortBySerial();
        if (!neighbours_.locations->rebuild()) return false;
    }
    // This look-up and the one below split the targets between them: this one answers for DIEs in
    // rewritten units, the other for DIEs in units kept as is. Both give nothing for an offset
    // outside the units.
    const DieLookup lookup = [this](uint32_t offset) -> std::optional<uint32_t> {
        const Unit* unit = unitHolding(offset);
        return unit && !keptAsIs(*unit) ? newDieOffset(offset) : std::nullopt;
    };
    // Stored in a member and holding this, so the section must not move while context_ is in use.
    context_.keptDieOffset = [this](uint32_t offset) -> std::optional<uint32_t> {
        const Unit* unit = unitHolding(offset);
        return unit && keptAsIs(*unit) ? newDieOffset(offset) : std::nullopt;
    };
    if (!eachUnit([&](CompileUnit& unit) { return unit.finishOffsets(out, lookup, context_); }))
        return fail(context_.error);
    std::vector<PatchSite>().swap(context_.sites);
    setOwnOutput(std::move(out));
    // The sections after this one ask only where units and DIEs went; the
    // trees, the pass's bulk, go before the output image is built.
    producers();
    // Runs after the verdict is settled, which for machines other than ORV and PYK convert asks
    // for only just above.
    for (const Unit& unit : units_)
        if (unit.reading) unit.reading->releaseTree();
    return true;
}

// Applies the DSP layout to the units' DIEs, with one run, and so one keepNames, shared by all of
// them. For a held unit the work is done on a temporary and its record stays unchanged, so only
// what relocateUnitDies writes outside that temporary lasts.
bool DebugInfoSection::relocateForDsp(const DspLayout& dsp, bool isDspFile,
                                      const std::vector<uint32_t>& dspListOffsets, KeepNames& keepNames)
{
    if (!parse()) return false;
    DspRelocation run{dsp, isDspFile, dspListOffsets, keepNames, nullptr};
    if (neighbours_.strings)
        run.rewritten = [this](const uint8_t* at, size_t count) { neighbours_.strings->rewritten(at, count); };
    for (const Unit& unit : units_) {
        if (!unit.reading) {
            // What a held unit holds of the DSP rewrite's DIEs: its unit DIE.
            if (unit.held.flags & CompileUnit::Held::UNIT_ROOT) again(unit, true).relocateUnitDies(run);
            continue;
        }
        unit.reading->relocateLabels(run);
        unit.reading->relocateSubprograms(run);
        unit.reading->relocateUnitDies(run);
        unit.reading->relocateStaticVariables(run);
    }
    return true;
}

// Relies on units_ being in rising order of inputOffset, as parse leaves them. With units at 0 and
// 0x40, offset 0x40 finds the second, because the search goes to the first unit that starts after
// it and steps back one. The subtraction cannot wrap, as the unit starts at or before the offset.
// The pointer is good until the units are released.
const DebugInfoSection::Unit* DebugInfoSection::unitHolding(uint32_t inputOffset) const
{
    const auto after = std::upper_bound(units_.begin(), units_.end(), inputOffset,
                                        [](uint32_t offset, const Unit& unit) { return offset < unit.inputOffset; });
    if (after == units_.begin()) return nullptr;
    const Unit& unit = *(after - 1);
    return inputOffset - unit.inputOffset < unit.length ? &unit : nullptr;
}

// Takes the exact start of a unit, not an offset inside it. Until the unit is serialized its input
// place is returned, so a caller such as DebugArangesSection::convert gets new offsets only after
// this section's convert.
std::optional<UnitPlace> DebugInfoSection::findUnit(uint32_t inputOffset) const
{
    const Unit* unit = unitHolding(inputOffset);
    if (!unit || unit->inputOffset != inputOffset) return std::nullopt;
    if (const CompileUnit* reading = unit->reading.get()) {
        if (reading->newOffset() < 0) return UnitPlace{unit->inputOffset, unit->length};
        return UnitPlace{uint32_t(reading->newOffset()), uint32_t(reading->newLength())};
    }
    if (unit->held.newOffset < 0) return UnitPlace{unit->inputOffset, unit->length};
    return UnitPlace{uint32_t(unit->held.newOffset), unit->held.length};
}

std::optional<uint32_t> DebugInfoSection::newDieOffset(uint32_t inputOffset) const
{
    const Unit* unit = unitHolding(inputOffset);
    if (!unit) return std::nullopt;
    if (unit->reading) return unit->reading->newDieOffset(inputOffset);
    // A held unit has no tree to ask, so the place is worked out from its record and the offset
    // within the unit: 0x1234 in a unit at 0x1200 is passed as 0x34.
    return CompileUnit::heldDieOffset(unit->held, unit->inputOffset, inputOffset - unit->inputOffset, context_);
}

}  // namespace dwc
