/*
 * Writes data to MRAM, at once or through the download list. WriteMramPart widens the data to
 * whole programming units with SetMramCacheMem, adjusts special words in it, and then either
 * appends the result to the list or has ProgramNow send it between CheckAndChangeMRAMClock and
 * RestoreMramClock. The list is owned by s_mramNodes and read through GetMramDwnInfo until
 * DeleteInMramCacheMem empties it. Its order matters, since a later write may take the head of its
 * first unit from the last node.
 */
#include "memory/MramWrite.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/QmxResult.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "memory/Download.h"
#include "memory/EndianState.h"
#include "mcu/McuMode.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/MramClock.h"

using namespace mcu;

extern "C" {
QMX_EXPORT_DATA mram_dwnp_info_tag* MramDwnpTop = nullptr;
}

namespace {

constexpr QMXENM_MACCESS_SIZE kByte = 0;
// kModeCode also stands for undecided: ProgramNow splits by halves when ChkMrcAreaDualMode leaves
// it in place. The two half modes differ only in bit 0, so an XOR with 1 swaps them.
constexpr uint8_t kModeCode = 0, kModeOther = 1, kModeLowerHalf = 3, kModeUpperHalf = 2, kModeData = 4;

// The list's nodes and buffers; MramDwnpTop and the next pointers point into them.
struct OwnedNode {
    mram_dwnp_info_tag node{};
    std::unique_ptr<uint8_t[]> data;
};
// Each node has its own allocation, so the raw pointers between nodes stay valid when the vector
// grows.
std::vector<std::unique_ptr<OwnedNode>> s_mramNodes;

uint32_t Caps(uint32_t word) { return Le32(GetMcuInfoDataORV().data(), info::kCaps + 4 * word); }

// Target bytes in memory order, with the MRAM read clocks around the read.
uint32_t ReadMram(uint32_t address, uint32_t count, uint8_t* out)
{
    if (uint32_t r = SetMramSettingForRead()) {
        return r;
    }
    QMXENM_MACCESS_SIZE size = kByte;
    const uint32_t r = PROT_MCU_DUMP(1, &address, 1, &size, 1, &count, out, TargetByteOrder());
    // The clocks are restored even when the dump failed; the dump's error is returned first.
    const uint32_t restored = SetMramRestoreForRead();
    return r != 0 ? r : restored;
}

mram_dwnp_info_tag* LastNode() { return s_mramNodes.empty() ? nullptr : &s_mramNodes.back()->node; }

void CreateInMramCacheMem(uint8_t kind, const MramUnits& w)
{
    auto owned = std::make_unique<OwnedNode>();
    owned->data = std::make_unique<uint8_t[]>(std::max<size_t>(w.buffer.size(), 1));
    std::copy(w.buffer.begin(), w.buffer.end(), owned->data.get());
    owned->node = mram_dwnp_info_tag{nullptr, 0, kind, w.start, kByte, uint32_t(w.buffer.size()), owned->data.get()};
    // The last node has to be looked up before the push, or the new node would be linked to
    // itself.
    if (mram_dwnp_info_tag* last = LastNode()) {
        last->next = &owned->node;
    } else {
        MramDwnpTop = &owned->node;
    }
    s_mramNodes.push_back(std::move(owned));
}

// The bytes a widened write read from the target before the data start are
// still unprogrammed in the list when the previous write ended in that unit.
void TakeHeadFromList(uint32_t dataStart, uint32_t unit, MramUnits* w)
{
    const mram_dwnp_info_tag* last = LastNode();
    if (last == nullptr || unit == 0 || last->bytes < unit) {
        return;
    }
    const uint64_t lastEnd = uint64_t(last->start) + last->bytes - 1;
    if (lastEnd < w->start || lastEnd - unit + 1 != w->start) {
        return;
    }
    const uint32_t head = dataStart - w->start;
    std::copy_n(last->data + (last->bytes - unit), head, w->buffer.begin());
}

uint32_t ProgramNow(uint32_t kind, const MramUnits& w)
{
    if (uint32_t r = CheckAndChangeMRAMClock()) {
        return r;
    }
    uint32_t r = 0;
    const uint32_t length = uint32_t(w.buffer.size());
    if (kind == marea::kMramCode) {
        uint8_t mode = kModeCode;
        r = ChkMrcAreaDualMode(w.start, &mode);
        if (r == 0 && mode == kModeCode) {
            // Each half of the code MRAM has its own mode.
            const uint8_t* a = GetMcuAreaDataORV().data();
            const uint32_t g = w.start >= 0x80000000u ? 1 : 0;
            const uint64_t groupStart = Le32(a, area::kPfStart + 4 * g);
            // A group start of 0 with 64 blocks of 0x2000 bytes has its half at 0x40000; a write
            // of 0x40 bytes from 0x3FFE0 is then sent as 0x20 bytes to each half.
            const uint64_t half =
                groupStart + uint64_t(Le32(a, area::kPfBlockSize + 4 * g)) * Le32(a, area::kPfBlocks + 4 * g) / 2;
            const uint64_t end = uint64_t(w.start) + length;
            if (w.start >= half) {
                r = PROT_MCU_MRAMWRITE(kModeUpperHalf, w.start, kByte, length, w.buffer.data());
            } else if (end <= half) {
                r = PROT_MCU_MRAMWRITE(kModeLowerHalf, w.start, kByte, length, w.buffer.data());
            } else {
                const uint32_t lower = uint32_t(half - w.start);
                r = PROT_MCU_MRAMWRITE(kModeLowerHalf, w.start, kByte, lower, w.buffer.data());
                if (r == 0) {
                    r = PROT_MCU_MRAMWRITE(kModeUpperHalf, uint32_t(half), kByte, length - lower,
                                           w.buffer.data() + lower);
                }
            }
        } else if (r == 0) {
            r = PROT_MCU_MRAMWRITE(mode, w.start, kByte, length, w.buffer.data());
        }
    } else {
        r = PROT_MCU_MRAMWRITE(kind == marea::kMramData ? kModeData : kModeOther, w.start, kByte, length,
                               w.buffer.data());
    }
    // The clocks go back after a write that succeeded; a failed one leaves
    // them as the preparation set them.
    return r != 0 ? r : RestoreMramClock();
}

}  // namespace

