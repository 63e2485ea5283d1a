/*
 * Sets up the four RAM monitor blocks, chooses what they record and reads the recorded byte pairs
 * back. The calls check availability, mask and arguments before any traffic, then run their
 * commands inside RunOperation. s_Rrmb holds the settings last accepted and ties the calls
 * together: SetRRMB fills it after a successful exchange, SetRRMI and GetRRMD refuse blocks that
 * are off in it, and SetRamMonitorAgain sends it once more. A block therefore has to be switched
 * on before items are set or data is read.
 */
#include "firstgen/RamMonitor.h"
#include "firstgen/Coverage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/QmxResult.h"
#include "base/WarningLatch.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "debug/TrcSet.h"
#include "mcu/McuRecords.h"
#include "control/RunCtl.h"
#include "memory/MemArea.h"

namespace firstgen {

namespace {

constexpr uint16_t kSetRrmb = 0x28B0, kSetRrmi = 0x28B2, kGetRrmd = 0x28B3, kClrRrml = 0x28B4;
constexpr uint32_t kBlocks = 4, kRangeMax = 512, kBytesMax = 1024, kReplyBuffer = 2048;
constexpr uint32_t kFlags = 0, kAddresses = 32;
constexpr uint32_t kDurraBoard = 1;

// The block settings last accepted: flags in words 0-3, addresses in 32-35.
std::array<uint32_t, 64> s_Rrmb{};

std::array<uint32_t, 64> Words(const QMX_RRMB_DATA& record)
{
    std::array<uint32_t, 64> w{};
    std::memcpy(w.data(), record.bytes, sizeof record.bytes);
    return w;
}

QMX_RRMB_DATA Record(const std::array<uint32_t, 64>& w)
{
    QMX_RRMB_DATA record{};
    std::memcpy(record.bytes, w.data(), sizeof record.bytes);
    return record;
}

// Selected coverage makes the monitor unavailable even on an emulator that has it.
uint32_t Available()
{
    if (CoverageSelected() || !DurraWithRamMonitor()) {
        return kErrRamMonitorUnavailable;
    }
    return qmx::kOk;
}

bool Masked(uint32_t mask, uint32_t block) { return ((mask >> block) & 1) != 0; }

// Bit i: the byte-order code of the area that holds block i's address.
uint32_t ByteOrderBits(const std::array<uint32_t, 64>& w)
{
    // Blocks that are off keep bit 0. With blocks 0 and 2 on and order code 1 for both, the result
    // is 5.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (w[kFlags + i] == 1) {
            uint8_t order = 0;
            GetEndianType(w[kAddresses + i], &order);
            bits |= uint32_t(order & 1) << i;
        }
    }
    return bits;
}

// Reads one range of a block as byte pairs. `pairs` must have room for kReplyBuffer bytes, because
// the emulator may send more pairs than `length`. The order is fixed by the exchange: command,
// parameters, status, pair count, pairs, closing code.
uint32_t PROT_Durra_GetRrmd(uint32_t block, uint32_t start, uint32_t length, uint8_t* pairs)
{
    if (uint32_t r = ProtSendCmd(kGetRrmd)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{block, 1}, {start, 2}, {length, 2}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kGetRrmd)) {
        return r;
    }
    uint16_t count = 0;
    if (uint32_t r = ProtPut(GetData2(&count))) {
        return r;
    }
    // The pairs must fit the reply buffer and cover the range asked for.
    if (count > kReplyBuffer / 2 || count < length) {
        // The refused reply is read to its end, so that the next command
        // finds its own echo.
        for (uint32_t left = 2u * count; left > 0;) {
            // A count of 1500 means 3000 bytes, read as 2048 and then 952. Each piece overwrites
            // the one before, since the data is dropped.
            const uint32_t piece = std::min(left, kReplyBuffer);
            if (uint32_t r = ProtPut(GetDataN(piece, pairs))) {
                return r;
            }
            left -= piece;
        }
        uint16_t end = 0;
        if (uint32_t r = ProtPut(GetData2(&end))) {
            return r;
        }
        return kErrRamMonitorReply;
    }
    if (uint32_t r = ProtPut(GetDataN(2u * count, pairs))) {
        return r;
    }
    return ProtRcvHaltCode();
}

