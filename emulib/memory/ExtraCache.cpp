/*
 * Holds a RAM copy of the MCU's extra area, lets callers edit it there, and records which lines
 * need writing. UpdateExtraCache or SetExtraCache loads the copy; the check and set functions then
 * edit it and flag lines. SetExtraCacheMem loads the copy itself, but the other editing functions
 * work on whatever the cache holds, so a load must come first. Fills address the area from
 * readStart, while the option words are placed by positions counted from writeBase.
 * InitExtraCacheFlags makes the next update read the device again.
 */
#include "memory/ExtraCache.h"

#include <algorithm>
#include <cstring>

#include "base/QmxResult.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"

namespace {

// Fields of the MCU definition record that place the extra area.
namespace xdef {
inline constexpr uint32_t kLvdValue = 7, kLvdMask = 8, kReadStart = 9, kWriteBase = 10, kSize = 11;
inline constexpr uint32_t kBanFirst = 16, kBanLast = 17, kEndian = 18, kOfs1 = 19, kIdFirst = 20, kIdLast = 21;
inline constexpr uint32_t kTmInfo = 22, kAccessWindow = 23;
}  // namespace xdef
// Firmware control selectors: where the OFS1 word lies, access-window check.
constexpr uint32_t kSelOfs1Place = 2, kSelAccessWindow = 19;
constexpr uint32_t kOfs1InExtra = 2;
constexpr uint8_t kDebugBits = 0x03, kDebugContinue = 0x02, kSingleChip = 0x03;

// The area flag goes up with any line flag, but maskBanDwnpExtraAArea clears line flags alone, so
// an area flag of 1 does not prove that a line is still flagged.
struct ExtraCacheState {
    uint8_t s_byExtraCacheMem[xcache::kBytes] = {};
    int32_t s_bExtraWriteFlag[xcache::kLines] = {};
    int32_t s_bExtraAreaWriteFlag = 0;
    int32_t s_bExtraCacheSetFlag = 0;
} s_x;

// Cache offset of a word position, when all four bytes lie in the area.
bool WordOffset(uint32_t position, uint32_t* offset)
{
    const ExtraLayout l = GetExtraLayout();
    // The offset is 64 bits wide so that o + 4 cannot wrap. With size 32, offset 28 is accepted
    // and 29 refused.
    const uint64_t o = uint64_t(position) - l.writeBase;
    if (position < l.writeBase || o + 4 > l.size) {
        return false;
    }
    *offset = uint32_t(o);
    return true;
}

// The byte of a word at offset that holds its least (or most) significant
// byte in the given byte order.
uint32_t LowByte(uint32_t offset, QMXENM_ENDIAN order) { return offset + (order == 1 ? 3 : 0); }
// Order 1 puts the most significant byte first: for the word at offset 8 the low byte is at 11 and
// the high byte at 8. Any other order swaps the two.
uint32_t HighByte(uint32_t offset, QMXENM_ENDIAN order) { return offset + (order == 1 ? 0 : 3); }

// Replaces the bits of mask in one cache byte; 1 when it changed.
uint32_t SetBits(uint32_t at, uint8_t mask, uint8_t bits)
{
    uint8_t& b = s_x.s_byExtraCacheMem[at];
    const uint8_t next = uint8_t((b & ~mask) | (bits & mask));
    if (next == b) {
        return 0;
    }
    b = next;
    FlagExtraLine(at);
    return 1;
}

uint32_t SetOfs1Debug(QMXENM_ENDIAN order, uint8_t bits)
{
    uint32_t o = 0;
    // The debug bits are the two lowest of the word's most significant byte, bits 24 and 25 of the
    // value.
    return WordOffset(GetExtraLayout().ofs1Pos, &o) ? SetBits(HighByte(o, order), kDebugBits, bits) : 0;
}

}  // namespace

ExtraLayout GetExtraLayout()
{
    const mcu::McuDefRecord& d = GetMcuDefData();
    ExtraLayout l;
    l.readStart = d[xdef::kReadStart];
    l.writeBase = d[xdef::kWriteBase];
    // A definition larger than the cache is held to the cache's room.
    l.size = std::min(d[xdef::kSize], xcache::kBytes);
    l.banFirst = d[xdef::kBanFirst];
    l.banLast = d[xdef::kBanLast];
    l.endianPos = d[xdef::kEndian];
    l.ofs1Pos = d[xdef::kOfs1];
    l.idFirst = d[xdef::kIdFirst];
    l.idLast = d[xdef::kIdLast];
    l.tmPos = d[xdef::kTmInfo];
    l.fawPos = d[xdef::kAccessWindow];
    return l;
}

