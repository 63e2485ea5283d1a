/*
 * Counts the trace cycles held in the emulator's memory and FPGA buffer and builds the index that
 * maps them to blocks. getTraceCycle stops the trace, settles from the write addresses whether
 * memory has wrapped, then scans blocks in recording order for the first one with a cycle, so that
 * cycle 0 falls there. The block counts read through the port extend the index from that block,
 * and the buffer gets the entry after the last memory block. Leading headers that do not count as
 * cycles are subtracted on the way.
 */
#include "firstgen/trace/TrcCycleIndex.h"

#include <algorithm>

namespace fgtrc {

// Size code 7 is 1 MB or 512 blocks, so the last block is 511, or 510 for trace mode codes below
// 4; size codes outside 1 to 7 count as 128 MB.
uint32_t getBlockEnd(uint32_t memorySizeCode, uint32_t traceModeCode)
{
    const uint32_t megabytes = memorySizeCode >= 1 && memorySizeCode <= 7 ? 64u >> (memorySizeCode - 1) : 128u;
    const uint32_t blocks = megabytes * (0x100000 / 2048);
    return blocks - 1 - (traceModeCode < 4 ? 1 : 0);
}

uint32_t GetRdBufSizeTraceBlock(uint32_t widthField, bool coverage)
{
    return widthField == 0x1000 && !coverage ? 4096 : 2048;
}

uint32_t GetRdBufSizeTraceBuffer(uint32_t widthField, uint32_t x)
{
    return (widthField != 0 ? 8 : 4) * (x & 0x1FF);
}

uint32_t getTraceCycleNumMax(uint32_t widthField)
{
    return widthField != 0 ? 0x08000800 : 0x04000400;
}

namespace {
bool isHeader(uint16_t slot) { return (slot & kKindMask) == kIdnt1; }
}  // namespace

// One less than the number of headers, so it can serve as a zero-based last cycle: ten headers
// give 9, none gives -1.
int64_t cntTraceBuffCycle(const uint16_t* slots, uint32_t count)
{
    return int64_t(std::count_if(slots, slots + count, isHeader)) - 1;
}

// Counts the headers before the first of type 7 to 14: header types 2, 3, 9 give 2, and without
// such a type every header counts.
uint32_t analysisNonAddrTrcData(const uint16_t* slots, uint32_t count)
{
    uint32_t headers = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!isHeader(slots[i]))
            continue;
        const uint16_t type = slots[i] & kNibbleMask;
        if (type >= 7 && type <= 14)
            return headers;
        ++headers;
    }
    return headers;
}

// w is the next block to write. With blockEnd 511 and full set, w = 5 means wrapped with block 4
// written last, while w = 0 without b7 means filled once, up to block 511.
WrapState TraceWrapState(bool b7, bool full, uint32_t w, uint32_t x, uint32_t blockEnd)
{
    WrapState ws;
    ws.memOvr = b7 || (full && w == blockEnd && x <= 0x3E3) || (full && w != 0 && w < blockEnd);
    if (w != 0)
        ws.lastBlock = w - 1;
    else
        ws.lastBlock = !full && !ws.memOvr ? 0 : blockEnd;
    return ws;
}

// In block 0 with an armed dummy, header types 7, 0xC, 2, 9 give two skipped headers plus one
// before the 9, so nonCycles is 3 out of 4 headers.
BlockCounts TraceNonCycleOf(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t blockSlots,
                            uint32_t count, uint32_t block, bool dummyArmed)
{
    BlockCounts bc;
    blockSlots = std::min(blockSlots, count);
    // The dummy sequence: a type-7 header, then the first 0xC header after it.
    uint32_t skipFrom = 0, skipHeaders = 2;
    bool sawType7 = false, sawMarker = false;
    for (uint32_t i = 0; i < blockSlots; ++i) {
        if (!isHeader(slots[i]))
            continue;
        ++bc.headers;
        const uint16_t type = slots[i] & kNibbleMask;
        if (!sawType7 && type == 7) {
            sawType7 = true;
        } else if (sawType7 && !sawMarker && type == 0xC) {
            sawMarker = true;
            skipFrom = i + 1;
            skipHeaders = bc.headers;
        }
    }
    // The block's last packet ends at the first header of the appended part.
    const uint16_t* tail = std::find_if(slots + blockSlots, slots + count, isHeader);
    const auto end = uint32_t(tail - slots);
    if (dummyArmed && block == 0)
        bc.nonCycles = analysisNonAddrTrcData(slots + skipFrom, end - skipFrom) + skipHeaders;
    else if (dummyArmed)
        bc.nonCycles = analysisNonAddrTrcData(slots, end);
    else
        bc.nonCycles = analysisNonTrcData(st, setup, slots, end);
    return bc;
}

