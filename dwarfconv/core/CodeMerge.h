#pragma once
// Big-endian code of the target machines may be split at addresses that are
// not multiples of 4 into several sections and segments; the output joins
// each run of them into one header. These plans decide which headers are
// written, with which sizes, and what is said about it.
#include <string>
#include <vector>

#include "core/ElfFormat.h"

namespace dwc {

struct SectionMerge {
    std::vector<SectionHeader> table;  // the headers to write, in order
    std::vector<int> removed;          // input indices merged away, ascending
    std::vector<int> mergedInto;       // for each removed index, the index it joined
    std::vector<std::string> warnings;
};

struct ProgramMerge {
    std::vector<ProgramHeader> table;
    int removed = 0;
    std::vector<std::string> warnings;
};

// The section-header table of a target machine's image (headers in index
// order, with their output sizes).
SectionMerge planSectionMerge(const std::vector<SectionHeader>& headers, bool bigEndian);

// The program-header table of a target machine's image. p_offset is left as
// given: the caller moves it by the table's shrink.
ProgramMerge planProgramMerge(const std::vector<ProgramHeader>& headers, bool bigEndian);

// A section index once the removed indices are gone: a removed one becomes
// the index of the header it joined.
uint32_t renumberSectionIndex(uint32_t index, const SectionMerge& merge);

}  // namespace dwc
