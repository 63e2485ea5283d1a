// The conversion order and the output image.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/ElfImage.h"
#include "image/ExtentLayout.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugArangesSection.h"
#include "passes/DebugLineSection.h"
#include "passes/DebugLocSection.h"
#include "passes/DebugTypesSection.h"
#include "passes/NameTableSection.h"
#include "sections/SymTabSection.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dwc {

namespace {

// The zeros behind a padded code section.
constexpr uint8_t PADDING[4] = {};

// Section types whose sh_link names a section, and those whose sh_info does.
bool linkNamesSection(uint32_t type)
{
    using namespace elf;
    return type == SHT_SYMTAB || type == SHT_RELA || type == SHT_HASH || type == SHT_DYNAMIC || type == SHT_REL ||
           type == SHT_DYNSYM;
}

bool infoNamesSection(uint32_t type)
{
    return type == elf::SHT_RELA || type == elf::SHT_REL;
}

void printAll(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) std::printf("%s", line.c_str());
}

}  // namespace

bool ElfImage::convertDwarf()
{
    if (!compressed_.empty()) {
        std::printf("Error, the section %s is compressed (SHF_COMPRESSED), which the converter cannot read\n",
                    compressed_.c_str());
        return false;
    }
    if (ElfSection* symtab = section(SectionKind::SymTab)) {
        auto* symbols = dynamic_cast<SymTabSection*>(symtab);
        if (!symbols) return false;
        // Whether they load or not, the conversion goes on.
        symbols->loadSymbols(uint32_t(sections_.size()));
    }

    DebugInfoSection* info = nullptr;
    if (section(SectionKind::DebugInfo)) {
        info = debugInfo();
        if (!info) return false;
        if (!section(SectionKind::DebugAbbrev)) {
            std::printf("Error, the image has .debug_info but no .debug_abbrev to read its units with\n");
            return false;
        }
        if (!infoUnits_) infoUnits_ = std::make_unique<InfoUnitQueries>(*info);
    }
    const UnmovedUnits unmoved(false);
    const UnitQueries& units = units_ ? *units_ : infoUnits_ ? *infoUnits_ : static_cast<const UnitQueries&>(unmoved);

    // The lists are read before the units are laid out: the units take the
    // lists' new offsets.
    ElfSection* loc = section(SectionKind::DebugLoc);
    if (loc && units.anyMakerUnit()) {
        auto* lists = dynamic_cast<DebugLocSection*>(loc);
        if (!lists) return false;
        // Beside other producers' units, whose .debug_loc holds more than
        // lists (GCC's location views), only the lists the units name are
        // read, each in the form of its units; the maker's units alone have
        // all of .debug_loc read, list after list.
        const bool namedLists = locationBinding_ && !units_ && infoUnits_ && !infoUnits_->allMakerUnits();
        std::vector<uint32_t> starts;
        if (namedLists) {
            starts = locationBinding_->namedOffsets();
            std::string conflict;
            if (!infoUnits_->judgeLocationLists(locationBinding_->namedReferences(), conflict)) {
                std::printf("%s", conflict.c_str());
                return false;
            }
        }
        if (!namedLists || !starts.empty()) {
            const bool read = namedLists ? lists->readNamedLists(units, std::move(starts)) : lists->readLists(units);
            if (!read) {
                locationEntryPastList_ = true;
                return false;
            }
            if (!isLlvmProducer() && !lists->rewriteEntries()) return false;
            lists->rebuild();
        }
    }

    if (info) {
        ElfSection* aranges = section(SectionKind::DebugAranges);
        auto* rangeSets = dynamic_cast<DebugArangesSection*>(aranges);
        if (rangeSets) rangeSets->buildUnitRanges(*ranges_);
        if (!info->convert()) return false;
        double64_ = info->double64();
        // The type units name tables of .debug_abbrev and programs of
        // .debug_line, which the pass has laid out again.
        if (auto* types = dynamic_cast<DebugTypesSection*>(section(SectionKind::DebugTypes))) {
            std::string refusal;
            auto* abbrev = dynamic_cast<DebugAbbrevSection*>(section(SectionKind::DebugAbbrev));
            if (!abbrev || !types->followAbbreviationsAndLines(*abbrev, lineBinding_.get(), refusal)) {
                std::printf("%s", refusal.c_str());
                return false;
            }
        }
        if (aranges) {
            if (!rangeSets) return false;
            rangeSets->bind(info);
            if (!rangeSets->convert()) return false;
        }
    }

    // The name tables point into .debug_info: without one they are not
    // converted, and like the line programs that only its pass converts they
    // leave the output image unbuilt.
    for (SectionKind kind : {SectionKind::DebugPubnames, SectionKind::DebugPubtypes}) {
        ElfSection* names = section(kind);
        if (!names || !info) continue;
        auto* table = dynamic_cast<NameTableSection*>(names);
        if (!table) return false;
        table->repoint(units);
    }
    if (ElfSection* frame = section(SectionKind::DebugFrame); frame && !frame->convert()) return false;

    // What the units and lists told each other is not asked for again.
    if (info) info->releaseUnits();
    dropInfoBindings();
#ifdef __GLIBC__
    // The DIE trees were many small blocks, which glibc keeps for the process
    // unless asked: the output image is built without them.
    malloc_trim(0);
#endif
    names_->setRangesNameWanted(ranges_->emit());
    if (!names_->convert()) return false;

    if (ranges_->emit() && ownRanges_) {
        ranges_->setNameOffset(names_->rangesNameOffset().value_or(0));
        ranges_->setIndex(int(sections_.size()));
        pieces_.push_back(ranges_);
        sections_.push_back(std::move(ownRanges_));
        outputHeaders_.emplace_back();
    }
    return true;
}