std::vector<RrmdRange> Ranges(const QMX_RRMD_DATA& request, uint32_t block)
{
    const auto& entry = request.block[block];
    std::vector<RrmdRange> ranges;
    // The bound on k keeps the reads inside the entry's arrays even for a count that CheckRanges
    // has not seen.
    for (uint32_t k = 0; k < entry.count && k < kRangeMax; ++k) {
        ranges.push_back({entry.start[k], entry.end[k]});
    }
    return ranges;
}

// Offsets are inclusive and must lie below 0x400. Overlapping ranges count in full each time,
// because the result repeats them: 0-1023 together with 0-0 makes 1025 bytes and is refused.
uint32_t CheckRanges(const QMX_RRMD_DATA& request, uint32_t block)
{
    const auto& entry = request.block[block];
    if (entry.count > kRangeMax) {
        return qmx::kErrArgument;
    }
    uint64_t total = 0;
    for (const RrmdRange& r : Ranges(request, block)) {
        if (r.start >= kRamMonitorBlockSize || r.end >= kRamMonitorBlockSize || r.end < r.start) {
            return qmx::kErrArgument;
        }
        total += r.end - r.start + 1;
    }
    return total > kBytesMax ? qmx::kErrArgument : qmx::kOk;
}

// Fetches the merged ranges into working arrays indexed by block offset, then copies them out by
// the ranges as requested. Merging thus saves traffic without changing the layout the caller sees.
// The result is written only after the whole exchange succeeded, so a failure leaves it untouched.
uint32_t DO_Durra_GetRRMD(uint32_t mask, const QMX_RRMD_DATA& request, QMX_RRMD_GET_DATA* result)
{
    // Working arrays of every block: the second and the first byte of each pair.
    std::vector<std::array<std::array<uint8_t, kBytesMax>, 2>> work(kBlocks);
    std::vector<uint8_t> pairs(kReplyBuffer);
    const uint32_t r = RunOperation([&]() -> uint32_t {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            if (!Masked(mask, b)) {
                continue;
            }
            for (const RrmdRange& range : optQmxRrmdData(Ranges(request, b))) {
                const uint32_t length = range.end - range.start + 1;
                // Keeps the writes below inside the 1024 bytes of a working array; start 0x3FF
                // with length 1 just fits.
                if (range.start + length > kBytesMax) {
                    return qmx::kErrArgument;
                }
                if (uint32_t failed = PROT_Durra_GetRrmd(b, range.start, length, pairs.data())) {
                    return failed;
                }
                for (uint32_t k = 0; k < length; ++k) {
                    // The first byte of a pair goes to row 1 and the second to row 0, which swaps
                    // their order in the result.
                    work[b][1][range.start + k] = pairs[2 * k];
                    work[b][0][range.start + k] = pairs[2 * k + 1];
                }
            }
        }
        return qmx::kOk;
    });
    if (r != 0) {
        return r;
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
        if (!Masked(mask, b)) {
            continue;
        }
        // p runs on across the ranges of a block, so they are packed without gaps. Ranges 0-3 and
        // 0x10-0x11 fill positions 0-5, and their other bytes positions 1024-1029.
        uint32_t p = 0;
        for (const RrmdRange& range : Ranges(request, b)) {
            for (uint32_t a = range.start; a <= range.end; ++a, ++p) {
                result->block[b][p] = work[b][0][a];
                result->block[b][kBytesMax + p] = work[b][1][a];
            }
        }
    }
    return qmx::kOk;
}

}  // namespace

// Grows the range at i by each later range that overlaps or touches it and keeps the rest for
// another pass. For 0-3, 8-9, 4-7 the first pass gives 0-7 and 8-9, the second 0-9, and a third
// finds nothing more to join. Each pass that changes something also shortens the list, so the loop
// ends. Ranges must have start <= end.
std::vector<RrmdRange> optQmxRrmdData(const std::vector<RrmdRange>& ranges)
{
    std::vector<RrmdRange> list = ranges;
    for (size_t i = 0; i < list.size();) {
        RrmdRange merged = list[i];
        bool changed = false;
        std::vector<RrmdRange> kept;
        for (size_t k = i + 1; k < list.size(); ++k) {
            const RrmdRange other = list[k];
            // A range lying wholly inside `merged` is dropped here without setting `changed`, as
            // nothing grew.
            if (other.start >= merged.start && other.start <= merged.end) {
                if (other.end > merged.end) {
                    merged.end = other.end;
                    changed = true;
                }
            } else if (other.end >= merged.start && other.end <= merged.end) {
                merged.start = other.start;
                changed = true;
            } else if (merged.start >= other.start && merged.end <= other.end) {
                merged = other;
                changed = true;
            } else if (other.start != 0 && merged.end == other.start - 1) {
                merged.end = other.end;
                changed = true;
            } else if (other.end != 0xFFFFFFFF && merged.start == other.end + 1) {
                merged.start = other.start;
                changed = true;
            } else {
                kept.push_back(other);
            }
        }
        list.resize(i);
        list.push_back(merged);
        list.insert(list.end(), kept.begin(), kept.end());
        // A grown range may now reach ranges it passed over: look again.
        if (!changed) {
            ++i;
        }
    }
    return list;
}

