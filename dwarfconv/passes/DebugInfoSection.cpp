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

constexpr uint16_t MACHINE_ORV = 173;
constexpr uint16_t MACHINE_PYK = 197;
// A unit header is 11 bytes; fewer trailing bytes cannot start one.
constexpr int32_t UNIT_HEADER = 11;

}  // namespace

bool DebugInfoSection::fail(const std::string& message)
{
    std::printf("%s", message.c_str());
    return false;
}

bool DebugInfoSection::parse()
{
    if (parsed_) return true;
    if (parseFailed_ || !neighbours_.abbrev) return false;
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
    preferHugePages(context_.sites.data(), context_.sites.capacity() * sizeof(PatchSite));
    int64_t at = 0;
    while (in.length() - at > UNIT_HEADER) {
        const uint32_t length = load32(in.data() + at, context_.swap);
        if (length == dw::DWARF64_LENGTH)
            return fail(formatText("Error, the compile unit at 0x%x of .debug_info is of 64-bit DWARF, which the "
                                   "converter does not read\n",
                                   unsigned(at)));
        const int64_t size = int64_t(length) + 4;
        if (size > in.length() - at)
            return fail("Error, a compile unit of .debug_info runs past the end of the section\n");
        auto unit = std::make_unique<CompileUnit>(std::span<const uint8_t>(in.data() + at, size_t(size)), uint32_t(at));
        firstSerials_.push_back(context_.serial);
        if (!unit->parse(context_)) return fail(context_.error);
        units_.push_back(std::move(unit));
        at += size;
    }
    double64_ = context_.double64;
    parsed_ = true;
    return true;
}