// Chains the blocks after the start block, whose range the caller has set: a start range ending at
// 99 and a next count of 50 give 100 to 149. With start 5, end 2 and blockEnd 511 the walk runs
// from 5 to 511, then from 0 to 2.
void FillBlockCycleIndex(CycleIndex& ix, const std::vector<uint32_t>& counts, uint32_t blockEnd)
{
    const auto countOf = [&](uint32_t p) { return p < counts.size() ? counts[p] : 0u; };
    const uint32_t start = ix.startBlock, end = ix.endBlock;
    const bool wraps = end < start;
    const uint32_t walkEnd = wraps ? blockEnd : end;
    const auto follow = [&](uint32_t p) {
        // Block 0 has no block below it to chain from, and a range already set, such as the start
        // block's shortened one, must stay.
        if (p != 0 && ix.index[p].empty())
            ix.index[p] = {ix.index[p - 1].last + 1, ix.index[p - 1].last + countOf(p)};
    };
    for (uint32_t p = start; p <= walkEnd && p <= blockEnd; ++p)
        follow(p);
    if (!wraps || start == 0)
        return;
    if (ix.index[0].empty()) {
        const uint32_t first = ix.index[blockEnd].last + 1;
        ix.index[0] = {first, first + countOf(0) - 1};
    }
    for (uint32_t p = 1; p <= end; ++p)
        follow(p);
}

namespace {

// One count's reads: the geometry, the buffer write address and the last
// written block, for the per-block scan.
struct CountRun {
    TraceMemoryPort& port;
    const TraceGeometry& geo;
    const DecodeSetup& setup;
    DecoderState& st;
    CycleIndex& ix;
    uint32_t x = 0;

    // Headers and non-cycle packets of one block, read with what follows it.
    uint32_t nonCycle(uint32_t block, BlockCounts* bc)
    {
        const uint32_t k = geo.blockSlots;
        const uint32_t appended = std::max(k, GetRdBufSizeTraceBuffer(setup.widthField, x)) + 2;
        std::vector<uint16_t> slots(k + appended, 0);
        uint32_t rc;
        // The last written block goes on in the buffer even when it is also the top block, so this
        // test has to come before the blockEnd one.
        if (block == ix.tmwaEnd) {
            rc = port.GetTrcFpgaMemBlock(block, block, slots.data());
            if (rc == 0)
                rc = port.GetTrcFpgaBuffData(x, slots.data() + k);
        } else if (block == geo.blockEnd) {
            rc = port.GetTrcFpgaMemBlock(block, block, slots.data());
            if (rc == 0)
                rc = port.GetTrcFpgaMemBlock(0, 0, slots.data() + k);
        } else {
            rc = port.GetTrcFpgaMemBlock(block, block + 1, slots.data());
        }
        if (rc != 0)
            return rc;
        *bc = TraceNonCycleOf(st, setup, slots.data(), k, uint32_t(slots.size()), block, ix.dummyTrcPkt);
        return 0;
    }
};

}  // namespace

