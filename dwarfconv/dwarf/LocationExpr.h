#pragma once
// The two rewrites of location expressions the debugger needs. Each works on
// a DW_FORM_block1 value: a length byte followed by the expression. A block
// whose length byte is not its size less one is never touched.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dwc {

using Block = std::span<const uint8_t>;

// Whether the expression holds a DW_OP_piece.
bool holdsPiece(Block block);

// The block cut before its first DW_OP_piece; none when it has none.
std::optional<std::vector<uint8_t>> cutAtPiece(Block block);

// The block with every DW_OP_breg4 written as DW_OP_bregx of register 32 and
// every other register-based offset in its shortest form; the other
// operations are kept with their operands. None when the block holds no
// DW_OP_breg4 or an operation runs past its end.
std::optional<std::vector<uint8_t>> rewriteFrameBase(Block block);

}  // namespace dwc
