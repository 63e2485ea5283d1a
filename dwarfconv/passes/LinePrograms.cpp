#include "passes/LinePrograms.h"

#include <optional>

#include "core/Endian.h"
#include "core/Leb128.h"
#include "passes/LineOpcodes.h"

namespace dwc {

namespace {

constexpr uint8_t LNS_copy = 1;
constexpr uint8_t LNS_advance_pc = 2;
constexpr uint8_t LNS_advance_line = 3;
constexpr int PROGRAM_LAST_STANDARD = 12;

// The last row kept: where behind it the next opcode goes, its address and
// line.
struct RowMark {
    int32_t at = 0;
    uint32_t address = 0;
    int32_t line = 1;
};

class LineZeroMerge {
public:
    LineZeroMerge(std::vector<uint8_t>& program, bool bigEndian, const LineHeader& header)
        : program_(program), big_(bigEndian), header_(header)
    {
    }

    void run()
    {
        int32_t pos = int32_t(header_.opcodesStart());
        uint32_t address = 0;
        int32_t line = 1;
        std::optional<RowMark> mark;
        bool pending = false;
        while (pos < int32_t(program_.size())) {
            ByteCursor cursor(program_.data(), int32_t(program_.size()), big_);
            cursor.skip(pos);
            LineOp op;
            if (!readLineOp(cursor, header_, lastStandard(), op)) break;
            if (op.kind == LineOp::EndSequence) {
                if (pending) {
                    // The stretch ends the sequence: only its address move stays.
                    int32_t at = removeRowOpcodes(*mark, op.start);
                    std::vector<uint8_t> advance;
                    if (address != mark->address) appendAdvancePc(advance, address - mark->address);
                    program_.insert(program_.begin() + at, advance.begin(), advance.end());
                    pending = false;
                    pos = at + int32_t(advance.size());
                    continue;
                }
                address = 0;
                line = 1;
                mark = RowMark{op.end, 0, 1};
                pos = op.end;
                continue;
            }
            const uint32_t before = address;
            const int32_t lineBefore = line;
            if (op.kind == LineOp::SetAddress) address = op.address;
            address += uint32_t(op.addressStep);
            // The line register is unsigned and wraps, as the address does.
            line = int32_t(uint32_t(line) + uint32_t(op.lineStep));
            pos = op.end;
            if (op.kind != LineOp::Row) continue;
            if (line == 0) {
                if (!pending && !mark) mark = RowMark{op.start, before, lineBefore};
                pending = true;
                continue;
            }
            if (pending) {
                const int32_t at = removeRowOpcodes(*mark, op.end);
                std::vector<uint8_t> row =
                    rowOpcodes(address - mark->address, int32_t(uint32_t(line) - uint32_t(mark->line)));
                program_.insert(program_.begin() + at, row.begin(), row.end());
                pos = at + int32_t(row.size());
                pending = false;
            }
            mark = RowMark{pos, address, line};
        }
        store32(program_.data(), uint32_t(program_.size() - 4), big_);
    }

private:
    int lastStandard() const { return std::min<int>(header_.opcodeBase - 1, PROGRAM_LAST_STANDARD); }

    // Deletes the row opcodes between the mark and end, keeping every other
    // one; a kept DW_LNE_set_address becomes the mark's address. Returns the
    // end of what was kept.
    int32_t removeRowOpcodes(RowMark& mark, int32_t end)
    {
        std::vector<uint8_t> kept;
        ByteCursor cursor(program_.data(), end, big_);
        cursor.skip(mark.at);
        LineOp op;
        while (cursor.remaining() > 0 && readLineOp(cursor, header_, lastStandard(), op)) {
            if (op.movesRow()) continue;
            if (op.kind == LineOp::SetAddress) mark.address = op.address;
            kept.insert(kept.end(), program_.begin() + op.start, program_.begin() + op.end);
        }
        program_.erase(program_.begin() + mark.at, program_.begin() + end);
        program_.insert(program_.begin() + mark.at, kept.begin(), kept.end());
        mark.at += int32_t(kept.size());
        return mark.at;
    }