// Sizes 2 and 3 both count 4-byte units, and a remainder is dropped: 12 bytes are 12 units at size
// 0, 6 at size 1 and 3 at size 2.
uint32_t MramUnitCount(QMXENM_MACCESS_SIZE size, uint32_t bytes)
{
    return size == 1 ? bytes / 2 : size == 2 || size == 3 ? bytes / 4 : bytes;
}

// Widens the data to whole units, filling the margins with what the target holds. With unit 16,
// start 0x100A and 20 bytes, head is 10 and pad 2: the buffer becomes 32 bytes from 0x1000, 6 data
// bytes complete the first unit, 14 go to the second, and 2 bytes are read from 0x101E. Unit 0
// keeps the data as it is.
uint32_t SetMramCacheMem(uint32_t unit, QMXENM_MACCESS_SIZE size, uint32_t start, const uint8_t* data,
                         uint32_t bytes, MramUnits* out)
{
    if (size > 3) {
        return qmx::kErrArgument;
    }
    MramUnits w;
    w.start = start;
    if (unit == 0) {
        w.buffer.assign(data, data + bytes);
        w.units = MramUnitCount(size, bytes);
        *out = std::move(w);
        return qmx::kOk;
    }
    const uint32_t head = start % unit;
    const uint32_t tail = uint32_t((uint64_t(start) + bytes) % unit);
    const uint32_t pad = tail != 0 ? unit - tail : 0;
    w.buffer.assign(size_t(bytes) + head + pad, 0xFF);
    uint32_t copied = 0;
    if (head != 0) {
        w.start = start - head;
        // Reads the whole first unit, so data that lies inside a single unit has its tail filled
        // as well and the second read is not needed.
        if (uint32_t r = ReadMram(w.start, unit, w.buffer.data())) {
            return r;
        }
        copied = std::min(unit - head, bytes);
        std::copy_n(data, copied, w.buffer.begin() + head);
    }
    if (copied < bytes) {
        std::copy_n(data + copied, bytes - copied, w.buffer.begin() + head + copied);
        if (tail != 0) {
            if (uint32_t r = ReadMram(start + bytes, pad, w.buffer.data() + head + bytes)) {
                return r;
            }
        }
    }
    w.units = MramUnitCount(size, uint32_t(w.buffer.size()));
    *out = std::move(w);
    return qmx::kOk;
}

// Acts only when the whole 4-byte word lies in the buffer. With flag 0 and bit 0 of the first byte
// clear, the last byte is copied over all four: 00 12 34 56 becomes 56 56 56 56.
void SetMemtypeCorr(uint32_t start, uint8_t* buffer, uint32_t length, uint8_t flag)
{
    const uint32_t reg = GetMcuDefData()[(start & 0x80000000u) != 0 ? 31 : 30];
    if (reg < start || uint64_t(reg) + 4 > uint64_t(start) + length) {
        return;
    }
    uint8_t* b = buffer + (reg - start);
    if (flag == 0) {
        if ((b[0] & 1) == 0) {
            std::fill_n(b, 4, b[3]);
        }
    } else if ((b[3] & 1) == 0) {
        std::fill_n(b, 4, uint8_t(b[3] | 1));
    }
}

