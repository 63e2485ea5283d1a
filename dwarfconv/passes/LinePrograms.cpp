#include "passes/LinePrograms.h"

#include <algorithm>
#include <cstring>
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
    LineZeroMerge(const std::vector<uint8_t>& program, bool bigEndian, const LineHeader& header)
        : in_(program), big_(bigEndian), header_(header)
    {
    }

    // The program with its rows of line 0 merged, made in one pass: every
    // opcode is copied once, and a stretch of such rows is cut back once, at
    // the row or the end of sequence that closes it.
    std::vector<uint8_t> run()
    {
        const int32_t size = int32_t(in_.size());
        const int32_t opcodes = int32_t(header_.opcodesStart());
        out_.reserve(in_.size());
        out_.assign(in_.begin(), in_.begin() + opcodes);
        ByteCursor cursor(const_cast<uint8_t*>(in_.data()), size, big_);
        cursor.skip(opcodes);
        uint32_t address = 0;
        int32_t line = 1;
        std::optional<RowMark> mark;
        bool pending = false;
        while (cursor.position() < size) {
            const int32_t from = cursor.position();
            LineOp op;
            if (!readLineOp(cursor, header_, lastStandard(), op)) {
                // What cannot be read stays as it is.
                out_.insert(out_.end(), in_.begin() + from, in_.end());
                break;
            }
            if (op.kind == LineOp::EndSequence && pending) {
                // The stretch ends the sequence: only its address move stays.
                removeRowOpcodes(*mark);
                if (address != mark->address) appendAdvancePc(address - mark->address);
                pending = false;
            }
            const int32_t start = int32_t(out_.size());
            out_.insert(out_.end(), in_.begin() + op.start, in_.begin() + op.end);
            if (op.kind == LineOp::EndSequence) {
                address = 0;
                line = 1;
                mark = RowMark{int32_t(out_.size()), 0, 1};
                continue;
            }
            const uint32_t before = address;
            const int32_t lineBefore = line;
            if (op.kind == LineOp::SetAddress) address = op.address;
            address += uint32_t(op.addressStep);
            // The line register is unsigned and wraps, as the address does.
            line = int32_t(uint32_t(line) + uint32_t(op.lineStep));
            if (op.kind != LineOp::Row) continue;
            if (line == 0) {
                if (!pending && !mark) mark = RowMark{start, before, lineBefore};
                pending = true;
                continue;
            }
            if (pending) {
                removeRowOpcodes(*mark);
                appendRowOpcodes(address - mark->address, int32_t(uint32_t(line) - uint32_t(mark->line)));
                pending = false;
            }
            mark = RowMark{int32_t(out_.size()), address, line};
        }
        store32(out_.data(), uint32_t(out_.size() - 4), big_);
        return std::move(out_);
    }

private:
    int lastStandard() const { return std::min<int>(header_.opcodeBase - 1, PROGRAM_LAST_STANDARD); }

    // Deletes the row opcodes written since the mark, keeping every other
    // one in its order; a kept DW_LNE_set_address becomes the mark's
    // address. The mark then stands at the end of what was kept.
    void removeRowOpcodes(RowMark& mark)
    {
        ByteCursor cursor(out_.data(), int32_t(out_.size()), big_);
        cursor.skip(mark.at);
        int32_t kept = mark.at;
        LineOp op;
        // What is kept moves down over what goes, never past what is read.
        while (cursor.remaining() > 0 && readLineOp(cursor, header_, lastStandard(), op)) {
            if (op.movesRow()) continue;
            if (op.kind == LineOp::SetAddress) mark.address = op.address;
            std::memmove(out_.data() + kept, out_.data() + op.start, size_t(op.end - op.start));
            kept += op.end - op.start;
        }
        out_.resize(size_t(kept));
        mark.at = kept;
    }

    void appendAdvancePc(uint32_t addressDelta)
    {
        out_.push_back(LNS_advance_pc);
        appendUleb128(out_, addressDelta / header_.minInstLength);
    }

    // One special opcode when the move fits one, else the three standard ones.
    void appendRowOpcodes(uint32_t addressDelta, int32_t lineDelta)
    {
        const int64_t candidate = int64_t(header_.opcodeBase) +
                                  int64_t(int32_t(addressDelta)) * header_.lineRange / header_.minInstLength +
                                  lineDelta - header_.lineBase;
        const bool lineFits =
            lineDelta >= header_.lineBase && lineDelta <= header_.lineBase + header_.lineRange - 1;
        if (lineFits && candidate >= header_.opcodeBase && candidate <= 255) {
            out_.push_back(uint8_t(candidate));
            return;
        }
        appendAdvancePc(addressDelta);
        out_.push_back(LNS_advance_line);
        appendSleb128(out_, lineDelta);
        out_.push_back(LNS_copy);
    }

    const std::vector<uint8_t>& in_;
    std::vector<uint8_t> out_;
    bool big_;
    LineHeader header_;
};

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
    program = LineZeroMerge(program, bigEndian, header).run();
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

void relocateProgramForDsp(ByteCursor program, const DspRanges& codeRanges, uint32_t lowestCodeStart,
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
        if (findDspRange(codeRanges, op.address)) {
            store32(program.data() + op.addressAt, op.address - lowestCodeStart, program.swap());
            found = true;
            if (!isDspFile) return neutralizeProgram(program);
        } else if (isDspFile && !found) {
            return neutralizeProgram(program);
        }
    }
}

}  // namespace dwc
