/*
 * Walks a DWARF location expression operation by operation and writes a second one in which the
 * registers of two machines carry the debugger's numbers. Each branch of the loop must consume an
 * operation's operands exactly, because the next opcode is read where they end. The caller's
 * vector is replaced only when a register operation was rewritten and the cursor did not overrun;
 * otherwise it keeps its contents and the result is false.
 */
#include "passes/LocationExpressions.h"

#include "core/ByteCursor.h"
#include "core/Leb128.h"
#include "passes/PykRegisters.h"

namespace dwc {

namespace {

constexpr uint16_t ORV = 173;
constexpr uint16_t PYK = 197;

enum : uint8_t {
    OP_addr = 0x03,
    OP_const1u = 0x08,
    OP_const1s,
    OP_const2u,
    OP_const2s,
    OP_const4u,
    OP_const4s,
    OP_const8u,
    OP_const8s,
    OP_constu,
    OP_consts,
    OP_pick = 0x15,
    OP_plus_uconst = 0x23,
    OP_bra = 0x28,
    OP_skip = 0x2F,
    OP_reg0 = 0x50,
    OP_reg15 = 0x5F,
    OP_breg0 = 0x70,
    OP_breg4 = 0x74,
    OP_breg31 = 0x8F,
    OP_regx = 0x90,
    OP_fbreg = 0x91,
    OP_bregx = 0x92,
    OP_piece = 0x93,
    OP_deref_size = 0x94,
    OP_xderef_size = 0x95,
    OP_nop = 0x96,
    OP_bit_piece = 0x9D,
    OP_odd = 0xE0,  // written by the maker's compilers where a no-op belongs
};

// Copies the operands of an operation of 0x00 to 0x2F or 0x91 to 0x96.
void copyOperands(uint8_t op, ByteCursor& in, std::vector<uint8_t>& out)
{
    // Fixed-size operands move byte by byte, undecoded, so they keep the input's byte order.
    auto bytes = [&](int n) {
        for (int i = 0; i < n; ++i) out.push_back(in.read8());
    };
    switch (op) {
    case OP_addr:
    case OP_const4u:
    case OP_const4s:
        return bytes(4);
    case OP_const1u:
    case OP_const1s:
    case OP_pick:
    case OP_deref_size:
    case OP_xderef_size:
        return bytes(1);
    case OP_const2u:
    case OP_const2s:
    case OP_bra:
    case OP_skip:
        return bytes(2);
    case OP_const8u:
    case OP_const8s:
        return bytes(8);
    case OP_constu:
    case OP_plus_uconst:
    case OP_piece:
        return appendUleb128(out, readUleb128(in));
    case OP_consts:
    case OP_fbreg:
        return appendSleb128(out, readSleb128(in));
    case OP_bregx:
        appendUleb128(out, readUleb128(in));
        return appendSleb128(out, readSleb128(in));
    default:
        return;
    }
}

// DW_OP_regx N of ORV: the register and, for a part of a wider register,
// the bit offset a following piece gets.
void renumberOrvRegx(uint32_t n, ByteCursor& in, std::vector<uint8_t>& out)
{
    // Stands for every n above 23, with no bit offset.
    uint32_t reg = 22;
    uint32_t bitOffset = 0;
    if (n <= 15) {
        // Four numbers share a register, 8 bits apart: n = 6 gives register 2 at bit 16.
        reg = n / 4 + 1;
        bitOffset = (n % 4) * 8;
    } else if (n <= 23) {
        // Two numbers share a register here: n = 19 gives register 2 at bit 8.
        reg = (n - 16) / 2 + 1;
        bitOffset = (n % 2) * 8;
    }
    out.push_back(OP_regx);
    appendUleb128(out, reg);
    // At offset 0 a following piece needs no change, so the caller's loop copies it as an ordinary
    // operation.
    if (bitOffset == 0 || in.remaining() == 0) return;
    const int32_t at = in.position();
    if (in.read8() != OP_piece) {
        // Steps back over the opcode just read, so that the caller's loop handles it.
        in.skip(at - in.position());
        return;
    }
    const uint32_t size = readUleb128(in);
    out.push_back(OP_bit_piece);
    // A piece counts bytes, a bit piece bits: n = 6 followed by a piece of 1 becomes regx 2,
    // bit_piece 8 16.
    appendUleb128(out, size * 8);
    appendUleb128(out, bitOffset);
}

}  // namespace

bool renumberExpressionRegisters(uint16_t machine, std::span<const uint8_t> expression,
                                 std::vector<uint8_t>& renumbered)
{
    if (machine != ORV && machine != PYK) return false;
    // Reading from a copy and assigning renumbered last lets expression be a view of renumbered's
    // own bytes.
    std::vector<uint8_t> source(expression.begin(), expression.end());
    ByteCursor in(source.data(), int32_t(source.size()), false);
    std::vector<uint8_t> out;
    bool changed = false;
    while (in.remaining() > 0 && !in.overrun()) {
        const uint8_t op = in.read8();
        if (op <= 0x2F || (op >= OP_fbreg && op <= OP_nop)) {
            out.push_back(op);
            copyOperands(op, in, out);
        } else if (op >= OP_breg0 && op <= OP_breg31) {
            const int32_t offset = readSleb128(in);
            if (machine == PYK && op == OP_breg4) {
                // Register 4 becomes 32, one more than the breg opcodes can name (0x70 + 31 =
                // 0x8F), so the number moves into an operand. The offset follows it as before.
                out.push_back(OP_bregx);
                appendUleb128(out, mapPykLocationRegister(4));
                changed = true;
            } else {
                out.push_back(op);
            }
            appendSleb128(out, offset);
        } else if (op == OP_regx) {
            const uint32_t n = readUleb128(in);
            if (machine == ORV) {
                renumberOrvRegx(n, in, out);
                changed = true;
            } else {
                out.push_back(op);
                appendUleb128(out, n);
            }
        } else if (machine == PYK && op >= OP_reg0 && op <= OP_reg15) {
            // The mapped numbers start at 32, beyond the one-byte register opcodes: 0x55, register
            // 5, becomes regx 43.
            out.push_back(OP_regx);
            appendUleb128(out, mapPykLocationRegister(op - OP_reg0));
            changed = true;
        } else {
            // This replacement does not count as a change, so it reaches the caller only along
            // with a renumbered register.
            out.push_back(op == OP_odd ? uint8_t(OP_nop) : op);
        }
    }
    if (!changed || in.overrun()) return false;
    renumbered = std::move(out);
    return true;
}

}  // namespace dwc
