/*
 * Serves cycle counts and trace records to the host from the target's trace buffer or, in
 * kFirstVersion builds, from external trace memory or a class-2 buffer. A count stops recording,
 * notes whether the buffer wrapped, copies it once and decodes it; later requests use the kept
 * copy and count until Forget drops them. Reads come from the same copy, so their indexes match
 * the count. The state is file-wide, and the DO_ entry points that touch the target run inside
 * RunOperation. Clearing the target's buffer forgets the host state first.
 */
#include "debug/TrcRead.h"

#include <vector>

#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "link/ProtCommon.h"
#include "debug/OcdReg.h"
#include "debug/TrcDecode.h"
#include "debug/TrcFpga.h"
#include "debug/TrcSet.h"
#include "mcu/McuRecords.h"

namespace {

// The host copy of the on-chip buffer: the first version's unit holds 256
// entries, the current one 512.
constexpr uint32_t kCopyEntries = qmx::kFirstVersion ? 256 : trc::kEntries;
constexpr uint32_t kCopyWords = kCopyEntries * trc::kEntryWords;

std::vector<uint32_t> s_copy;  // empty: no host copy
// Both fields are kNoCycle while nothing has been counted; {0, kNoCycle} means an on-chip count
// found no cycle.
QMXORV_RCY_DATA s_rcy{trc::kNoCycle, trc::kNoCycle};
// An on-chip count without cycles leaves this false, so the next request counts again, though from
// the kept copy.
bool s_rcyValid = false;
// Bit 5 of the buffer control register, kept here because reading the buffer writes that bit back
// as 0.
uint32_t s_wrapped = 0;
// A flag for callers only: Forget leaves it alone and nothing here acts on it.
uint32_t s_cleared = 0;

// Count, wrap state and copy go together, since a copy is only meaningful with the wrap state it
// was ordered by.
void Forget()
{
    s_rcy = {trc::kNoCycle, trc::kNoCycle};
    s_rcyValid = false;
    s_wrapped = 0;
    s_copy.clear();
    s_copy.shrink_to_fit();
    if constexpr (qmx::kFirstVersion) {
        firstgen::ClrDummyPktArmed();
    }
}

// Stops recording and notes whether the buffer wrapped.
uint32_t StopAndReadWrapped()
{
    // Reset first, so that a failed stop or read does not leave an old wrap state behind.
    s_wrapped = 0;
    if (uint32_t r = SetTrcOcdStp(1)) {
        return r;
    }
    uint32_t buf = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcBufCtrl, &buf)) {
        return r;
    }
    s_wrapped = (buf >> 5) & 1;
    return qmx::kOk;
}

// Stops recording, reads the buffer once and counts its cycles.
uint32_t getTraceCycleTrbf(QMXORV_RCY_DATA* rcy)
{
    if (uint32_t r = StopAndReadWrapped()) {
        return r;
    }
    if (s_copy.empty()) {
        // The buffer is read into a local vector, so a failed read leaves s_copy empty and the
        // next call tries again. The zero fill matters too: a buffer that has not wrapped fills
        // only the front of it.
        std::vector<uint32_t> copy(kCopyWords, 0);
        if (uint32_t r = GetAllTrcBuffDataTrbf(copy.data(), kCopyWords)) {
            return r;
        }
        s_copy = std::move(copy);
    }
    // The count is the number of decoded records, which can exceed the number of buffer entries.
    // 300 records give the range 0 to 299.
    const size_t n = trc::DecodeTrace(s_copy.data(), getTraceInfo(), kCopyEntries).size();
    if (n > 0) {
        s_rcy = {0, uint32_t(n - 1)};
        s_rcyValid = true;
    } else {
        s_rcy = {0, trc::kNoCycle};
    }
    *rcy = s_rcy;
    return qmx::kOk;
}

// The first version's count of the Durra's external trace memory.
uint32_t CountTraceMemory(QMXORV_RCY_DATA* rcy)
{
    if constexpr (qmx::kFirstVersion) {
        if (uint32_t r = firstgen::getTraceCycle(&s_rcy)) {
            // The count was written straight into s_rcy, so a failure has to put the empty value
            // back.
            s_rcy = {trc::kNoCycle, trc::kNoCycle};
            return r;
        }
        s_rcyValid = true;
        *rcy = s_rcy;
    }
    return qmx::kOk;
}

bool TraceInTraceMemory() { return qmx::kFirstVersion && GetTrcInramMode() == 0; }

// The first version's class-2 MCUs keep a small buffer of their own form.
bool Class2Trace() { return qmx::kFirstVersion && (ocd::FwField(8) == 1 || ocd::FwField(9) == 1); }

// The class-2 count from the buffer pointer; the cycle record is valid
// even when nothing was recorded.
uint32_t CountClass2(QMXORV_RCY_DATA* rcy)
{
    if constexpr (qmx::kFirstVersion) {
        if (uint32_t r = StopAndReadWrapped()) {
            return r;
        }
        if (uint32_t r = firstgen::getTraceCycleTrbfCls2(s_wrapped == 1, &s_rcy)) {
            return r;
        }
        s_rcyValid = true;
        *rcy = s_rcy;
    }
    return qmx::kOk;
}