uint32_t UpdateExtraCache()
{
    // A loaded cache is kept, since reading again would overwrite edits that are not yet written.
    if (s_x.s_bExtraCacheSetFlag == 1) {
        return qmx::kOk;
    }
    const ExtraLayout l = GetExtraLayout();
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(l.readStart, &order)) {
        return r;
    }
    for (uint32_t done = 0; done + 4 <= l.size;) {
        // Pieces are whole 4-byte words, so with size 10 bytes 0 to 7 are read and the last two
        // stay as they were.
        const uint32_t piece = std::min(l.size - done, xcache::kMaxPiece) & ~3u;
        const uint32_t at = l.readStart + done;
        const QMXENM_MACCESS_SIZE size = 2;
        const uint32_t units = piece / 4;
        uint8_t* dst = s_x.s_byExtraCacheMem + done;
        if (uint32_t r = PROT_MCU_DUMP(1, &at, 1, &size, 1, &units, dst, order)) {
            return r;
        }
        done += piece;
    }
    // Set after the last piece, so a failed read leaves the cache marked as not loaded and the
    // next call starts again from the beginning.
    s_x.s_bExtraCacheSetFlag = 1;
    return qmx::kOk;
}

// Unlike UpdateExtraCache this reads even when the cache is loaded, so it overwrites pending
// edits; the write flags stay as they are.
uint32_t SetExtraCache(QMXENM_ENDIAN order)
{
    const ExtraLayout l = GetExtraLayout();
    for (uint32_t o = 0; o + 4 <= l.size; o += 4) {
        const uint32_t at = l.readStart + o;
        const QMXENM_MACCESS_SIZE size = 2;
        const uint32_t units = 1;
        uint8_t w[4] = {};
        if (uint32_t r = PROT_MCU_DDUMP(1, &at, 1, &size, 1, &units, w)) {
            return r;
        }
        if (order == 1) {
            std::reverse(w, w + 4);
        }
        std::memcpy(s_x.s_byExtraCacheMem + o, w, 4);
    }
    s_x.s_bExtraCacheSetFlag = 1;
    return qmx::kOk;
}

uint32_t GetExtraCacheSet() { return uint32_t(s_x.s_bExtraCacheSetFlag); }
void SetExtraCacheSet(uint32_t flag) { s_x.s_bExtraCacheSetFlag = int32_t(flag); }
uint8_t* GetExtraCacheAddr(uint32_t offset) { return s_x.s_byExtraCacheMem + std::min(offset, xcache::kBytes); }

uint32_t GetExtraLineWrite(uint32_t line)
{
    return line < xcache::kLines ? uint32_t(s_x.s_bExtraWriteFlag[line]) : 0;
}
uint32_t GetExtraAreaWrite() { return uint32_t(s_x.s_bExtraAreaWriteFlag); }

void FlagExtraLine(uint32_t offset)
{
    if (offset < xcache::kBytes) {
        s_x.s_bExtraWriteFlag[offset / xcache::kLineBytes] = 1;
        s_x.s_bExtraAreaWriteFlag = 1;
    }
}

void ClearExtraWriteFlags()
{
    std::fill(std::begin(s_x.s_bExtraWriteFlag), std::end(s_x.s_bExtraWriteFlag), 0);
    s_x.s_bExtraAreaWriteFlag = 0;
}

void InitExtraCacheFlags()
{
    ClearExtraWriteFlags();
    s_x.s_bExtraCacheSetFlag = 0;
}

void maskBanDwnpExtraAArea()
{
    const ExtraLayout l = GetExtraLayout();
    if (GetFwCtrlData()[kSelOfs1Place] != kOfs1InExtra || (l.banFirst == 0 && l.banLast == 0)) {
        return;
    }
    // The ban limits are used as offsets into the cache, and a line touched by the ban at either
    // end is unflagged as a whole, along with edits outside the ban.
    for (uint32_t n = l.banFirst / xcache::kLineBytes; n <= l.banLast / xcache::kLineBytes && n < xcache::kLines; ++n) {
        s_x.s_bExtraWriteFlag[n] = 0;
    }
}

uint32_t SetExtraCacheMem(uint32_t start, uint32_t count, uint32_t unit, const uint8_t* data, uint32_t patternLength)
{
    const ExtraLayout l = GetExtraLayout();
    if (l.size == 0) {
        return qmx::kOk;
    }
    if (uint32_t r = UpdateExtraCache()) {
        return r;
    }
    const uint64_t last = uint64_t(l.readStart) + l.size - 1;
    uint64_t a = start;
    for (uint32_t k = 0; k < count; ++k, a += unit) {
        // A unit partly outside the area is skipped whole, yet k still advances, so consecutive
        // data stays in step with the addresses. With readStart 0x1000, unit 4 and start 0xFF8,
        // the first two units are dropped and offset 0 takes data + 8.
        if (a < l.readStart || a + unit - 1 > last) {
            continue;
        }
        const uint8_t* src = patternLength != 0 ? data : data + uint64_t(k) * unit;
        const uint32_t o = uint32_t(a - l.readStart);
        std::memcpy(s_x.s_byExtraCacheMem + o, src, unit);
        FlagExtraLine(o);
        FlagExtraLine(o + unit - 1);
    }
    return qmx::kOk;
}

