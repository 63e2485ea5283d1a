/*
 * Decodes line-number programs one operation at a time. readLineHeader supplies the opcode base,
 * line range and instruction length that readLineOp needs to turn opcodes into address and line
 * steps. readLineOp keeps no registers: the caller adds up the steps and passes the same cursor
 * again for the next operation.
 */
#include "passes/LineOpcodes.h"

#include "core/Leb128.h"

namespace dwc {

namespace {

// Two separate number spaces: the LNE codes follow a zero byte and a length, so they may repeat
// the values of LNS ones.
enum : uint8_t {
    LNS_copy = 1,
    LNS_advance_pc,
    LNS_advance_line,
    LNS_set_file,
    LNS_set_column,
    LNS_negate_stmt,
    LNS_set_basic_block,
    LNS_const_add_pc,
    LNS_fixed_advance_pc,
    LNS_set_isa = 12,
    LNE_end_sequence = 1,
    LNE_set_address = 2,
};

}  // namespace

bool readLineHeader(ByteCursor cursor, LineHeader& header)
{
    cursor.skip(4);
    header.version = cursor.read16();
    header.headerLength = cursor.read32();
    header.minInstLength = cursor.read8();
    if (header.version >= 4) header.maxOpsPerInstruction = cursor.read8();
    cursor.read8();  // default_is_stmt
    header.lineBase = int8_t(cursor.read8());
    header.lineRange = cursor.read8();
    header.opcodeBase = cursor.read8();
    return !cursor.overrun();
}

bool readLineOp(ByteCursor& cursor, const LineHeader& header, int lastStandard, LineOp& op)
{
    op = LineOp{};
    op.start = cursor.position();
    op.opcode = cursor.read8();
    const uint8_t code = op.opcode;
    // A line range of 0 would divide by zero below.
    const int range = header.lineRange ? header.lineRange : 1;
    if (code == 0) {
        const uint32_t length = readUleb128(cursor);
        const int32_t body = cursor.position();
        const uint8_t sub = length > 0 ? cursor.read8() : 0;
        if (cursor.overrun() || length > uint32_t(cursor.length() - body)) return false;
        if (length > 0 && sub == LNE_end_sequence) op.kind = LineOp::EndSequence;
        // The length counts the sub-opcode, so 5 is the least that holds a 4-byte address. Of a
        // longer address only the first 4 bytes are read.
        if (length >= 5 && sub == LNE_set_address) {
            op.kind = LineOp::SetAddress;
            op.addressAt = cursor.position();
            op.address = cursor.read32();
        }
        // Moves to the end that the length gives, whatever was read of the body.
        cursor.skip(int64_t(body) + length - cursor.position());
    } else if (code >= header.opcodeBase && header.opcodeBase > 0) {
        // With opcode base 13, line base -5, range 14 and instruction length 4, opcode 75 gives
        // 62: line step -5 + 6 = 1, address step 4 * 4 = 16.
        const int adjusted = code - header.opcodeBase;
        op.kind = LineOp::Row;
        op.lineStep = header.lineBase + adjusted % range;
        op.addressStep = int64_t(adjusted / range) * header.minInstLength;
    } else if (code <= lastStandard) {
        switch (code) {
        case LNS_copy:
            op.kind = LineOp::Row;
            break;
        case LNS_advance_pc:
            op.kind = LineOp::AdvancePc;
            op.addressStep = int64_t(readUleb128(cursor)) * header.minInstLength;
            break;
        case LNS_advance_line:
            op.kind = LineOp::AdvanceLine;
            op.lineStep = readSleb128(cursor);
            break;
        case LNS_set_file:
        case LNS_set_column:
        case LNS_set_isa:
            readUleb128(cursor);
            break;
        case LNS_const_add_pc:
            op.kind = LineOp::ConstAddPc;
            // The address step of special opcode 255, without its row or line step.
            op.addressStep = int64_t((255 - header.opcodeBase) / range) * header.minInstLength;
            break;
        case LNS_fixed_advance_pc:
            op.kind = LineOp::FixedAdvancePc;
            // Unlike the other advances, this operand is not scaled by the instruction length.
            op.addressStep = cursor.read16();
            break;
        default:
            break;
        }
    }
    op.end = cursor.position();
    return !cursor.overrun();
}

}  // namespace dwc