void DebugInfoSection::markProducers()
{
    std::vector<std::optional<ProducerMarks>>& marks = producerMarks_.emplace(units_.size());
    // Producers in .debug_str, by offset: those that end at one zero are one
    // text and its suffixes, judged together from the highest offset down.
    std::vector<std::pair<uint32_t, size_t>> strp;  // offset, unit
    for (size_t k = 0; k < units_.size(); ++k) {
        const std::optional<CompileUnit::ProducerAt> producer = units_[k]->producer();
        if (!producer) continue;
        if (producer->stringOffset)
            strp.emplace_back(*producer->stringOffset, k);
        else
            marks[k] = marksOf(producer->text);
    }
    std::sort(strp.begin(), strp.end(), std::greater<>());
    const auto* table = neighbours_.strings ? reinterpret_cast<const char*>(neighbours_.strings->input().data()) : "";
    const auto endOf = [&](uint32_t offset) { return offset + producerText(offset).size(); };
    std::vector<size_t> starts;
    for (size_t k = 0; k < strp.size();) {
        const size_t end = endOf(strp[k].first);
        starts.clear();
        size_t last = k;
        for (; last < strp.size() && (strp[last].first == strp[k].first || endOf(strp[last].first) == end); ++last)
            if (starts.empty() || starts.back() != strp[last].first) starts.push_back(strp[last].first);
        const std::vector<ProducerMarks> run = marksOfSuffixes(table, end, starts);
        for (size_t s = 0; k < last; ++k) {
            if (strp[k].first != starts[s]) ++s;
            marks[strp[k].second] = run[s];
        }
    }
    // The verdict, once given, stays: also after the units are let go.
    if (verdict_) return;
    verdict_ = judgeProducers(marks, [&](size_t unit) {
        const std::optional<CompileUnit::ProducerAt> producer = units_[unit]->producer();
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

void DebugInfoSection::releaseUnits()
{
    producers();
    std::vector<std::unique_ptr<CompileUnit>>().swap(units_);
    std::vector<int>().swap(firstSerials_);
    producerMarks_.reset();
}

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
    if (after == firstSerials_.begin()) return std::nullopt;
    return size_t(after - firstSerials_.begin() - 1);
}

std::optional<std::string> DebugInfoSection::refuseDspSplit()
{
    if (!parse()) return std::nullopt;
    for (const auto& unit : units_)
        if (unit->kept())
            return keptUnitRefusal(unit->inputOffset(), unit->version(),
                                   "the DSP split cannot move the addresses of its DIEs and line program");
    return std::nullopt;
}

bool DebugInfoSection::convert()
{
    if (!neighbours_.abbrev || !parse()) return false;
    const uint16_t machine = neighbours_.machine;
    if ((machine == MACHINE_ORV || machine == MACHINE_PYK) && !producers().ownToolchain) {
        const std::vector<bool> own = ownToolchainUnits();
        const size_t foreign = size_t(std::find(own.begin(), own.end(), false) - own.begin());
        return fail(formatText("Error, the producer of the compile unit at 0x%x of .debug_info names no \"Tessaro\": "
                               "the converter takes ORV and PYK images of the maker's tool chain only\n",
                               unsigned(foreign < units_.size() ? units_[foreign]->inputOffset() : 0)));
    }

    for (const auto& unit : units_) unit->cutLocationPieces();
    if (neighbours_.symbols && neighbours_.symbolNames) {
        SymTabSection& symbols = *neighbours_.symbols;
        const StringTableSection& names = *neighbours_.symbolNames;
        const SymbolLookup lookup = [&](uint32_t address) { return symbols.findSymbolName(address, names); };
        for (const auto& unit : units_) unit->addLinkageNames(lookup);
    }
    for (const auto& unit : units_) unit->liftAnonymousUnions();
    if (neighbours_.ranges)
        for (const auto& unit : units_) unit->addUnitRanges(*neighbours_.ranges);
    if (machine == MACHINE_PYK) {
        for (const auto& unit : units_) {
            unit->fixPointerTypes();
            unit->rewriteFrameBases();
        }
    }
    if (!neighbours_.abbrev->convert()) return false;
    if (neighbours_.lineSection && !neighbours_.lineSection->convert()) return false;

    uint64_t total = 0;
    for (const auto& unit : units_) {
        if (!unit->layOut(context_)) return fail(context_.error);
        total += unit->outputSize();
    }
    if (total > uint64_t(INT32_MAX)) return fail("Error, the rebuilt .debug_info would be too large\n");
    std::vector<uint8_t> out;
    out.reserve(size_t(total));
    preferHugePages(out.data(), out.capacity());
    for (const auto& unit : units_) unit->serialize(out);

    if (neighbours_.locations && neighbours_.locations->isOutOfOrder()) {
        neighbours_.locations->sortBySerial();
        if (!neighbours_.locations->rebuild()) return false;
    }
    const DieLookup lookup = [this](uint32_t offset) -> std::optional<uint32_t> {
        const CompileUnit* unit = unitHolding(offset);
        return unit && !unit->kept() ? unit->newDieOffset(offset) : std::nullopt;
    };
    context_.keptDieOffset = [this](uint32_t offset) -> std::optional<uint32_t> {
        const CompileUnit* unit = unitHolding(offset);
        return unit && unit->kept() ? unit->newDieOffset(offset) : std::nullopt;
    };
    for (const auto& unit : units_)
        if (!unit->finishOffsets(out, lookup, context_)) return fail(context_.error);
    std::vector<PatchSite>().swap(context_.sites);
    setOwnOutput(std::move(out));
    // The sections after this one ask only where units and DIEs went; the
    // trees, the pass's bulk, go before the output image is built.
    producers();
    for (const auto& unit : units_) unit->releaseTree();
    return true;
}

bool DebugInfoSection::relocateForDsp(const DspLayout& dsp, bool isDspFile,
                                      const std::vector<uint32_t>& dspListOffsets, KeepNames& keepNames)
{
    if (!parse()) return false;
    DspRelocation run{dsp, isDspFile, dspListOffsets, keepNames, nullptr};
    if (neighbours_.strings)
        run.rewritten = [this](const uint8_t* at, size_t count) { neighbours_.strings->rewritten(at, count); };
    for (const auto& unit : units_) {
        unit->relocateLabels(run);
        unit->relocateSubprograms(run);
        unit->relocateUnitDies(run);
        unit->relocateStaticVariables(run);
    }
    return true;
}

const CompileUnit* DebugInfoSection::unitHolding(uint32_t inputOffset) const
{
    const auto after = std::upper_bound(units_.begin(), units_.end(), inputOffset,
                                        [](uint32_t offset, const auto& unit) { return offset < unit->inputOffset(); });
    if (after == units_.begin()) return nullptr;
    const CompileUnit& unit = **(after - 1);
    return inputOffset - unit.inputOffset() < unit.inputLength() ? &unit : nullptr;
}

std::optional<UnitPlace> DebugInfoSection::findUnit(uint32_t inputOffset) const
{
    const CompileUnit* unit = unitHolding(inputOffset);
    if (!unit || unit->inputOffset() != inputOffset) return std::nullopt;
    if (unit->newOffset() < 0) return UnitPlace{unit->inputOffset(), unit->inputLength()};
    return UnitPlace{uint32_t(unit->newOffset()), uint32_t(unit->newLength())};
}

std::optional<uint32_t> DebugInfoSection::newDieOffset(uint32_t inputOffset) const
{
    const CompileUnit* unit = unitHolding(inputOffset);
    return unit ? unit->newDieOffset(inputOffset) : std::nullopt;
}

}  // namespace dwc
