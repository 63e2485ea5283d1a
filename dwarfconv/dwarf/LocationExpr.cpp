/*
 * Searches and rewrites location expressions stored behind a one-byte length. The walks go
 * operation by operation, with operandsOf judging how far each one reaches. A rewrite builds a new
 * vector with its own length byte and leaves the input block alone; an empty result means there is
 * no replacement to use.
 */
#include "dwarf/LocationExpr.h"

#include "core/ByteCursor.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"

namespace dwc {

namespace {

enum class Operands { None, Fixed, Uleb, Sleb, UlebSleb };

struct OperandShape {
    Operands kind = Operands::None;
    int size = 0;  // for Fixed
};

// LEB128 operands get a kind instead of a size, because their length is known only once they are
// read. Addresses are taken as 4 bytes, which ties the table to 32-bit targets.
OperandShape operandsOf(uint8_t op)
{
    switch (op) {
    case 0x03: return {Operands::Fixed, 4};                     // addr
    case 0x08: case 0x09: case 0x15: case 0x94: case 0x95:      // const1u/s, pick, deref_size, xderef_size
        return {Operands::Fixed, 1};
    case 0x0a: case 0x0b: case 0x2f: case 0x28:                 // const2u/s, skip, bra
        return {Operands::Fixed, 2};
    case 0x0c: case 0x0d: return {Operands::Fixed, 4};          // const4u/s
    case 0x0e: case 0x0f: return {Operands::Fixed, 8};          // const8u/s
    case 0x10: case 0x23: case 0x90: return {Operands::Uleb};   // constu, plus_uconst, regx
    case 0x11: case 0x91: return {Operands::Sleb};              // consts, fbreg
    case dw::OP_bregx: return {Operands::UlebSleb};
    default:
        if (op >= dw::OP_breg0 && op <= dw::OP_breg31) return {Operands::Sleb};
        return {};
    }
}

bool wellFormed(Block block)
{
    // The empty test must come first, as there is no block[0] to read otherwise. A one-byte length
    // also means that no block over 256 bytes passes.
    return !block.empty() && block[0] == block.size() - 1;
}

// Moves the cursor over the operands of op; false when they run past.
bool skipOperands(ByteCursor& cursor, uint8_t op)
{
    const OperandShape shape = operandsOf(op);
    switch (shape.kind) {
    case Operands::None: return true;
    case Operands::Fixed: return cursor.skip(shape.size);
    case Operands::Uleb: readUleb128(cursor); break;
    case Operands::Sleb: readSleb128(cursor); break;
    case Operands::UlebSleb:
        readUleb128(cursor);
        readSleb128(cursor);
        break;
    }
    // The LEB128 reads above are not checked one by one; running past the end shows up here.
    return !cursor.overrun();
}

// The position of the first DW_OP_piece, or -1.
int32_t piecePosition(Block block)
{
    if (!wellFormed(block)) return -1;
    ByteCursor cursor(const_cast<uint8_t*>(block.data()), int32_t(block.size()), false);
    cursor.skip(1);
    // Stepping over operands keeps the 0x93 in 08 93, a one-byte constant, from being taken for a
    // piece.
    while (cursor.remaining() > 0) {
        const int32_t at = cursor.position();
        const uint8_t op = cursor.read8();
        if (op == dw::OP_piece) return at;
        if (!skipOperands(cursor, op)) return -1;
    }
    return -1;
}

}  // namespace

bool holdsPiece(Block block)
{
    return piecePosition(block) >= 0;
}

std::optional<std::vector<uint8_t>> cutAtPiece(Block block)
{
    const int32_t at = piecePosition(block);
    if (at < 0) return std::nullopt;
    std::vector<uint8_t> cut(block.begin(), block.begin() + at);
    // The position counts the length byte, hence the less one: 03 50 93 04 has its piece at 2 and
    // becomes 01 50. A piece at 1 leaves just a zero length.
    cut[0] = uint8_t(at - 1);
    return cut;
}

std::optional<std::vector<uint8_t>> rewriteFrameBase(Block block)
{
    if (!wellFormed(block)) return std::nullopt;
    ByteCursor cursor(const_cast<uint8_t*>(block.data()), int32_t(block.size()), false);
    cursor.skip(1);
    std::vector<uint8_t> out{0};
    bool changed = false;
    while (cursor.remaining() > 0) {
        const int32_t at = cursor.position();
        const uint8_t op = cursor.read8();
        if (op >= dw::OP_breg0 && op <= dw::OP_breg31) {
            const int32_t offset = readSleb128(cursor);
            if (cursor.overrun()) return std::nullopt;
            // Register 32 needs a byte of its own, so 02 74 08 becomes 03 92 20 08.
            if (op == dw::OP_breg4) {
                out.push_back(dw::OP_bregx);
                appendUleb128(out, 32);
                changed = true;
            } else {
                out.push_back(op);
            }
            appendSleb128(out, offset);
            continue;
        }
        if (!skipOperands(cursor, op)) return std::nullopt;
        out.insert(out.end(), block.begin() + at, block.begin() + cursor.position());
    }
    // That growth can push the expression past 255 bytes, more than the length byte can hold; the
    // rewrite is then dropped, as it is when no breg4 was met.
    if (!changed || out.size() - 1 > 0xff) return std::nullopt;
    out[0] = uint8_t(out.size() - 1);
    return out;
}

}  // namespace dwc