// Sends the record without touching s_Rrmb; storing accepted settings is left to SetRRMB. While
// coverage is selected it reports success and sends nothing.
uint32_t DO_Durra_SetRRMB(uint32_t blockMask, const QMX_RRMB_DATA& blocks)
{
    if (CoverageSelected()) {
        return qmx::kOk;
    }
    const std::array<uint32_t, 64> w = Words(blocks);
    // One bit per block whose flag is exactly 1: flags 1, 0, 1, 0 give 5.
    uint32_t on = 0;
    for (uint32_t i = 0; i < kBlocks; ++i) {
        on |= (w[kFlags + i] == 1 ? 1u : 0u) << i;
    }
    const uint32_t orders = ByteOrderBits(w);
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtCommand(kSetRrmb, {{kBlocks, 1},
                                                {blockMask, 4},
                                                {on, 4},
                                                {orders, 4},
                                                {w[kAddresses], 4},
                                                {w[kAddresses + 1], 4},
                                                {w[kAddresses + 2], 4},
                                                {w[kAddresses + 3], 4}})) {
            return r;
        }
        // With trace mode 0 and a stopped target, the trace setup follows in the same operation.
        // If it fails, SetRRMB sees the failure and keeps its old settings, although the block
        // command itself went through.
        if (GetTrcInramMode() == 0 && IsMcuRun() == 0) {
            return SetTrace(1);
        }
        return qmx::kOk;
    });
}

// Checks the new blocks against each other and against the stored ones, sends them, and stores
// them last. Availability is tested before the mask, so an empty mask still reports a missing
// monitor.
uint32_t SetRRMB(uint32_t blockMask, const QMX_RRMB_DATA* blocks)
{
    if (uint32_t r = Available()) {
        return r;
    }
    if (blockMask == 0) {
        return qmx::kOk;
    }
    if (blockMask > 15 || blocks == nullptr) {
        return qmx::kErrArgument;
    }
    // Works on a copy, so the rounding below does not show in the caller's record.
    std::array<uint32_t, 64> w = Words(*blocks);
    const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (Masked(blockMask, i) && w[kFlags + i] == 1) {
            if (w[kAddresses + i] > limit) {
                return qmx::kErrArgument;
            }
            // Rounds down to the 1 KB block start: 0x12745 becomes 0x12400. The limit was tested
            // first, and rounding can only lower the address.
            w[kAddresses + i] &= ~(kRamMonitorBlockSize - 1);
        }
    }
    // Runs after the rounding, so 0x12010 and 0x123F0 clash as the same block 0x12000.
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (!Masked(blockMask, i) || w[kFlags + i] != 1) {
            continue;
        }
        for (uint32_t j = 0; j < kBlocks; ++j) {
            // Blocks in the mask are compared by their new settings, the others by the stored
            // ones. A block switched off in this call therefore no longer holds its address.
            const bool otherOn = Masked(blockMask, j) ? w[kFlags + j] == 1 : s_Rrmb[kFlags + j] == 1;
            const uint32_t otherAddress = Masked(blockMask, j) ? w[kAddresses + j] : s_Rrmb[kAddresses + j];
            if (j != i && otherOn && otherAddress == w[kAddresses + i]) {
                return kErrRamMonitorSameBlock;
            }
        }
    }
    if (uint32_t r = DO_Durra_SetRRMB(blockMask, Record(w))) {
        return r;
    }
    // Reached only after the emulator accepted the settings; blocks outside the mask keep their
    // stored values.
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (Masked(blockMask, i)) {
            s_Rrmb[kFlags + i] = w[kFlags + i];
            s_Rrmb[kAddresses + i] = w[kAddresses + i];
        }
    }
    return qmx::kOk;
}

