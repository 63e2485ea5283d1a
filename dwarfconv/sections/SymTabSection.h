#pragma once
// The symbol table ".symtab".
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CodeMerge.h"
#include "core/DspLayout.h"
#include "sections/ElfSection.h"
#include "sections/KeepNames.h"
#include "sections/StringTableSection.h"

namespace dwc {

struct Symbol {
    uint32_t name = 0;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t info = 0;
    uint8_t other = 0;
    uint16_t shndx = 0;
};

class SymTabSection : public ElfSection {
public:
    using ElfSection::ElfSection;

    // Reads the global symbols (those after the first sh_info entries). Fails
    // when sh_link names no section of the image's sectionCount or the entry
    // size is not 16.
    bool loadSymbols(uint32_t sectionCount);
    bool loaded() const { return loaded_; }
    const std::vector<Symbol>& symbols() const { return symbols_; }

    // Points every symbol's section index past the merged-away sections, so
    // that symbols keep naming the section they lie in.
    void renumberSections(const SectionMerge& merge);

    // The DSP pass, in the image's bytes: symbols whose st_info has its two
    // low bits clear (of no type or of a file, not objects, functions or
    // sections) in DSP sections take DSP-local values in a DSP file; in the
    // final output they get 0xFFFFFFFF, except those whose names the
    // .debug_info rewrite kept. names is the linked string table, told of
    // every value rewritten; without one no name is kept.
    void rewriteForDsp(const DspLayout& dsp, bool isDspFile, KeepNames& keepNames, StringTableSection* names);

    // The name, in names, of the first loaded symbol at address that lies in
    // a section (neither undefined nor absolute); none when no such symbol
    // has a name.
    std::optional<std::string_view> findSymbolName(uint32_t address, const StringTableSection& names);

private:
    std::vector<Symbol> symbols_;
    bool loaded_ = false;
    // (address, symbol index) of the symbols in sections, sorted; built on
    // the first lookup, also when it holds none.
    std::optional<std::vector<std::pair<uint32_t, size_t>>> firstAt_;
};

}  // namespace dwc
