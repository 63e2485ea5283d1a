// The DSP split: one file per group of DSP sections through the tool
// chain's objcopy, and the re-read images whose debug information and
// symbols are rewritten for the DSP cores.
#include <cstdio>
#include <filesystem>

#include "image/DspCommands.h"
#include "image/DspTempImage.h"
#include "image/ElfImage.h"
#include "image/RunProgram.h"
#include "image/TemporaryImage.h"
#include "sections/KeepNames.h"
#include "sections/SymTabSection.h"

namespace dwc {

namespace {

// Prints the command and runs it; false when it cannot be started. What the
// tool did is judged by the file it was to write.
bool runTool(const std::vector<std::string>& arguments)
{
    std::printf("%s\n", commandText(arguments).c_str());
    return runProgram(arguments);
}

}  // namespace

std::vector<int> ElfImage::collectDspSections(const DspGroups& groups) const
{
    std::vector<int> found;
    for (size_t i = 0; i < sectionHeaders_.size(); ++i) {
        const std::string_view name = names_->nameAt(sectionHeaders_[i].name);
        bool named = false;
        for (const auto& group : groups)
            for (const std::string& wanted : group) named = named || (!wanted.empty() && wanted == name);
        if (named) found.push_back(int(i));
    }
    return found;
}

ElfImage::DspGroupImage ElfImage::dspGroupImage(const std::vector<std::string>& group, const RomMap& roms) const
{
    // The redirects take the ROM sections' bytes where they lie in the image
    // that is patched: the converted image, or an LLVM-made input as it is.
    const bool converted = !output_.empty();
    const std::vector<SectionHeader>& placed = converted ? outputHeaders_ : sectionHeaders_;
    auto nameOf = [&](size_t index) { return names_->nameAt(sectionHeaders_[index].name); };
    // The first section of a name; the count of sections when none has it.
    auto firstNamed = [&](const std::string& name) {
        size_t i = 0;
        while (i < sectionHeaders_.size() && nameOf(i) != name) ++i;
        return i;
    };
    DspGroupImage made;
    std::vector<DspSplitRecord> records;
    RomRedirects redirects;
    for (const std::string& wanted : group) {
        if (wanted.empty()) continue;
        const auto rom = roms.find(wanted);
        // The ROM twin is the first section of its name, the same for every
        // section of the RAM name.
        const size_t twin = rom != roms.end() ? firstNamed(rom->second) : sectionHeaders_.size();
        for (size_t index = 0; index < sectionHeaders_.size(); ++index) {
            if (nameOf(index) != wanted) continue;
            const uint32_t address = sectionHeaders_[index].addr;
            made.sections.push_back(wanted);
            if (rom != roms.end()) {
                made.sections.push_back(rom->second);
                if (twin < sectionHeaders_.size())
                    redirects[address] = {placed[twin].offset, placed[twin].size};
                else
                    std::printf("Warnning, no rom section with the given name: %s \n", rom->second.c_str());
            }
            records.push_back({wanted, address});
        }
    }
    made.image = converted ? output_ : ByteBuffer(image_.data, image_.data + image_.size);
    if (!patchDspTempImage(made.image, header_.machine, records, redirects)) made.image = ByteBuffer();
    return made;
}

ElfImage::DspSplit ElfImage::splitDspSections(const DspGroups& groups, const RomMap& roms)
{
    DspSplit split;
    if (collectDspSections(groups).empty()) return split;
    const std::string tool = objcopyProgram(header_.machine, executableDirectory());
    if (tool.empty()) {
        std::printf("Error, no objcopy is known for machine %d\n", int(header_.machine));
        split.complete = false;
        return split;
    }
    for (size_t n = 0; n < groups.size(); ++n) {
        DspGroupImage group = dspGroupImage(groups[n], roms);
        TemporaryImage temporary(outputPath_);
        const bool written = !group.image.empty() && temporary.write(group.image);
        group.image = ByteBuffer();
        const std::string dspFile = dspOutputName(outputPath_, int(n));
        // A file left by an earlier run must never pass for this run's.
        std::error_code error;
        std::filesystem::remove(dspFile, error);
        if (!runTool(dspSplitCommand(tool, group.sections, written ? temporary.path() : outputPath_, dspFile))) {
            split.complete = false;
            return split;
        }
        split.files.push_back(dspFile);
    }
    return split;
}

bool ElfImage::reparse(bool isDspFile, const std::vector<std::string>& dspNames, DspInfoRelocator* info)
{
    if (!swapHeaderEndian() || !readSectionHeaders() || !createSections(SectionTable::Reparse)) return false;
    dsp_ = DspLayout{};
    for (size_t i = 0; i < sectionHeaders_.size(); ++i) {
        const std::string_view name = names_->nameAt(sectionHeaders_[i].name);
        for (const std::string& wanted : dspNames)
            if (wanted == name) {
                dsp_.add(wanted, sectionHeaders_[i].addr, sectionHeaders_[i].size);
                break;
            }
    }
    if (ElfSection* line = section(SectionKind::DebugLine)) {
        if (!line->write(dsp_.data, dsp_.code, isDspFile)) return false;
        rewroteInPlace(*line);
    }
    ranges_->write(dsp_.data, dsp_.code, isDspFile);
    rewroteInPlace(*ranges_);

    KeepNames keepNames(dynamic_cast<const StringTableSection*>(section(SectionKind::DebugStr)));
    ElfSection* infoSection = section(SectionKind::DebugInfo);
    ElfSection* abbrev = section(SectionKind::DebugAbbrev);
    if (info && infoSection && abbrev) {
        if (!info->relocate(*infoSection, *abbrev, section(SectionKind::DebugStr), dsp_, isDspFile,
                            ranges_->dspListOffsets(), keepNames))
            return false;
        rewroteInPlace(*infoSection);
    }

    if (ElfSection* symtab = section(SectionKind::SymTab)) {
        auto* symbols = dynamic_cast<SymTabSection*>(symtab);
        if (!symbols) return false;
        const uint32_t link = symtab->header().link;
        auto* names = link < sections_.size() ? dynamic_cast<StringTableSection*>(sections_[link].get()) : nullptr;
        symbols->rewriteForDsp(dsp_, isDspFile, keepNames, names);
        rewroteInPlace(*symtab);
    }
    dsp_.data.clear();
    if (!isDspFile) dsp_.code.clear();
    return true;
}

void ElfImage::rewroteInPlace(const ElfSection& rewritten)
{
    const ByteCursor& bytes = rewritten.input();
    for (const auto& s : sections_)
        if (auto* table = dynamic_cast<StringTableSection*>(s.get()))
            table->rewritten(bytes.data(), size_t(bytes.length()));
}

bool ElfImage::relocateRomSections(const std::string& dspFile)
{
    const std::string tool = objcopyProgram(header_.machine, executableDirectory());
    const bool started = runTool(dspRelocationCommand(tool, dsp_.code.list(), dsp_.lowestCode, dspFile));
    dsp_.code.clear();
    return started;
}

}  // namespace dwc