// Answers from the stored settings without asking the emulator, so addresses come back rounded to
// their block start.
uint32_t GetRRMB(QMX_RRMB_DATA* blocks)
{
    if (uint32_t r = Available()) {
        return r;
    }
    if (blocks == nullptr) {
        return qmx::kErrArgument;
    }
    *blocks = Record(s_Rrmb);
    return qmx::kOk;
}

uint32_t SetRRMI(uint32_t blockMask, const uint32_t* items)
{
    if (uint32_t r = Available()) {
        return r;
    }
    if (blockMask == 0) {
        return qmx::kOk;
    }
    if (blockMask > 15 || items == nullptr) {
        return qmx::kErrArgument;
    }
    // Notes which of the two item bits is wanted by a selected block. If neither is, the operation
    // sends no command and still succeeds.
    bool kinds[2] = {false, false};
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (!Masked(blockMask, i)) {
            continue;
        }
        if (items[i] > 3) {
            return qmx::kErrArgument;
        }
        // Tests the stored flag, so the block must have been accepted by SetRRMB first.
        if (s_Rrmb[kFlags + i] == 0) {
            return kErrRamMonitorBlockOff;
        }
        kinds[0] = kinds[0] || (items[i] & 1) != 0;
        kinds[1] = kinds[1] || (items[i] & 2) != 0;
    }
    const uint32_t orders = ByteOrderBits(s_Rrmb);
    return RunOperation([&]() -> uint32_t {
        for (uint32_t kind = 0; kind < 2; ++kind) {
            if (!kinds[kind]) {
                continue;
            }
            uint32_t bits = 0;
            // Gathers one item bit across the blocks: items 1, 3, 0, 2 give 3 for kind 0 and 10
            // for kind 1. This loop does not look at the mask, so the caller must supply four
            // readable items.
            for (uint32_t i = 0; i < kBlocks; ++i) {
                bits |= ((items[i] >> kind) & 1) << i;
            }
            if (uint32_t r = ProtCommand(kSetRrmi, {{kBlocks, 1}, {bits, 4}, {kind, 1}, {orders, 4}})) {
                return r;
            }
        }
        return qmx::kOk;
    });
}

uint32_t GetRRMD(uint32_t blockMask, const QMX_RRMD_DATA* request, QMX_RRMD_GET_DATA* result)
{
    if (uint32_t r = Available()) {
        return r;
    }
    if (blockMask == 0) {
        return qmx::kOk;
    }
    if (blockMask > 15 || request == nullptr || result == nullptr) {
        return qmx::kErrArgument;
    }
    // Checks all selected blocks before the first command, so a bad range in block 3 stops the
    // request before block 0 is read.
    for (uint32_t b = 0; b < kBlocks; ++b) {
        if (!Masked(blockMask, b)) {
            continue;
        }
        if (uint32_t r = CheckRanges(*request, b)) {
            return r;
        }
        if (s_Rrmb[kFlags + b] == 0) {
            return kErrRamMonitorBlockOff;
        }
    }
    return DO_Durra_GetRRMD(blockMask, *request, result);
}

// Sends the clear command alone; the stored block settings stay as they are.
uint32_t ClrRRML()
{
    if (uint32_t r = Available()) {
        return r;
    }
    return RunOperation([] { return ProtCommand(kClrRrml); });
}

// Sends all four blocks as off but leaves s_Rrmb alone, so SetRamMonitorAgain can restore them
// later.
uint32_t ClrRramReg() { return DO_Durra_SetRRMB(15, QMX_RRMB_DATA{}); }

// Looks at the words before the addresses. Of these only the four flags are ever set here, so an
// address equal to 1 cannot be taken for a flag.
bool RamMonitorBlockOn()
{
    return std::any_of(s_Rrmb.begin(), s_Rrmb.begin() + kAddresses, [](uint32_t w) { return w == 1; });
}

bool DurraWithRamMonitor()
{
    QMXDurra_EINF_DATA info{};
    getEinfData(&info);
    return info.emuType == emu::kDurra && info.derivedLevel == kDurraBoard;
}

uint32_t SetRamMonitorAgain() { return DurraWithRamMonitor() ? DO_Durra_SetRRMB(15, Record(s_Rrmb)) : qmx::kOk; }

// Clears the flags only. The old addresses remain, but they no longer count in the clash test,
// which also requires the flag.
void InitQmxIfOrvData_Rrm()
{
    for (uint32_t i = 0; i < kBlocks; ++i) {
        s_Rrmb[kFlags + i] = 0;
    }
}

}  // namespace firstgen
