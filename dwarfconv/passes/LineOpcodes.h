#pragma once
// One operation of a DWARF 2, 3 or 4 line-number program, as far as the
// converter's walks need it: what it does to the address and the line, and
// where it ends.
#include <cstdint>

#include "core/ByteCursor.h"

namespace dwc {

// Where default_is_stmt lies in a program of this version: version 4 puts
// maximum_operations_per_instruction in front of it.
constexpr int32_t defaultIsStmtAt(uint16_t version)
{
    return version >= 4 ? 12 : 11;
}

struct LineHeader {
    uint32_t headerLength = 0;
    uint8_t minInstLength = 1;
    uint8_t maxOpsPerInstruction = 1;  // from version 4 on; 1 before
    int8_t lineBase = 0;
    uint8_t lineRange = 1;
    uint8_t opcodeBase = 1;
    uint16_t version = 0;
    // Offset of the first opcode.
    int64_t opcodesStart() const { return int64_t(headerLength) + 10; }
};

// Reads the fixed header fields of a program (unit_length included); false
// when the program is too short for them.
bool readLineHeader(ByteCursor cursor, LineHeader& header);

struct LineOp {
    enum Kind { Row, AdvancePc, AdvanceLine, ConstAddPc, FixedAdvancePc, SetAddress, EndSequence, Other };
    Kind kind = Other;
    int32_t start = 0;
    int32_t end = 0;
    uint8_t opcode = 0;
    int64_t addressStep = 0;  // what the operation adds to the address
    int32_t lineStep = 0;     // and to the line
    uint32_t address = 0;     // SetAddress's operand
    int32_t addressAt = 0;    // where that operand lies
    // Moves the address or line or emits a row.
    bool movesRow() const { return kind == Row || kind == AdvancePc || kind == AdvanceLine || kind == ConstAddPc ||
                                   kind == FixedAdvancePc; }
};

// The operation at the cursor's position. Opcodes 1 to lastStandard are the
// standard ones with their operands, opcodes from the header's opcode_base
// are special ones; any other has no operand. False when it runs past the
// cursor's end.
bool readLineOp(ByteCursor& cursor, const LineHeader& header, int lastStandard, LineOp& op);

}  // namespace dwc