DebugInfoSection* ElfImage::debugInfo()
{
    auto* info = dynamic_cast<DebugInfoSection*>(section(SectionKind::DebugInfo));
    if (!info) return nullptr;
    DebugInfoSection::Neighbours n;
    n.abbrev = dynamic_cast<DebugAbbrevSection*>(section(SectionKind::DebugAbbrev));
    n.ranges = ranges_;
    n.strings = dynamic_cast<StringTableSection*>(section(SectionKind::DebugStr));
    n.symbols = dynamic_cast<SymTabSection*>(section(SectionKind::SymTab));
    if (n.symbols && n.symbols->header().link < sections_.size())
        n.symbolNames = dynamic_cast<StringTableSection*>(sections_[n.symbols->header().link].get());
    n.machine = header_.machine;
    // The units meet the lists and programs while they are read, so the
    // bindings are made before the first parse.
    if (auto* lists = dynamic_cast<DebugLocSection*>(section(SectionKind::DebugLoc))) {
        if (!locationBinding_) locationBinding_ = std::make_unique<LocationListBinding>(*lists);
        n.locations = locationBinding_.get();
        n.locationSection = lists;
    }
    if (auto* lines = dynamic_cast<DebugLineSection*>(section(SectionKind::DebugLine))) {
        if (!lineBinding_) lineBinding_ = std::make_unique<LineProgramBinding>(*lines);
        n.lines = lineBinding_.get();
        n.lineSection = lines;
    }
    info->bind(n);
    return info;
}

ProducerVerdict ElfImage::producers()
{
    DebugInfoSection* info = debugInfo();
    return info ? info->producers() : unreadProducers();
}

