/*
 * Decodes one instruction by a linear search of the pattern table and turns the matched row into
 * length, flow class and branch destination. DO_GetORVINSTCODE reads up to four code bytes from
 * the target, packs them first byte highest and passes them to DecodeInstruction, which works on
 * its arguments and the table alone. The first matching row wins, so the order of the table
 * matters.
 */
#include "memory/InstTable.h"

#include "memory/CodeAccess.h"
#include "memory/InstRows.h"

namespace {

constexpr uint32_t kEndMark = 0xFFFFFFFF;

uint32_t ClassOf(uint32_t attr)
{
    using namespace inst;
    // The tests run from the highest class down, so a row with both the call and the branch bit
    // becomes a call.
    return attr & kAttrBreak         ? kClassBreak
           : attr & kAttrReturn      ? kClassReturn
           : attr & kAttrCall        ? kClassCall
           : attr & kAttrConditional ? kClassConditional
           : attr & kAttrBranch      ? kClassBranch
                                     : kClassNone;
}

uint32_t Reverse4(uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

}  // namespace

uint32_t DecodeInstruction(uint32_t code, uint32_t address, QMXORV_INST_DATA* out)
{
    *out = QMXORV_INST_DATA{};
    const uint32_t(*table)[8] = GetINSTCMDPtr();
    for (uint32_t i = 0; i < kInstRecords; ++i) {
        const uint32_t* row = table[i];
        if (row[0] == kEndMark) {
            return kErrNoInstruction;
        }
        if ((row[1] & code) != row[0]) {
            continue;
        }
        const uint32_t attr = row[3];
        out->length = uint8_t(row[2]);
        out->instClass = ClassOf(attr);
        out->call = (attr & inst::kAttrCall) != 0;
        out->flowChange = (attr & 0x1F) != 0;
        out->attr8 = attr >> 8 & 1;
        out->attr9 = attr >> 9 & 1;
        out->attr12 = attr >> 12 & 1;
        out->attr13 = attr >> 13 & 1;
        out->attr15 = attr >> 15 & 1;
        const uint32_t dmask = row[4], left = row[5], right = row[6];
        if (dmask != 0) {
            uint32_t v = dmask & code;
            // Displacements are stored least significant byte first.
            if (row[2] == 3) {
                v = Reverse4(v);
            } else if (row[2] == 4) {
                v = (v & 0xFF000000) | (Reverse4(v & 0x00FFFFFF) >> 8);
            }
            int64_t d = 0;
            // Only the 3-bit displacements have shifts that add up to 29. Their values 0 to 2 mean
            // 8 to 10, while 3 to 7 stay as they are.
            if (left + right == 29) {
                d = int64_t(int32_t(v) >> right);
                d = d >= 3 ? d : d + 8;
            } else if (int32_t(v << left) < 0) {
                // Sign extension by hand: for the byte 0xFE in bits 16 to 23, ~v & dmask is
                // 0x00010000, which shifts down to 1, plus 1 makes 2, so d is -2.
                d = -int64_t(((~v & dmask) >> right) + 1);
            } else {
                d = v >> right;
            }
            out->destination = uint32_t(int64_t(address) + d);
            out->destinationValid = 1;
        }
        return 0;
    }
    return kErrNoInstruction;
}

uint32_t DO_GetORVINSTCODE(uint32_t address, QMXORV_INST_DATA* out)
{
    // Only the code bytes below the end of the address space are read; the
    // ones past it count as 0.
    uint8_t b[4] = {};
    const uint32_t last = address > 0xFFFFFFFCu ? 0xFFFFFFFFu : address + 3;
    if (uint32_t r = DO_CDUMP(address, last, b)) {
        return r;
    }
    if (out == nullptr) {
        return 0;
    }
    return DecodeInstruction(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3], address, out);
}
