#pragma once
// ".debug_line": its line-number programs, rewritten so that the debugger
// takes every row as a statement (and, on PYK, without the rows of line 0),
// and in the DSP pass rebased or disabled where they lie.
#include <optional>

#include "sections/ElfSection.h"

namespace dwc {

class DebugLineSection : public ElfSection {
public:
    // The programs are found by readContents, or when first asked for: a
    // section that a later one of its name replaces is never split.
    DebugLineSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine);

    void readContents() override { programs(); }

    struct Program {
        uint32_t oldOffset = 0;
        uint32_t newOffset = 0;  // after convert
        uint32_t size = 0;       // in the input
    };

    // The program whose input bytes hold offset.
    const Program* findProgram(uint32_t offset);
    // Rewrites and lays out the programs once; later calls change nothing.
    bool convert() override;
    bool converted() const { return converted_; }
    // Rebases or disables, in the image's bytes, the programs that touch DSP
    // code.
    bool write(const DspRanges& dataRanges, const DspRanges& codeRanges, bool isDspFile) override;

    const std::vector<Program>& programs();

private:
    uint16_t machine_;
    bool converted_ = false;
    bool split_ = false;
    std::vector<Program> programs_;
};

// The offsets and sizes of the programs of a section's bytes; a program that
// runs past the end ends the list.
struct ProgramSpan {
    int32_t offset = 0;
    int32_t size = 0;
};
std::vector<ProgramSpan> splitPrograms(const ByteCursor& section);

}  // namespace dwc