    void appendAdvancePc(std::vector<uint8_t>& out, uint32_t addressDelta) const
    {
        out.push_back(LNS_advance_pc);
        appendUleb128(out, addressDelta / header_.minInstLength);
    }

    // One special opcode when the move fits one, else the three standard ones.
    std::vector<uint8_t> rowOpcodes(uint32_t addressDelta, int32_t lineDelta) const
    {
        const int64_t candidate = int64_t(header_.opcodeBase) +
                                  int64_t(int32_t(addressDelta)) * header_.lineRange / header_.minInstLength +
                                  lineDelta - header_.lineBase;
        const bool lineFits =
            lineDelta >= header_.lineBase && lineDelta <= header_.lineBase + header_.lineRange - 1;
        if (lineFits && candidate >= header_.opcodeBase && candidate <= 255) return {uint8_t(candidate)};
        std::vector<uint8_t> out;
        appendAdvancePc(out, addressDelta);
        out.push_back(LNS_advance_line);
        appendSleb128(out, lineDelta);
        out.push_back(LNS_copy);
        return out;
    }

    std::vector<uint8_t>& program_;
    bool big_;
    LineHeader header_;
};

bool inRanges(const std::vector<DspRange>& ranges, uint32_t address)
{
    for (const DspRange& range : ranges)
        if (range.start <= address && address <= range.end) return true;
    return false;
}

}  // namespace

void dropLineZeroRows(std::vector<uint8_t>& program, bool bigEndian)
{
    LineHeader header;
    ByteCursor cursor(program.data(), int32_t(program.size()), bigEndian);
    // The walk follows addresses only: rows of a program with more than one
    // operation per instruction also lie at operation indexes.
    if (!readLineHeader(cursor, header) || header.minInstLength == 0 || header.lineRange == 0 ||
        header.maxOpsPerInstruction != 1 || header.opcodesStart() > int64_t(program.size()))
        return;
    LineZeroMerge(program, bigEndian, header).run();
}

void neutralizeProgram(ByteCursor program)
{
    LineHeader header;
    if (!readLineHeader(program, header) || header.opcodesStart() > program.length()) return;
    uint8_t* opcodes = program.data() + header.opcodesStart();
    const int64_t size = program.length() - header.opcodesStart();
    // Too short for an address and an end of sequence: nothing a debugger
    // could take for a row is written.
    if (size < 10) return;
    static constexpr uint8_t SET_ADDRESS[] = {0x00, 0x05, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr uint8_t ADVANCE_LINE[] = {LNS_advance_line, 0x7E};
    int64_t at = 0;
    for (uint8_t b : SET_ADDRESS) opcodes[at++] = b;
    if (size >= 12)
        for (uint8_t b : ADVANCE_LINE) opcodes[at++] = b;
    while (size - at > 3) opcodes[at++] = LNS_copy;
    opcodes[at++] = 0x00;
    opcodes[at++] = 0x01;
    opcodes[at] = 0x01;
}

void relocateProgramForDsp(ByteCursor program, const std::vector<DspRange>& codeRanges, uint32_t lowestCodeStart,
                           bool isDspFile)
{
    LineHeader header;
    if (!readLineHeader(program, header)) return;
    // Only the standard opcodes of the program's version carry operands here.
    const int lastStandard = header.version == 2 ? 9 : header.version == 3 || header.version == 4 ? 12 : 0;
    header.opcodeBase = 255;
    ByteCursor cursor = program;
    if (!cursor.skip(header.opcodesStart())) return;
    bool found = false;
    LineOp op;
    while (cursor.remaining() > 0 && readLineOp(cursor, header, lastStandard, op)) {
        if (op.kind != LineOp::SetAddress) continue;
        if (inRanges(codeRanges, op.address)) {
            store32(program.data() + op.addressAt, op.address - lowestCodeStart, program.swap());
            found = true;
            if (!isDspFile) return neutralizeProgram(program);
        } else if (isDspFile && !found) {
            return neutralizeProgram(program);
        }
    }
}

}  // namespace dwc
