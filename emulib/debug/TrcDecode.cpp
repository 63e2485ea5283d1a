/*
 * Turns raw trace memory into host records. ReorderTrace first puts the ring buffer into time
 * order, oldest word first, and DecodeTrace then walks it entry by entry, using setTraceType to
 * fill in the type and its class word. One entry may yield no record or several, so the result's
 * length differs from the entry count.
 */
#include "debug/TrcDecode.h"

#include <algorithm>
#include <cstring>

namespace trc {

void ReorderTrace(const uint32_t* window, uint32_t words, uint32_t inputPointer, bool wrapped, uint32_t* dst)
{
    // The pointer counts bytes, so it is divided by 4, and the cap keeps both copies inside the
    // window. With 8 words and pointer 0x0C the index is 3: a wrapped buffer gives words 3 to 7,
    // then 0 to 2.
    const uint32_t index = std::min((inputPointer >> 2) & 0x7FF, words);
    if (wrapped) {
        std::memcpy(dst, window + index, size_t(words - index) * 4);
        std::memcpy(dst + (words - index), window, size_t(index) * 4);
    } else {
        std::memcpy(dst, window, size_t(index) * 4);
    }
}

void setTraceType(QMXORV_RD_DATA& rd, uint8_t type)
{
    rd.type = type;
    switch (type) {
    case 0:
        rd.word[0] = 8;
        rd.word[1] = 1;
        break;
    case 1:
        rd.word[0] = 0;
        rd.word[1] = 1;
        break;
    case 4:
        rd.word[0] = 1;
        break;
    case 6:
        rd.word[0] = 2;
        break;
    case 7:
        rd.word[0] = 3;
        break;
    case 8:
        rd.word[0] = 4;
        break;
    default:
        if (type >= 9 && type <= 14) {
            rd.word[0] = 6;
        }
        break;
    }
}

namespace {

constexpr uint8_t kCodeLost = 1, kCodeModeChange = 4, kCodeBranch = 6, kCodePair = 8;

// A data access: codes 9 to 11 read, 12 to 14 write, of 1, 2 or 4 bytes.
void DataAccess(QMXORV_RD_DATA& rd, uint32_t code, uint32_t a, uint32_t b, uint32_t c)
{
    // Code 13 gives (13 - 9) % 3 = 1, a 2-byte access masked with 0xFFFF, and being at least 12 it
    // is a write.
    const uint32_t nth = (code - 9) % 3;
    constexpr uint32_t kSizes[] = {1, 2, 4};
    constexpr uint32_t kMasks[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
    rd.word[1] = code >= 12 ? 1 : 0;
    rd.word[2] = kSizes[nth];
    rd.word[3] = (a >> 8) & 0xF;
    rd.word[4] = b;
    rd.word[5] = c & kMasks[nth];
    rd.word[6] = a >> 12;
    rd.word[7] = 1;
}

}  // namespace

std::vector<QMXORV_RD_DATA> DecodeTrace(const uint32_t* buffer, uint32_t info, uint32_t entries)
{
    std::vector<QMXORV_RD_DATA> out;
    // The first word is read even when `entries` is 0, so the buffer must hold at least one. Its
    // bit 2 is the starting mode, so the first entry reports no change.
    uint32_t prev = (buffer[0] >> 2) & 1;
    bool pending8 = false;
    for (uint32_t entry = 0; entry < entries;) {
        const uint32_t* w = buffer + kEntryWords * entry;
        const uint32_t a = w[0], b = w[1], c = w[2];
        if ((a & 1) == 0) {
            ++entry;
            continue;
        }
        QMXORV_RD_DATA rd{};
        const uint32_t bit2 = (a >> 2) & 1, code = (a >> 4) & 0xF, e = a >> 12;
        bool again = false;
        if ((a & 2) != 0) {
            setTraceType(rd, kCodeLost);
            rd.word[1] = 0;
            // Taking over the mode here keeps the next entry from reporting a change that happened
            // across the gap.
            prev = bit2;
        } else if (bit2 != prev && (info & kReportModeChange) != 0) {
            setTraceType(rd, kCodeModeChange);
            rd.word[1] = bit2;
            prev = bit2;
            // The same entry is decoded again for its own content. As prev now matches, this
            // branch is not taken twice.
            again = true;
        } else if (code == kCodePair && !pending8) {
            setTraceType(rd, 8);
            rd.word[1] = c;
            rd.word[2] = e;
            rd.word[3] = 1;
            // A code 8 entry holds two accesses: this pass emits type 8 from word c, and the flag
            // makes the next pass emit type 7 from word b.
            pending8 = true;
            again = true;
        } else if (code == kCodePair) {
            setTraceType(rd, 7);
            rd.word[1] = b;
            rd.word[2] = e;
            rd.word[3] = 1;
            pending8 = false;
        } else {
            setTraceType(rd, uint8_t(code));
            if (code == kCodeBranch) {
                rd.word[1] = 2 | ((a >> 3) & 1);
                rd.word[2] = e;
            } else if (code == 7) {
                rd.word[1] = b;
                rd.word[2] = e;
                rd.word[3] = 1;
            } else if (code >= 9 && code <= 14) {
                DataAccess(rd, code, a, b, c);
            }
        }
        out.push_back(rd);
        // With a mode change in front, one code 8 entry yields three records: types 4, 8 and 7.
        if (!again) {
            ++entry;
        }
    }
    return out;
}

}  // namespace trc