uint32_t CheckExtraCacheData(QMXENM_ENDIAN order, uint32_t position, uint32_t value)
{
    uint32_t o = 0;
    if (!WordOffset(position, &o)) {
        return 0;
    }
    uint32_t changed = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t b = uint8_t(value >> (8 * i));
        // 0x11223344 is stored as 11 22 33 44 for order 1, otherwise as 44 33 22 11.
        changed |= SetBits(order == 1 ? o + 3 - i : o + i, 0xFF, b);
    }
    return changed;
}

uint32_t CheckExtraCacheOfsDbg(QMXENM_ENDIAN order) { return SetOfs1Debug(order, kDebugContinue); }

uint32_t CheckExtraCacheWordBits(QMXENM_ENDIAN order, uint32_t position, uint8_t mask, uint8_t bits, bool apply)
{
    uint32_t o = 0;
    if (!WordOffset(position, &o)) {
        return 0;
    }
    const uint32_t at = LowByte(o, order);
    // The result tells whether the bits differ; apply decides if they are changed too, so a caller
    // can test without touching the cache.
    if ((s_x.s_byExtraCacheMem[at] & mask) == (bits & mask)) {
        return 0;
    }
    if (apply) {
        SetBits(at, mask, bits);
    }
    return 1;
}

uint8_t GetExtraCacheOfs1Low(QMXENM_ENDIAN order)
{
    uint32_t o = 0;
    return WordOffset(GetExtraLayout().ofs1Pos, &o) ? s_x.s_byExtraCacheMem[LowByte(o, order)] : 0xFF;
}
uint32_t ClrExtraCacheOfsDbg2Sng(QMXENM_ENDIAN order)
{
    SetOfs1Debug(order, kSingleChip);
    return qmx::kOk;
}

uint32_t checkExtraCacheOfsLvd(QMXENM_ENDIAN order)
{
    uint32_t o = 0;
    if (!WordOffset(GetExtraLayout().ofs1Pos, &o)) {
        return 0;
    }
    const mcu::McuDefRecord& d = GetMcuDefData();
    return SetBits(LowByte(o, order), uint8_t(d[xdef::kLvdMask]), uint8_t(d[xdef::kLvdValue]));
}

uint32_t SetExtraCacheOfsLvd(QMXENM_ENDIAN order)
{
    checkExtraCacheOfsLvd(order);
    return qmx::kOk;
}

uint32_t checkExtraCacheIdcode()
{
    const ExtraLayout l = GetExtraLayout();
    if (l.idFirst < l.writeBase || l.idLast < l.idFirst) {
        return 0;
    }
    const uint64_t first = uint64_t(l.idFirst) - l.writeBase;
    // Cuts the ID range to the area; when it begins past the end, the loop does not run and the
    // result is 0.
    const uint64_t last = std::min<uint64_t>(uint64_t(l.idLast) - l.writeBase, l.size == 0 ? 0 : l.size - 1);
    bool changed = false;
    for (uint64_t o = first; l.size != 0 && o <= last; ++o) {
        changed |= s_x.s_byExtraCacheMem[o] != 0xFF;
        s_x.s_byExtraCacheMem[o] = 0xFF;
    }
    if (!changed) {
        return 0;
    }
    FlagExtraLine(uint32_t(first));
    return 1;
}

uint32_t CheckExtraCacheFawFspr(QMXENM_ENDIAN order)
{
    const ExtraLayout l = GetExtraLayout();
    if (GetFwCtrlData()[kSelAccessWindow] == 0 || l.fawPos < l.writeBase) {
        return 0;
    }
    // Picks the byte holding bits 8 to 15 of the word, at offset 1 or, for order 1, offset 2; 0x80
    // there is bit 15.
    const uint64_t at = uint64_t(l.fawPos) - l.writeBase + 1 + (order == 1 ? 1 : 0);
    if (at >= l.size) {
        return 0;
    }
    return SetBits(uint32_t(at), 0x80, 0x80);
}

uint32_t setExtraCacheTmData(QMXENM_ENDIAN order)
{
    return CheckExtraCacheData(order, GetExtraLayout().tmPos, GetTMINFData());
}
