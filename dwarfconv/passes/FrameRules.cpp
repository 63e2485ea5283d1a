/*
 * Translates a run of call frame instructions into new register numbers and corrected offsets.
 * rewriteCfaInstructions reads one instruction at a time from the cursor and appends its new form
 * to out, mapping registers through mapFrameRegister and taking the corrections from the
 * FrameMachine it is given. Some instructions are dropped, and one kind changes the caller's
 * return register instead of being written. An instruction that cannot be carried over ends the
 * run with false, leaving out with the whole instructions before it.
 */
#include "passes/FrameRules.h"

#include "core/Endian.h"
#include "core/Leb128.h"
#include "passes/PykRegisters.h"

namespace dwc {

namespace {

constexpr uint16_t ARM = 40;
constexpr uint16_t ORV = 173;
constexpr uint16_t PYK = 197;

enum : uint8_t {
    CFA_nop = 0x00,
    CFA_set_loc = 0x01,
    CFA_advance_loc1 = 0x02,
    CFA_advance_loc2 = 0x03,
    CFA_advance_loc4 = 0x04,
    CFA_offset_extended = 0x05,
    CFA_restore_extended = 0x06,
    CFA_undefined = 0x07,
    CFA_same_value = 0x08,
    CFA_register = 0x09,
    CFA_remember_state = 0x0A,
    CFA_restore_state = 0x0B,
    CFA_def_cfa = 0x0C,
    CFA_def_cfa_register = 0x0D,
    CFA_def_cfa_offset = 0x0E,
    CFA_offset_extended_sf = 0x11,
    CFA_def_cfa_sf = 0x12,
    CFA_def_cfa_offset_sf = 0x13,
};

void copyBytes(ByteCursor& in, int n, std::vector<uint8_t>& out)
{
    // Raw bytes are copied without swapping, so the operand keeps the input's byte order. A read
    // past the end shows up in the caller's overrun check.
    for (int i = 0; i < n; ++i) out.push_back(in.read8());
}

// A CFA offset after its correction, in the unfactored form of op, or in
// its signed form (factored by the data alignment) when it falls below zero;
// false when neither can carry it.
bool appendCfaOffset(uint8_t op, uint32_t offset, const FrameMachine& m, std::vector<uint8_t>& out,
                     std::vector<uint8_t>& operands)
{
    // Widened to 64 bits so that a negative correction cannot wrap. With a correction of -4,
    // offset 12 becomes 8 and keeps op, while offset 0 becomes -4.
    const int64_t value = int64_t(offset) + m.cfaCorrection;
    if (value >= 0 && value <= INT32_MAX) {
        out.push_back(op);
        out.insert(out.end(), operands.begin(), operands.end());
        appendUleb128(out, uint32_t(value));
        return true;
    }
    // The signed forms store a multiple of the data alignment, so the division must be exact: at
    // an alignment of -4, -4 is written as 1, but -2 is refused.
    if (value < 0 && m.dataAlignment != 0 && value % m.dataAlignment == 0) {
        out.push_back(op == CFA_def_cfa ? CFA_def_cfa_sf : CFA_def_cfa_offset_sf);
        out.insert(out.end(), operands.begin(), operands.end());
        appendSleb128(out, int32_t(value / m.dataAlignment));
        return true;
    }
    return false;
}

}  // namespace

FrameMachine frameMachine(uint16_t machine)
{
    switch (machine) {
    case PYK:
        return {machine, 4, -4};
    case ORV:
        return {machine, 1, -1};
    default:
        return {machine, 0, 0};
    }
}

// Outside the three named machines, 65 becomes 17, 66 becomes 42, and 67 to 82 become 25 to 40;
// other numbers stay.
uint32_t mapFrameRegister(uint16_t machine, uint32_t reg)
{
    if (machine == PYK) return mapPykFrameRegister(reg);
    if (machine == ORV || machine == ARM) return reg;
    if (reg == 65) return 17;
    if (reg == 66) return 42;
    if (reg >= 67 && reg <= 82) return reg - 42;
    return reg;
}

bool rewriteCfaInstructions(ByteCursor& in, const FrameMachine& m, std::vector<uint8_t>& out,
                            uint32_t& returnRegister)
{
    const uint16_t machine = m.machine;
    const bool ownMachine = machine == ORV || machine == PYK;
    // This state lasts for one call, so a CFA register defined in an earlier run is not known
    // here.
    bool haveCfaRegister = false;
    uint32_t cfaRegister = 0;
    while (in.remaining() > 0) {
        const size_t start = out.size();
        const uint8_t op = in.read8();
        bool ok = true;
        // The top two bits select a packed instruction, with its operand in the low six. An
        // advance (0x40 to 0x7F) holds no register and is copied whole.
        if (op >= 0x40) {
            const uint32_t low = op & 0x3F;
            if (op < 0x80) {
                out.push_back(op);
            } else if (op < 0xC0) {
                const int64_t offset = int64_t(readUleb128(in)) + m.offsetCorrection;
                // The packed form stores an unsigned offset, so 0 with a correction of -1 is
                // refused. What is appended below is then cut off again at the end of the loop.
                ok = offset >= 0 && offset <= INT32_MAX;
                out.push_back(uint8_t(0x80 | (mapFrameRegister(machine, low) & 0x3F)));
                appendUleb128(out, uint32_t(offset));
            } else {
                out.push_back(uint8_t(0xC0 | (mapFrameRegister(machine, low) & 0x3F)));
            }
        } else {
            switch (op) {
            case CFA_nop:
                // Padding is not carried over, so the output can be shorter than the input.
                break;
            case CFA_set_loc:
            case CFA_advance_loc4:
                out.push_back(op);
                copyBytes(in, 4, out);
                break;
            case CFA_advance_loc1:
                out.push_back(op);
                copyBytes(in, 1, out);
                break;
            case CFA_advance_loc2:
                out.push_back(op);
                copyBytes(in, 2, out);
                break;
            case CFA_offset_extended: {
                // Factored either way; only the signed form can carry a
                // correction below zero.
                const uint32_t reg = readUleb128(in);
                const int64_t offset = int64_t(readUleb128(in)) + m.offsetCorrection;
                ok = offset >= INT32_MIN && offset <= INT32_MAX;
                out.push_back(CFA_offset_extended_sf);
                appendUleb128(out, mapFrameRegister(machine, reg));
                appendSleb128(out, int32_t(offset));
                break;
            }
            case CFA_restore_extended:
            case CFA_undefined:
            case CFA_def_cfa_register:
                out.push_back(op);
                appendUleb128(out, mapFrameRegister(machine, readUleb128(in)));
                break;
            // Dropped when it names the register that the last CFA_def_cfa of this call set.
            // Outside PYK the register keeps its input number.
            case CFA_same_value: {
                uint32_t reg = readUleb128(in);
                if (machine == PYK) reg = mapFrameRegister(machine, reg);
                if (haveCfaRegister && reg == cfaRegister) break;
                out.push_back(op);
                appendUleb128(out, reg);
                break;
            }
            case CFA_register: {
                const uint32_t first = readUleb128(in);
                const uint32_t second = mapFrameRegister(machine, readUleb128(in));
                // The test uses the number before mapping. If returnRegister is 14, the pair 14,
                // 65 writes nothing and makes returnRegister 17, so the caller must use the value
                // as it is after the call.
                if (!ownMachine && first == returnRegister) {
                    returnRegister = second;
                    break;
                }
                out.push_back(op);
                appendUleb128(out, mapFrameRegister(machine, first));
                appendUleb128(out, second);
                break;
            }
            case CFA_remember_state:
            case CFA_restore_state:
                out.push_back(op);
                break;
            case CFA_def_cfa: {
                // The offset is not factored, and stays so.
                const uint32_t reg = mapFrameRegister(machine, readUleb128(in));
                // The register is encoded ahead of time because it goes between the opcode and the
                // offset, and the opcode depends on the corrected offset's sign.
                std::vector<uint8_t> operands;
                appendUleb128(operands, reg);
                ok = appendCfaOffset(op, readUleb128(in), m, out, operands);
                haveCfaRegister = true;
                cfaRegister = reg;
                break;
            }
            case CFA_def_cfa_offset: {
                std::vector<uint8_t> none;
                ok = appendCfaOffset(op, readUleb128(in), m, out, none);
                break;
            }
            // Without knowing an instruction's operands there is no way to find the next one. The
            // signed forms that this code writes are not accepted as input either.
            default:
                ok = false;
                break;
            }
        }
        // Overrun is checked once per instruction, after its operands were read; the resize takes
        // back whatever a cut-off or refused one had appended.
        if (!ok || in.overrun()) {
            out.resize(start);
            return false;
        }
    }
    return true;
}

}  // namespace dwc