uint32_t PROT_MCU_MRAMWRITE(uint8_t mode, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t bytes,
                            const uint8_t* data)
{
    if (uint32_t r = ProtSendCmd(kCmdMramWrite)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{mode, 1}, {size, 1}, {MramUnitCount(size, bytes), 3}, {start, 4}})) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(bytes, data))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdMramWrite)) {
        return r;
    }
    return ProtRcvHaltCode();
}

// Gives the programming unit in bytes from a field of capability word 3, or 0 when the field holds
// another value, which makes SetMramCacheMem leave the data unwidened.
uint32_t MramWriteUnit(uint32_t kind)
{
    const uint32_t caps3 = Caps(3);
    if (kind == marea::kMramCode) {
        return (caps3 >> 18 & 0xF) == 6 ? 32 : 0;
    }
    if (kind == marea::kMramData) {
        return (caps3 >> 14 & 0xF) == 1 ? 16 : 0;
    }
    return (caps3 >> 10 & 0xF) == 1 ? 16 : 0;
}

uint32_t WriteMramPart(uint32_t kind, uint32_t start, const uint8_t* data, uint32_t bytes, uint8_t order,
                       bool collect)
{
    const uint32_t unit = MramWriteUnit(kind);
    MramUnits w;
    if (uint32_t r = SetMramCacheMem(unit, kByte, start, data, bytes, &w)) {
        return r;
    }
    const uint32_t length = uint32_t(w.buffer.size());
    SetMemtypeCorr(w.start, w.buffer.data(), length, 0);
    if (GetMcuInfoDataORV()[info::kDebugContinue] == 1 && w.start <= kOcdModeWord &&
        uint64_t(kOcdModeWord) + 4 <= uint64_t(w.start) + length) {
        // The debug-continue state lives in this word: it keeps its value.
        if (uint32_t r = ReadMram(kOcdModeWord, 4, w.buffer.data() + (kOcdModeWord - w.start))) {
            return r;
        }
    }
    const uint8_t listKind = kind == marea::kMramCode ? 0 : 1;
    if (collect) {
        // Has to follow the widening, which put the old MRAM bytes into the head.
        TakeHeadFromList(start, unit, &w);
        CreateInMramCacheMem(listKind, w);
        return qmx::kOk;
    }
    // Configuration data goes into the list even when nothing is being collected, so it is not
    // programmed by this call.
    if (kind == marea::kMramConfig) {
        CreateInMramCacheMem(listKind, w);
        return qmx::kOk;
    }
    // The boot MRAM of a big-endian area takes its 4-byte groups reversed.
    if (kind == marea::kMramBoot && order == 1) {
        for (size_t i = 0; i + 4 <= w.buffer.size(); i += 4) {
            std::reverse(w.buffer.begin() + long(i), w.buffer.begin() + long(i) + 4);
        }
    }
    return ProgramNow(kind, w);
}

// Leaves *mode untouched outside dual bank mode, so the caller must set it beforehand.
uint32_t ChkMrcAreaDualMode(uint32_t address, uint8_t* mode)
{
    if (GetFwCtrlData()[fw::kDualBank] == 0 || GetBankModeDataORV() != pmode::kDual) {
        return qmx::kOk;
    }
    const uint8_t* a = GetMcuAreaDataORV().data();
    const uint32_t first = address >= 0x80000000u ? 2 : 0;
    for (uint32_t g = first; g < first + 2; ++g) {
        const uint64_t s = Le32(a, area::kPfStart + 4 * g);
        const uint64_t e = s + uint64_t(Le32(a, area::kPfBlockSize + 4 * g)) * Le32(a, area::kPfBlocks + 4 * g);
        if (address >= s && address < e) {
            *mode = g == first ? kModeUpperHalf : kModeLowerHalf;
        }
    }
    uint32_t bankSel = kBankSelDual;
    // At level 2 the byte at kDualSelect decides which bank-select address is read; other levels
    // read kBankSelDual.
    if (GetALORV() == 2) {
        uint8_t dualSelect = 0;
        if (uint32_t r = ReadMram(kDualSelect, 1, &dualSelect)) {
            return r;
        }
        bankSel = dualSelect == 0 ? kBankSelSingle : kBankSelDual;
    }
    uint8_t bank = 0;
    if (uint32_t r = ReadMram(bankSel, 1, &bank)) {
        return r;
    }
    // Any value but 7 in the low three bits makes the two half modes change places.
    if ((bank & 7) != 7 && (*mode == kModeUpperHalf || *mode == kModeLowerHalf)) {
        *mode ^= 1;
    }
    return qmx::kOk;
}

mram_dwnp_info_tag* GetMramDwnInfo() { return MramDwnpTop; }

void DeleteInMramCacheMem()
{
    // Cleared before the nodes are freed, so the exported pointer is not left pointing at freed
    // memory.
    MramDwnpTop = nullptr;
    s_mramNodes.clear();
}
