/*
 * Cuts the section into line-number programs by their length fields, then either lays them out
 * anew or hands them on to be patched where they lie. programs() does the cutting on first use,
 * and findProgram, convert and write work from its table. convert builds a separate output and
 * records in the table where each program went, so newOffset equals oldOffset until it has run.
 * write passes on the input bytes, not that output.
 */
#include "passes/DebugLineSection.h"

#include <algorithm>

#include "core/Endian.h"
#include "dwarf/DwarfCodes.h"
#include "passes/LineOpcodes.h"
#include "passes/LinePrograms.h"

namespace dwc {

namespace {

constexpr uint16_t PYK = 197;
constexpr uint32_t VERSION_AT = 4;

// With no ranges the result is 0xFFFFFFFF, the start value of the minimum.
uint32_t lowestStart(const DspRanges& ranges)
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
        // The length field does not count its own 4 bytes: a length of 6 at offset 10 gives the
        // span {10, 10}, and the next program starts at 20. The check against the bytes left also
        // keeps the casts to int32_t in range.
        if (length > uint32_t(section.length() - at - 4)) break;
        spans.push_back({at, int32_t(length) + 4});
        at += int32_t(length) + 4;
    }
    return spans;
}

DebugLineSection::DebugLineSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
}

const std::vector<DebugLineSection::Program>& DebugLineSection::programs()
{
    if (split_) return programs_;
    const std::vector<ProgramSpan> spans = splitPrograms(input());
    programs_.clear();
    programs_.reserve(spans.size());
    for (const ProgramSpan& span : spans) {
        Program program;
        program.oldOffset = uint32_t(span.offset);
        program.newOffset = program.oldOffset;
        program.size = uint32_t(span.size);
        programs_.push_back(program);
    }
    split_ = true;
    return programs_;
}

const DebugLineSection::Program* DebugLineSection::findProgram(uint32_t offset)
{
    // The programs follow each other: the last one that starts at or before
    // offset is the only one that can hold it.
    const std::vector<Program>& all = programs();
    // With programs of 10 bytes at 0 and 10, offset 12 makes upper_bound give the end, and the
    // step back lands on the program at 10. Offset 20 lands there too but fails the size test, so
    // null comes back.
    const auto after = std::upper_bound(all.begin(), all.end(), offset,
                                        [](uint32_t at, const Program& program) { return at < program.oldOffset; });
    if (after == all.begin()) return nullptr;
    const Program& program = *(after - 1);
    return offset - program.oldOffset < program.size ? &program : nullptr;
}

bool DebugLineSection::convert()
{
    if (converted_) return true;
    converted_ = true;
    const bool big = input().swap();
    const ByteCursor& in = input();
    std::vector<uint8_t> output;
    // Rows are only ever dropped: the input's size is enough.
    output.reserve(size_t(in.length()));
    std::vector<uint8_t> rows;
    programs();
    for (Program& program : programs_) {
        const uint8_t* bytes = in.data() + program.oldOffset;
        program.newOffset = uint32_t(output.size());
        // A program under 6 bytes has no whole version field; it counts as version 0 instead of
        // being read past its end.
        const uint16_t version = program.size < VERSION_AT + 2 ? 0 : load16(bytes + VERSION_AT, big);
        const uint32_t isStmtAt = uint32_t(defaultIsStmtAt(version));
        // A header of another version has other fields where these rewrites
        // look: such a program is kept as it is.
        if (!dw::isRewrittenVersion(version)) {
            output.insert(output.end(), bytes, bytes + program.size);
        } else if (machine_ == PYK) {
            // A PYK program can lose rows, so it is edited in a scratch copy and then appended;
            // the other branch keeps the size and patches the output itself.
            rows.assign(bytes, bytes + program.size);
            if (rows.size() > isStmtAt) rows[isStmtAt] = 1;
            dropLineZeroRows(rows, big);
            output.insert(output.end(), rows.begin(), rows.end());
        } else {
            output.insert(output.end(), bytes, bytes + program.size);
            if (program.size > isStmtAt) output[program.newOffset + isStmtAt] = 1;
        }
    }
    setOwnOutput(std::move(output));
    return true;
}

bool DebugLineSection::write(const DspRanges&, const DspRanges& codeRanges, bool isDspFile)
{
    ByteCursor& in = input();
    const uint32_t lowest = lowestStart(codeRanges);
    for (const Program& program : programs())
        relocateProgramForDsp(ByteCursor(in.data() + program.oldOffset, int32_t(program.size), in.swap()), codeRanges,
                              lowest, isDspFile);
    return true;
}

}  // namespace dwc