// The class-2 records of cycles start to end, from one copy of the buffer.
uint32_t ReadClass2(uint32_t start, uint32_t end, QMXORV_RD_DATA* rd)
{
    if constexpr (qmx::kFirstVersion) {
        // Counting comes first because it also stops recording before the buffer is copied.
        if (!s_rcyValid) {
            QMXORV_RCY_DATA rcy{};
            if (uint32_t r = CountClass2(&rcy)) {
                return r;
            }
        }
        if (s_copy.empty()) {
            std::vector<uint32_t> copy(firstgen::Cls2CopyWords(), 0);
            // With a size of 0 nothing is read and s_copy stays empty, so the next call comes
            // through here again.
            if (!copy.empty()) {
                if (uint32_t r = GetAllTrcBuffDataTrbf(copy.data(), uint32_t(copy.size()))) {
                    return r;
                }
            }
            s_copy = std::move(copy);
        }
        return firstgen::getORVCls2RD(s_copy.data(), s_copy.size(), start, end, rd);
    }
    return qmx::kOk;
}

// A valid count is answered without touching the target. Otherwise class 2 is tested before trace
// memory, the same order as in DO_GetORVRD, so count and records come from the same source.
uint32_t RcyOrCount(QMXORV_RCY_DATA* rcy)
{
    if (s_rcyValid) {
        *rcy = s_rcy;
        return qmx::kOk;
    }
    if (Class2Trace()) {
        return CountClass2(rcy);
    }
    if (TraceInTraceMemory()) {
        return CountTraceMemory(rcy);
    }
    return getTraceCycleTrbf(rcy);
}

// The first version's records of the Durra's external trace memory.
uint32_t ReadTraceMemory(uint32_t start, uint32_t end, QMXORV_RD_DATA* rd)
{
    if constexpr (qmx::kFirstVersion) {
        if (!s_rcyValid) {
            QMXORV_RCY_DATA rcy{};
            if (uint32_t r = CountTraceMemory(&rcy)) {
                return r;
            }
        }
        return firstgen::getORVCls3RD(start, end, rd);
    }
    return qmx::kOk;
}

}  // namespace

// Clears the target's trace pointers with the trace control bits raised and bits 2 and 3 of buffer
// control masked out. Both registers are saved first and put back in reverse order at the end.
uint32_t ClrTrcOcdMemCls3()
{
    uint32_t t = 0, r810 = 0, pointer = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcCtrl, &t)) {
        return r;
    }
    // Bit 0 is set by a write of its own before bit 31 joins it: from t = 0 the writes are 1 and
    // then 0x80000001.
    for (uint32_t v : {t | 1, t | 0x80000001}) {
        if (uint32_t r = ocd::Write(ocd::kTrcCtrl, v)) {
            return r;
        }
    }
    if (uint32_t r = ocd::Read(ocd::kTrcBufCtrl, &r810)) {
        return r;
    }
    if (uint32_t r = OpenTrcBuff(r810 & ~0xCu)) {
        return r;
    }
    for (uint32_t reg : {ocd::kTrcWindow, ocd::kTrcInput}) {
        if (uint32_t r = ocd::Write(reg, 0)) {
            return r;
        }
    }
    if (uint32_t r = ocd::Read(ocd::kTrcInput, &pointer)) {
        return r;
    }
    if (uint32_t r = ocd::Write(ocd::kTrcBufCtrl, r810)) {
        return r;
    }
    return ocd::Write(ocd::kTrcCtrl, t);
}

uint32_t getTraceInfo()
{
    const trc::Rm& rm = GetRmDataInfo();
    // Bit 0 of option word 0 is placed at bit 16 above option word 2: 0x400 and 1 give 0x10400.
    return rm[2] | (rm[0] & 1) << 16;
}

// Expects s_wrapped to be up to date, since StopAndReadWrapped must see bit 5 before this function
// writes it as 0. Words past the recorded part of dst are left alone when the buffer has not
// wrapped.
uint32_t GetAllTrcBuffDataTrbf(uint32_t* dst, uint32_t words)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::GetAllTrcBuffDataTrbf(dst, words);
    }
    uint32_t buf = 0, pointer = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcBufCtrl, &buf)) {
        return r;
    }
    // Bit 12 is set only while the window is read; the later write puts back the old value without
    // bit 5.
    if (uint32_t r = ocd::Write(ocd::kTrcBufCtrl, (buf & ~0x20u) | 0x1000)) {
        return r;
    }
    if (uint32_t r = ocd::Read(ocd::kTrcInput, &pointer)) {
        return r;
    }
    std::vector<uint32_t> work(words);
    if (uint32_t r = ocd::ReadWords(ocd::kTrcWindow, words, work.data())) {
        return r;
    }
    if (uint32_t r = ocd::Write(ocd::kTrcWindow, 0)) {
        return r;
    }
    if (uint32_t r = ocd::Write(ocd::kTrcBufCtrl, buf & ~0x20u)) {
        return r;
    }
    // The window arrives in buffer order, so the input pointer read above is needed to put the
    // oldest word first.
    trc::ReorderTrace(work.data(), words, pointer, s_wrapped == 1, dst);
    return qmx::kOk;
}

