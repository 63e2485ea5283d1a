#include "passes/DebugLineSection.h"

#include <algorithm>

#include "core/Endian.h"
#include "passes/LinePrograms.h"

namespace dwc {

namespace {

constexpr uint16_t PYK = 197;
constexpr int DEFAULT_IS_STMT_AT = 11;

uint32_t lowestStart(const std::vector<DspRange>& ranges)
{
    uint32_t lowest = 0xFFFFFFFF;
    for (const DspRange& range : ranges) lowest = std::min(lowest, range.start);
    return lowest;
}

}  // namespace

std::vector<ProgramSpan> splitPrograms(const ByteCursor& section)
{
    std::vector<ProgramSpan> spans;
    int32_t at = 0;
    while (section.length() - at > 4) {
        const uint32_t length = load32(section.data() + at, section.swap());
        if (length > uint32_t(section.length() - at - 4)) break;
        spans.push_back({at, int32_t(length) + 4});
        at += int32_t(length) + 4;
    }
    return spans;
}

DebugLineSection::DebugLineSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
    const ByteCursor& in = input();
    for (const ProgramSpan& span : splitPrograms(in)) {
        Program program;
        program.oldOffset = uint32_t(span.offset);
        program.newOffset = program.oldOffset;
        program.bytes.assign(in.data() + span.offset, in.data() + span.offset + span.size);
        programs_.push_back(std::move(program));
    }
}

const DebugLineSection::Program* DebugLineSection::findProgram(uint32_t offset) const
{
    for (const Program& program : programs_)
        if (offset >= program.oldOffset && offset - program.oldOffset < program.bytes.size()) return &program;
    return nullptr;
}

bool DebugLineSection::convert()
{
    if (converted_) return true;
    converted_ = true;
    const bool big = input().swap();
    std::vector<uint8_t> output;
    for (Program& program : programs_) {
        if (program.bytes.size() > DEFAULT_IS_STMT_AT) program.bytes[DEFAULT_IS_STMT_AT] = 1;
        if (machine_ == PYK) dropLineZeroRows(program.bytes, big);
        program.newOffset = uint32_t(output.size());
        output.insert(output.end(), program.bytes.begin(), program.bytes.end());
    }
    setOwnOutput(std::move(output));
    return true;
}

bool DebugLineSection::write(std::vector<DspRange>, std::vector<DspRange> codeRanges, bool isDspFile)
{
    ByteCursor& in = input();
    const uint32_t lowest = lowestStart(codeRanges);
    for (const ProgramSpan& span : splitPrograms(in))
        relocateProgramForDsp(ByteCursor(in.data() + span.offset, span.size, in.swap()), codeRanges, lowest,
                              isDspFile);
    return true;
}

}  // namespace dwc