const std::vector<std::span<const uint8_t>>* ElfImage::planOutputImage()
{
    const bool rewritePrograms = targetMachine_ && standardEntry_;
    ProgramMerge programs;
    if (rewritePrograms) programs = planProgramMerge(outputPrograms_, image_.bigEndian);
    const int c = programs.removed;
    const uint32_t dataStart =
        standardEntry_ ? header_.phoff + uint32_t(header_.phnum - c) * header_.phentsize : uint32_t(elf::EHDR_SIZE);

    // Output headers: pieces at their new offsets; every other section keeps
    // its header as it is, uninitialised data left out of the pieces taking
    // its new name.
    std::vector<bool> isPiece(outputHeaders_.size(), false);
    std::vector<PieceMove> moves;
    uint64_t offset = dataStart;
    for (ElfSection* piece : pieces_) {
        if (!piece->isFiller()) {
            SectionHeader out;
            if (piece->buildOutputHeader(uint32_t(offset), *names_, out) < 0) return nullptr;
            outputHeaders_[size_t(piece->index())] = out;
            isPiece[size_t(piece->index())] = true;
        }
        // A section the conversion added has no bytes in the input.
        if (piece->isFiller() || size_t(piece->index()) < sectionHeaders_.size())
            moves.push_back({piece->dataOffset(), uint32_t(offset)});
        offset += uint64_t(piece->outputLength());
    }
    for (size_t i = 0; i < uninitialisedOutside_.size(); ++i)
        if (!isPiece[i] && uninitialisedOutside_[i])
            outputHeaders_[i].name = names_->remapSectionName(outputHeaders_[i].name);
    if (offset + uint64_t(outputHeaders_.size()) * header_.shentsize > UINT32_MAX) {
        std::printf("Error, the output image would be larger than an ELF32 file can be\n");
        return nullptr;
    }

    SectionMerge merged;
    if (targetMachine_)
        merged = planSectionMerge(outputHeaders_, image_.bigEndian);
    else
        merged.table = outputHeaders_;
    // e_shnum counts the sections in 16 bits: one gained past that count
    // would be written as a count that wrapped.
    if (merged.table.size() > UINT16_MAX) {
        std::printf("Error, the output image would have %u sections, more than its header can count\n",
                    unsigned(merged.table.size()));
        return nullptr;
    }
    if (!merged.removed.empty()) {
        for (SectionHeader& h : merged.table) {
            if (linkNamesSection(h.type)) h.link = renumberSectionIndex(h.link, merged);
            if (infoNamesSection(h.type)) h.info = renumberSectionIndex(h.info, merged);
        }
        if (auto* symbols = dynamic_cast<SymTabSection*>(section(SectionKind::SymTab)))
            symbols->renumberSections(merged);
    }
    printAll(programs.warnings);
    printAll(merged.warnings);

    const auto shoff = uint32_t(offset);
    const ElfHeader out = fixOutputHeader(shoff, merged, c);
    outputHead_.resize(dataStart);

    if (standardEntry_) {
        // What lies behind the shrunk program-header table is data now.
        std::memcpy(outputHead_.data(), image_.data, dataStart);
        // Every segment loads the bytes it loaded in the input, wherever the
        // shrunk table, a padded section or a rewritten one moved them; what
        // lies in the header area stays.
        uint8_t* at = outputHead_.data() + header_.phoff;
        if (rewritePrograms) {
            for (ProgramHeader p : programs.table) {
                p.offset = movedOffset(moves, p.offset);
                std::memset(at, 0, header_.phentsize);
                p.encode(at, image_.bigEndian);
                at += header_.phentsize;
            }
        } else {
            for (uint32_t i = 0; i < header_.phnum; ++i, at += header_.phentsize) {
                ProgramHeader p = ProgramHeader::decode(at, image_.bigEndian);
                const uint32_t moved = movedOffset(moves, p.offset);
                if (moved == p.offset) continue;
                p.offset = moved;
                p.encode(at, image_.bigEndian);
            }
        }
    }
    out.encode(outputHead_.data(), image_.bigEndian);

    outputPlan_.clear();
    outputPlan_.emplace_back(outputHead_.data(), outputHead_.size());
    for (ElfSection* piece : pieces_) {
        const ByteCursor& bytes = piece->output();
        if (bytes.length() > 0) outputPlan_.emplace_back(bytes.data(), size_t(bytes.length()));
        if (piece->outputPadding() > 0) outputPlan_.emplace_back(PADDING, piece->outputPadding());
    }
    outputTable_.resize(merged.table.size() * header_.shentsize);
    uint8_t* at = outputTable_.data();
    for (const SectionHeader& h : merged.table) {
        std::memset(at, 0, header_.shentsize);
        h.encode(at, image_.bigEndian);
        at += header_.shentsize;
    }
    if (!outputTable_.empty()) outputPlan_.emplace_back(outputTable_.data(), outputTable_.size());
    return &outputPlan_;
}

const ByteBuffer* ElfImage::buildOutputImage()
{
    const std::vector<std::span<const uint8_t>>* plan = planOutputImage();
    if (!plan) return nullptr;
    size_t size = 0;
    for (const auto& piece : *plan) size += piece.size();
    output_.resize(size);
    uint8_t* at = output_.data();
    for (const auto& piece : *plan) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    return &output_;
}


ElfHeader ElfImage::fixOutputHeader(uint32_t newShoff, const SectionMerge& sections, int programsRemoved) const
{
    ElfHeader out = header_;
    out.shoff = newShoff;
    out.shnum = uint16_t(sections.table.size());
    if (Machine(out.machine) == Machine::Sh) {
        if (out.flags == 3)
            out.flags = 10;
        else if (out.flags == 4)
            out.flags = 13;
    }
    if (targetMachine_) {
        const auto& removed = sections.removed;
        out.shstrndx = uint16_t(out.shstrndx - std::count_if(removed.begin(), removed.end(),
                                                             [&](int r) { return r <= header_.shstrndx; }));
        out.phnum = uint16_t(out.phnum - programsRemoved);
        const uint32_t model = (out.flags & 1) ? 0x20 : 0x10;
        out.flags = ((out.flags | model) & ~1u) | (double64_ ? 1u : 0u);
    }
    return out;
}

uint8_t* ElfImage::copyProgramHeadersBack(uint8_t* buffer) const
{
    for (size_t i = 0; i < outputPrograms_.size(); ++i)
        outputPrograms_[i].encode(buffer + header_.phoff + i * header_.phentsize, image_.bigEndian);
    return buffer;
}

}  // namespace dwc