uint32_t DO_GetORVRCY(QMXORV_RCY_DATA* rcy)
{
    return RunOperation([&]() { return RcyOrCount(rcy); });
}

uint32_t DO_GetORVRD(uint32_t start, uint32_t end, uint32_t* info, QMXORV_RD_DATA* rd)
{
    return RunOperation([&]() -> uint32_t {
        const uint32_t word = getTraceInfo();
        if (Class2Trace()) {
            if (uint32_t r = ReadClass2(start, end, rd)) {
                return r;
            }
            *info = word;
            return qmx::kOk;
        }
        if (TraceInTraceMemory()) {
            if (uint32_t r = ReadTraceMemory(start, end, rd)) {
                return r;
            }
            *info = word;
            return qmx::kOk;
        }
        // The copy decides here, not the valid flag, so a copy that held no cycles is not read
        // from the target again.
        if (s_copy.empty()) {
            QMXORV_RCY_DATA rcy{};
            if (uint32_t r = getTraceCycleTrbf(&rcy)) {
                return r;
            }
        }
        const std::vector<QMXORV_RD_DATA> records = trc::DecodeTrace(s_copy.data(), word, kCopyEntries);
        // The 64-bit index lets the loop end even for an end of 0xFFFFFFFF. Records go to rd from
        // index 0, so cycles 5 to 9 fill rd[0] to rd[4]. Cycles past the last record leave their
        // places in rd untouched, and the call still succeeds.
        for (uint64_t i = start; i <= end && i < records.size(); ++i) {
            rd[i - start] = records[size_t(i)];
        }
        *info = word;
        return qmx::kOk;
    });
}

// Drops only what the host keeps; the target's buffer is not cleared.
uint32_t DO_ClrRD()
{
    Forget();
    return qmx::kOk;
}

uint32_t DO_GetRD2_SPL(uint32_t first, uint32_t last, uint16_t* out)
{
    // The caller's buffer needs GetRdBufSizeTraceBlock() slots per block. Both depend on
    // TraceBlocksPacked, so the trace mode must not change between sizing and reading.
    return RunOperation([&]() { return GetTrcFpgaMemBlock(first, last, TraceBlocksPacked(), out); });
}

uint32_t ClrTrcMemData()
{
    Forget();
    if constexpr (qmx::kFirstVersion) {
        const bool class2 = ocd::FwField(8) == 1 || ocd::FwField(9) == 1;
        return class2 ? firstgen::ClrTrcOcdMemCls2() : firstgen::clrORVCls3RD();
    }
    // The stop state found here decides the ending: setTrRst runs only if this function had to
    // stop the trace itself, and a trace that was already stopped stays so.
    uint32_t stop = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcStop, &stop)) {
        return r;
    }
    if (stop == 0) {
        if (uint32_t r = setTrStp(1)) {
            return r;
        }
    }
    if (uint32_t r = ClrTrcOcdMemCls3()) {
        return r;
    }
    return stop == 0 ? setTrRst() : qmx::kOk;
}

// Frees the copy but keeps count and wrap state: a count request is still answered from s_rcy,
// while an on-chip record read fetches the buffer anew.
void DeleteTrcDataInram()
{
    s_copy.clear();
    s_copy.shrink_to_fit();
}

// Reports the kept count without starting a new one; a result of 0 means the values are not a
// valid range.
uint32_t GetSetRcyFlg(QMXORV_RCY_DATA* rcy)
{
    *rcy = s_rcy;
    return s_rcyValid ? 1 : 0;
}
uint32_t GetTrcOffSwFlg() { return s_wrapped; }
uint32_t GetTraceDataClrFlg() { return s_cleared; }
void SetTraceDataClrFlg() { s_cleared = 1; }
void ClrTraceDataClrFlg() { s_cleared = 0; }

// External trace is plain whatever the width field says; otherwise width 1 means packed.
bool TraceBlocksPacked()
{
    return mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kExtTrace) == 0 && ((GetRmDataInfo()[1] >> 12) & 0xF) == 1;
}
uint32_t GetRdBufSizeTraceBlock() { return TraceBlocksPacked() ? trc::kPackedSlots : trc::kPlainSlots; }

uint32_t getBlockEnd()
{
    const trc::Rm& rm = GetRmDataInfo();
    const uint32_t blocks = trc::getTrcMemByteSize(int32_t(rm[8])) / trc::kBlockBytes;
    // Gives the index of the last block, one lower for mode numbers below 4. A memory of 0x100000
    // bytes has 512 blocks, so the result is 511, or 510 in those modes.
    return blocks - 1 - (trc::ModeNumber(rm) < 4 ? 1 : 0);
}

void InitQmxIfOrvData_Trd() { s_cleared = 0; }
// Resets the copy and count, while the function above resets only the cleared flag; a full reset
// needs both.
void InitQmxCmdOrvData_Trd() { Forget(); }