uint32_t getTraceCycle(TraceMemoryPort& port, const TraceGeometry& geo, const DecodeSetup& setup, DecoderState& st,
                       CycleIndex& ix, QMXORV_RCY_DATA* cycles)
{
    st = DecoderState{};
    ix = CycleIndex{};
    const uint32_t blockEnd = geo.blockEnd, bufferBlock = blockEnd + 1;
    // The index has an entry for every block of the largest memory and the buffer.
    if (bufferBlock >= kIndexEntries || geo.blockSlots == 0)
        return kErrTraceArgument;

    TraceMemoryPort::FpgaStatus status;
    // The status must be read before the stop, which asks for a dummy packet only if the trace was
    // running.
    uint32_t rc = port.GetTrcFpgaStatInfo(&status);
    bool dummyWritten = false;
    if (rc == 0)
        rc = port.StopTrace(status.running, &dummyWritten);
    if (rc == 0 && (status.state == 0 || !status.full))
        rc = port.ClrTrcFpgaStatus();
    uint32_t w = 0, x = 0;
    if (rc == 0)
        rc = port.GetTrcDurraMemTmwa(&w);
    if (rc == 0)
        rc = port.GetTrcFpgaTmwba(&x);
    if (rc != 0)
        return rc;

    const WrapState ws = TraceWrapState(status.b7, status.full, w, x, blockEnd);
    ix.memOvr = ws.memOvr;
    ix.tmwaEnd = uint16_t(ws.lastBlock);
    const uint32_t e = ws.lastBlock;
    if (geo.dummyArmed)
        ix.dummyTrcPkt = !(status.state == 0 && ws.memOvr);

    std::vector<uint16_t> buffer(GetRdBufSizeTraceBuffer(setup.widthField, x) + 1, 0);
    if (w == 0 && (x & 0x1FF) != 0 && !status.full)
        rc = port.SetTrcFpgaBuf2Mem(&w, &x);
    else
        rc = port.GetTrcFpgaBuffData(x, buffer.data());
    if (rc != 0)
        return rc;

    int64_t b = cntTraceBuffCycle(buffer.data(), uint32_t(buffer.size()));
    uint32_t total = 0;
    // A failed count read is the emulator's failure, not an empty trace.
    if ((rc = port.GetTrcFpgaAllBlockCycle(&total)) != 0)
        return rc;
    const uint32_t maxCycle = getTraceCycleNumMax(setup.widthField);
    // Signed, because an empty trace gives 0 - 1 = -1, which skips the block scan.
    const int64_t cyclesSeen = int64_t(total) + b;
    const bool totalValid = cyclesSeen >= 0 && cyclesSeen <= int64_t(maxCycle);

    CountRun run{port, geo, setup, st, ix, x};
    uint64_t nonCycles = 0;
    if (totalValid) {
        // The blocks in recording order: from the block being written when memory wrapped.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        if (ws.memOvr)
            ranges = {{w, blockEnd}, {0, e}};
        else
            ranges = {{0, e}};
        for (size_t r = 0; r < ranges.size() && ix.startBlock == kNone; ++r) {
            for (uint32_t block = ranges[r].first; block <= ranges[r].second && block <= blockEnd; ++block) {
                BlockCounts bc;
                if ((rc = run.nonCycle(block, &bc)) != 0)
                    return rc;
                // A block without a cycle still adds here, since its headers are part of the block
                // counts summed later.
                nonCycles += bc.nonCycles;
                if (bc.headers == bc.nonCycles)
                    continue;
                ix.nonCycleCnt = int32_t(bc.nonCycles);
                ix.startBlock = block;
                // 40 headers with 3 non-cycles give cycles 0 to 36.
                ix.index[block] = {0, bc.headers - bc.nonCycles - 1};
                ix.endBlock = ws.memOvr && r == 0 && block == 0 ? blockEnd : e;
                break;
            }
        }
    }

    // No block in memory yielded a cycle, so the leading packets of the buffer are taken off
    // instead: b = 9 with 2 of them leaves 7, and -1 means no cycle is left.
    if (ix.startBlock == kNone && b >= 0) {
        const uint32_t n = ix.dummyTrcPkt ? analysisNonAddrTrcData(buffer.data(), uint32_t(buffer.size()))
                                          : analysisNonTrcData(st, setup, buffer.data(), uint32_t(buffer.size()));
        b -= n;
        if (b != -1)
            ix.nonCycleCnt = int32_t(n);
    }

    uint32_t m = 0;
    if (ix.startBlock != kNone && ix.endBlock != kNone) {
        std::vector<uint32_t> counts;
        if ((rc = port.GetTrcFpgaAllBlockCycleIndex(blockEnd, &counts)) != 0)
            return rc;
        counts.resize(size_t(blockEnd) + 1, 0);
        uint64_t sum = 0;
        for (uint32_t c : counts)
            sum += c;
        FillBlockCycleIndex(ix, counts, blockEnd);
        m = uint32_t(sum - nonCycles);
    }
    ix.trcCmdCnt = m;

    // With 997 cycles in memory and b = 9 the last cycle is 1006; 0 and -1 give 0xFFFFFFFF, which
    // fails the maximum test below.
    auto last = uint32_t(int64_t(m) + b);
    if (dummyWritten && last != kNone)
        --last;
    cycles->first = 0;
    cycles->last = kNone;
    if (last <= maxCycle) {
        if (m == 0) {
            ix.startBlock = ix.endBlock = bufferBlock;
            std::fill(ix.index.begin(), ix.index.begin() + bufferBlock, CycleRange{});
            ix.index[bufferBlock] = {0, last};
        } else if (b != -1) {
            ix.index[bufferBlock] = {m - 1, last};
        }
        cycles->last = last;
    }
    // Reached only when every port call succeeded, so an early return leaves both this mark and
    // the caller's cycles unset.
    ix.setRcy = true;
    return 0;
}

}  // namespace fgtrc
