#pragma once

#include <cstdint>

#include "debug/TraceRecords.h"

// The Durra's external trace: 16-bit entries (entry k at slot 2k, odd slots
// 0) whose packets carry branches, data accesses and time stamps compressed
// to their low nibbles, decoded into the host's records. Every pass is a
// pure function of the slots, the decode set-up and the decoder state that
// the caller owns and carries from block to block.
namespace fgtrc {

// Entry kinds: the top four bits of a slot; its low four bits are the nibble.
inline constexpr uint16_t kKindMask = 0xF000, kNibbleMask = 0x000F;
inline constexpr uint16_t kStnby = 0x0000, kIdnt1 = 0x1000, kIdnt2 = 0x2000;

// The kinds that depend on the data width field (bits 12-15 of the trace
// mode record's second word).
struct EntryKinds {
    uint16_t idnt3_1 = 0x3000, idnt3_2 = 0x4000, data = 0x5000;
};
EntryKinds EntryKindsFor(uint32_t widthField);

// Trace information word bits the decoder reads.
inline constexpr uint32_t kInfoNoAccessDefaults = 1u << 10, kInfoAltBranch = 1u << 15,
                          kInfoBranchAddr = 1u << 17, kInfoSearchDataAddr = 1u << 18,
                          kInfoDataIdnt2 = 1u << 19, kInfoType4Idnt2 = 1u << 20,
                          kInfoDataAddr = 1u << 21, kInfoTimeStamp = 1u << 22, kInfoExtAccess = 1u << 31;

// What a decode depends on besides the slots.
struct DecodeSetup {
    uint32_t traceInfo = 0;   // the cached trace information word
    uint32_t widthField = 0;  // bits 12-15 of the mode record's second word, in place (0 or e.g. 0x1000)
    bool extendedAccess = false;  // info bit 31 together with the firmware's extended-access flag
    uint32_t windowLow = 0xFE000000, windowHigh = 0xFFFFFFFF;  // data-value window (mode words 4, 5)
};
// The set-up of a trace mode record: its trace information word (bit 16 from
// bit 0 of word 0), width field and window; extended access when info bit 31
// and the firmware flag are both set.
DecodeSetup DecodeSetupFor(const QMXORV_RM_DATA& rm, bool firmwareExtendedAccess);

// The last full values, shared by the passes and kept across blocks.
struct DecoderState {
    uint32_t preBrAddr = 0xFFFFFFFF;
    bool getBrAddr = false;
    uint32_t preDtAddr = 0xFFFFFFFF;
    bool getDtAddr = false;
    int64_t preTimeStamp = -1;  // -1: none
    bool getTimeStamp = false;
};

// Nibble count of a 2-bit compression code: 1, 2, 4, 8; 0 for other values.
uint32_t getBitCompressInfo(uint8_t code);
// Completes a compressed time stamp from the previous one (codes 0-2: low
// 4, 8 or 16 bits; 3: full; other codes forget the previous stamp): the
// previous stamp's upper bits with the new low bits, as addresses complete.
void setTimeStampComplement(DecoderState& st, uint8_t code, uint32_t* stamp);
// Address kinds of setAddrInfoComplement.
inline constexpr uint32_t kAddrBranch = 0, kAddrData = 1, kAddrSecond = 2;
// Completes an address of the given nibble count from its base; 1 when
// complete. With update, kinds 0 and 1 store the result as their new base.
int setAddrInfoComplement(DecoderState& st, uint32_t nibbles, uint32_t* value, uint32_t kind, int update);
// Access direction and size of a data packet type: (w1, w2).
void setDataAccessInfo(uint8_t type, uint32_t* direction, uint32_t* size);
// Record kind and type byte of a packet type.
void setTraceType(QMXORV_RD_DATA& rd, uint8_t type, uint32_t traceInfo);

// Output pass over slots [from, count): records[0..limit] receive the
// records (limit + 1 of them at most). Packets before the first known
// address all land in record 0.
struct OutputResult {
    uint32_t records = 0;   // records written (the last record index + 1)
    bool limitReached = false;  // stopped at a header beyond limit
};
OutputResult outputTrcData(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t from,
                           uint32_t count, uint32_t limit, QMXORV_RD_DATA* records);

// Kinds of searchFullAddr.
inline constexpr uint16_t kSearchBranch = 0, kSearchData = 1, kSearchTimeStamp = 3;
// Search pass over slots [from, to): 1 when the kind's base is known after.
int searchFullAddr(DecoderState& st, const DecodeSetup& setup, uint16_t kind, const uint16_t* slots, uint32_t from,
                   uint32_t to);

// Counting pass over the first count slots: the number of packets before
// the packet that first gives a known address.
uint32_t analysisNonTrcData(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t count);

}  // namespace fgtrc
