#pragma once
// How call-frame instructions change per machine: the register numbers the
// debugger uses and the offset corrections the maker's compilers need.
#include <cstdint>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

struct FrameMachine {
    uint16_t machine = 0;
    int32_t offsetCorrection = 0;  // added to register save offsets
    int32_t cfaCorrection = 0;     // added to CFA offsets
    int32_t dataAlignment = 1;     // the record's CIE's data_alignment_factor
};

FrameMachine frameMachine(uint16_t machine);
uint32_t mapFrameRegister(uint16_t machine, uint32_t reg);

// Appends the instructions from the cursor's position to its end, rewritten,
// to out. returnRegister is the record's return-address register; a
// DW_CFA_register that moves it is dropped and changes it. Returns false when
// it stopped at an instruction it cannot rewrite: out then holds the complete
// instructions before it.
bool rewriteCfaInstructions(ByteCursor& in, const FrameMachine& m, std::vector<uint8_t>& out,
                            uint32_t& returnRegister);

}  // namespace dwc
