#pragma once

#include <cstdint>
#include <vector>

#include "firstgen/trace/TrcPacketDecode.h"

// Counting the cycles of the Durra's external trace memory and the index
// that finds the block of any cycle. A cycle is a packet, from the first
// packet whose address can be completed onward. Trace memory is 2 KB
// blocks 0 to blockEnd; the FPGA buffer counts as block blockEnd + 1.
namespace fgtrc {

inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr uint32_t kIndexEntries = 65537;
// A geometry beyond the largest trace memory.
inline constexpr uint32_t kErrTraceArgument = 0x01000000;

// Geometry of trace memory and its reads.
// The last block: memory bytes / 2048 - 1, one less with a mode code below 4
// (size codes 1-7: 64 MB down to 1 MB; any other 128 MB).
uint32_t getBlockEnd(uint32_t memorySizeCode, uint32_t traceModeCode);
// Slots of one block read and of the buffer read at buffer write address x.
uint32_t GetRdBufSizeTraceBlock(uint32_t widthField, bool coverage);
uint32_t GetRdBufSizeTraceBuffer(uint32_t widthField, uint32_t x);
// 0x08000800 with a non-zero width field, else 0x04000400.
uint32_t getTraceCycleNumMax(uint32_t widthField);

// IDNT1 entries among the slots, minus 1.
int64_t cntTraceBuffCycle(const uint16_t* slots, uint32_t count);
// Headers before the first packet of types 7 to 14 (all headers when none).
uint32_t analysisNonAddrTrcData(const uint16_t* slots, uint32_t count);

// Wrap detection and the last written block from the FPGA's status and
// write addresses.
struct WrapState {
    bool memOvr = false;
    uint32_t lastBlock = 0;  // E
};
WrapState TraceWrapState(bool b7, bool full, uint32_t w, uint32_t x, uint32_t blockEnd);

// First and last cycle that begin in a block; kNone when none.
struct CycleRange {
    uint32_t first = kNone, last = kNone;
    bool empty() const { return first == kNone && last == kNone; }
};

// The count's results, valid until the trace data are cleared.
struct CycleIndex {
    std::vector<CycleRange> index = std::vector<CycleRange>(kIndexEntries);
    uint32_t startBlock = kNone;  // holds cycle 0; blockEnd + 1: only the buffer
    uint32_t endBlock = kNone;    // last block to index
    int32_t nonCycleCnt = 0;      // packets before cycle 0 in the start block
    uint32_t trcCmdCnt = kNone;   // cycles in memory blocks (without the buffer)
    bool memOvr = false;
    uint16_t tmwaEnd = 0;
    bool dummyTrcPkt = false;
    bool setRcy = false;
};

// Packet headers that begin in a block, and how many of them come before
// its first cycle.
struct BlockCounts {
    uint32_t headers = 0, nonCycles = 0;
};
// The counts of a block from its slots (blockSlots of them) followed by what
// comes after it in recording order (the next block, block 0 after
// blockEnd, or the buffer after the last written block), which completes
// the block's last packet. With a dummy packet at the start of trace data,
// block 0 skips the dummy sequence (a type-7 header and the 0xC marker
// after it).
BlockCounts TraceNonCycleOf(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t blockSlots,
                            uint32_t count, uint32_t block, bool dummyArmed);

// Fills the index from the FPGA's per-block cycle counts (counts[0..blockEnd])
// between the start and end positions.
void FillBlockCycleIndex(CycleIndex& ix, const std::vector<uint32_t>& counts, uint32_t blockEnd);

// The emulator side of a count: the FPGA's status and registers and the
// memory and buffer reads, each returning a result code.
class TraceMemoryPort {
public:
    struct FpgaStatus {
        bool running = false;
        uint8_t state = 0;
        bool full = false;
        bool b7 = false;
    };
    virtual ~TraceMemoryPort() = default;
    virtual uint32_t GetTrcFpgaStatInfo(FpgaStatus* status) = 0;
    // Stops trace, with the dummy branch packet when asked; *dummyWritten
    // tells whether it was written.
    virtual uint32_t StopTrace(bool dummyPacket, bool* dummyWritten) = 0;
    virtual uint32_t ClrTrcFpgaStatus() = 0;
    virtual uint32_t GetTrcDurraMemTmwa(uint32_t* w) = 0;
    virtual uint32_t GetTrcFpgaTmwba(uint32_t* x) = 0;
    // Moves the buffer into memory; re-reads w and sets x to 0.
    virtual uint32_t SetTrcFpgaBuf2Mem(uint32_t* w, uint32_t* x) = 0;
    // The buffer's entries at even slots from slots[0] on
    // (GetRdBufSizeTraceBuffer(x) slots).
    virtual uint32_t GetTrcFpgaBuffData(uint32_t x, uint16_t* slots) = 0;
    virtual uint32_t GetTrcFpgaAllBlockCycle(uint32_t* total) = 0;
    // The cycle count of every block 0 to lastBlock.
    virtual uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, std::vector<uint32_t>* counts) = 0;
    // Blocks first to last as slots (blockSlots per block).
    virtual uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, uint16_t* slots) = 0;
};

// What a count needs to know of the trace set-up.
struct TraceGeometry {
    uint32_t blockEnd = 0;
    uint32_t blockSlots = 2048;
    bool dummyArmed = false;  // the run's trace set-up armed a dummy packet
};

// Counts the cycles of trace memory and rebuilds the index: the first
// cycle (0) and the last (kNone when none) in *cycles; a failed emulator
// access ends the count with its code, a geometry beyond 65,536 blocks with
// kErrTraceArgument.
uint32_t getTraceCycle(TraceMemoryPort& port, const TraceGeometry& geo, const DecodeSetup& setup, DecoderState& st,
                       CycleIndex& ix, QMXORV_RCY_DATA* cycles);

}  // namespace fgtrc
