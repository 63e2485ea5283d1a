#pragma once
// The rewrites of one line-number program (unit_length field included).
#include <cstdint>
#include <vector>

#include "core/ByteCursor.h"
#include "core/DspRanges.h"

namespace dwc {

// Merges every row of line 0 into the next row of another line, keeping the
// addresses of the rows that stay, and writes the new unit_length. A program
// whose header cannot drive the walk is left as it is.
void dropLineZeroRows(std::vector<uint8_t>& program, bool bigEndian);

// Overwrites the opcodes, keeping the size, with one row at address
// 0xFFFFFFFF that the debugger never reaches.
void neutralizeProgram(ByteCursor program);

// Rebases, in place, the program's addresses that lie in DSP code by the
// lowest code start. A DSP file neutralizes a program that begins outside
// its code; the final output one that touches DSP code at all.
void relocateProgramForDsp(ByteCursor program, const DspRanges& codeRanges, uint32_t lowestCodeStart,
                           bool isDspFile);

}  // namespace dwc
