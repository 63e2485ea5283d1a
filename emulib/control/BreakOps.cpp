/*
 * Puts break instructions into target code and takes them out again, keeping the break point table
 * in step with memory. While a run with software breaks is on, setting a point saves the user byte
 * and writes the break code at once; otherwise the table alone records it. Clearing writes the
 * saved byte back, and entries whose break code was in memory may also go to the clear table.
 * SetPbChecked screens a request before DO_SetPB does the memory work, and the table changes only
 * after that work succeeded.
 */
#include "control/BreakOps.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/QmxResult.h"
#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/RunState.h"
#include "control/RunCtl.h"
#include "memory/CodeAccess.h"
#include "memory/MemArea.h"
#include "memory/MemCheck.h"
#include "mcu/McuResult.h"
#include "mcu/McuRecords.h"
#include "debug/RunEvents.h"

namespace {

uint32_t ReadCodeByte(uint32_t address, uint8_t* byte) { return DO_CDUMP(address, address, byte); }

// A code byte written with the write flag up; the flag comes down whatever
// the write returned, so later code reads keep hiding break instructions.
uint32_t WriteCodeByte(uint32_t address, uint8_t code)
{
    SetCmdRetFillFlg(1);
    QMX_VERIFYERR_DATA record{};
    const uint32_t r = DO_CWRITE(address, address, 0, &code, &record);
    SetCmdRetFillFlg(0);
    return r;
}

bool RunWithBreaks() { return GetMcuRunState() == 1 && run::IsBreakRun(GetMcuRunCmd()); }

uint32_t SoftwareBreaks()
{
    uint32_t mode = 0, factor = 0;
    GetBmMode(&mode, &factor);
    return mode & pb::kModeSoftware;
}

}  // namespace

uint32_t EscCmdData(uint32_t address, uint8_t* code) { return ReadCodeByte(address, code); }

// Does not save what it overwrites, so the user byte must have been read beforehand, as
// WriteBrkCode does.
uint32_t FillCmdData(uint32_t address) { return WriteCodeByte(address, pb::kBreakCode); }

uint32_t GetPbSetCmdData(uint32_t start, uint32_t end, uint8_t* code)
{
    uint64_t length = 0;
    uint32_t kind = 0, valid = 0;
    if (uint32_t r = ChkBlockArea(start, end, &length, &kind, marea::kRead, &valid)) {
        return r;
    }
    *code = 0;
    // An empty or unreadable range is no error: the caller gets success with the code left at 0.
    if (length == 0 || valid != 1) {
        return qmx::kOk;
    }
    std::vector<uint8_t> work;
    try {
        work.assign(size_t(end) - start + 11, 0);
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    }
    if (uint32_t r = ReadCodeByte(start, work.data())) {
        return r;
    }
    *code = work[0];
    return qmx::kOk;
}

uint32_t RetCmdData(uint32_t address)
{
    uint8_t saved = 0;
    // An address without a saved byte counts as done, with nothing read or written.
    if (!FindPbSavedCode(address, &saved)) {
        return qmx::kOk;
    }
    uint8_t current = 0;
    if (uint32_t r = GetPbSetCmdData(address, address, &current)) {
        return r;
    }
    // A byte the host rewrote under the break point is kept.
    return WriteCodeByte(address, current == pb::kBreakCode ? saved : current);
}

uint32_t WriteBrkCode(uint32_t address, uint8_t* code)
{
    // Reading comes first because the write destroys the user byte; a failed read leaves memory
    // untouched.
    if (uint32_t r = EscCmdData(address, code)) {
        return r;
    }
    return FillCmdData(address);
}

uint32_t WriteUserCode(uint32_t address) { return RetCmdData(address); }

// A failed read stops the refresh midway: entries already visited hold their new bytes, later ones
// their old.
uint32_t ReplaceCmdData()
{
    const QMX_PB_DATA& table = GetPbData();
    for (uint32_t i = 0; i < std::min(table.count, pb::kMaxPoints); ++i) {
        if (table.state[i] == pb::kFree) {
            continue;
        }
        uint8_t code = 0;
        if (uint32_t r = ReadCodeByte(table.address[i], &code)) {
            return r;
        }
        PbDataForUpdate().code[i] = code;
    }
    const QMX_PBCLR_DATA& clear = GetPbClrData();
    for (uint32_t i = 0; i < clear.count; ++i) {
        uint8_t code = 0;
        if (uint32_t r = ReadCodeByte(clear.address[i], &code)) {
            return r;
        }
        SetPbSavedCode(clear.address[i], code);
    }
    return qmx::kOk;
}

uint32_t DO_SetPB(uint32_t sw, uint32_t address)
{
    return RunOperation([&]() -> uint32_t {
        uint8_t code = 0;
        // kSet means recorded only, kInMemory that the break code has been written to the target;
        // a later clear relies on this difference.
        uint32_t fill = pb::kSet;
        bool restored = false;
        if (sw == pb::kSwitchSet) {
            if (RunWithBreaks() && SoftwareBreaks() != 0) {
                if (uint32_t r = WriteBrkCode(address, &code)) {
                    return r;
                }
                fill = pb::kInMemory;
            } else if (!RunWithBreaks()) {
                // With the target not in a break run, the user byte is only saved. In a break run
                // without software breaks neither branch applies, so memory is not accessed and
                // code stays 0.
                if (uint32_t r = EscCmdData(address, &code)) {
                    return r;
                }
            }
            pb::Insert(PbDataForUpdate(), address, code, fill);
            return qmx::kOk;
        }
        // The restore precedes the removal, so a failed write returns with the entry still in the
        // table. In a break run without software breaks no write is made.
        if (RunWithBreaks()) {
            if (SoftwareBreaks() != 0) {
                if (uint32_t r = WriteUserCode(address)) {
                    return r;
                }
                restored = true;
            }
        } else if (uint32_t r = WriteUserCode(address)) {
            return r;
        }
        uint32_t state = 0;
        pb::Remove(PbDataForUpdate(), address, &code, &state);
        // Only a restore made during a break run sets restored; in the other cases a point whose
        // break code was in memory is queued in the clear table.
        if (!restored && state == pb::kInMemory) {
            SetPbClrTbl(address, code);
        }
        return qmx::kOk;
    });
}

namespace {

// Clears every break point in table order. A failed restore stops at that
// entry: the handled entries are gone, the rest move to the front with the
// count matching them, so the table never holds holes.
uint32_t ClearAll(KeepBreak keep)
{
    QMX_PB_DATA& table = PbDataForUpdate();
    uint32_t handled = 0;
    uint32_t result = qmx::kOk;
    QMX_PB_DATA rest{};
    // With points A, B, C, D, where A is kept and restoring C fails, rest ends as A, C, D: B is
    // gone, and C can be tried again.
    auto moveToRest = [&](uint32_t i) {
        rest.address[rest.count] = table.address[i];
        rest.code[rest.count] = table.code[i];
        rest.state[rest.count] = table.state[i];
        ++rest.count;
    };
    for (; handled < std::min(table.count, pb::kMaxPoints); ++handled) {
        if (keep != nullptr && keep(table.address[handled])) {
            moveToRest(handled);
            continue;
        }
        // Points that never reached memory are dropped without a target access.
        if (table.state[handled] == pb::kInMemory) {
            if ((result = WriteUserCode(table.address[handled])) != 0) {
                break;
            }
            SetPbClrTbl(table.address[handled], table.code[handled]);
        }
    }
    for (uint32_t i = handled; i < std::min(table.count, pb::kMaxPoints); ++i) {
        moveToRest(i);
    }
    // The table is replaced in one step, and slots beyond the new count become zero because rest
    // started zeroed.
    table = rest;
    if (result != 0) {
        return result;
    }
    // Reached only when every restore succeeded; after a failure the clear table keeps the
    // addresses queued so far.
    if (IsMcuRun() != 0) {
        ClrPbClrTbl();
    }
    return qmx::kOk;
}

}  // namespace

uint32_t DO_ClrPB(KeepBreak keep)
{
    return RunOperation([&] { return ClearAll(keep); });
}

uint32_t SetPbChecked(uint32_t sw, uint32_t address)
{
    uint32_t end = address, offset = 0;
    // The address is replaced before the table search, so lookup, limit check and DO_SetPB all
    // work with the same form of it.
    ReplaceAccAddr(&address, &end, &offset);
    const bool here = SearchBrkPoint(address, GetPbData()) == 1;
    if (sw == pb::kSwitchSet) {
        // Setting a point twice succeeds without work, even with a full table, because this test
        // comes before the capacity test. Clearing an absent point is an error instead.
        if (here) {
            return qmx::kOk;
        }
        if (GetPbData().count >= pb::kMaxPoints) {
            return qmx::kErrPbFull;
        }
    } else if (GetPbData().count == 0 || !here) {
        return qmx::kErrPbNone;
    }
    if (address > GetMcuDefData()[mcu::def::kAddressLimit]) {
        return qmx::kErrPbAddress;
    }
    if (uint32_t r = SetPmodeInRomReg2Flg()) {
        return r;
    }
    if (uint32_t r = ErrorChk_Pb(sw, address)) {
        return r;
    }
    return DO_SetPB(sw, address);
}

uint32_t DO_ClrPBAll() { return DO_ClrPB(); }

// The live change needs a run started with kGoBreak, and its failure skips SetBmData. When the run
// state is not 1, neither call is made and the result is success.
uint32_t DO_SetBM(uint32_t mode)
{
    return RunOperation([&]() -> uint32_t {
        if (GetMcuRunState() == 1 && GetMcuRunCmd() == run::kGoBreak) {
            uint32_t current = 0, factor = 0;
            GetBmMode(&current, &factor);
            if (uint32_t r = ApplyLiveBreakMode(current, mode)) {
                return r;
            }
        }
        if (GetMcuRunState() == 1) {
            SetBmData();
        }
        return qmx::kOk;
    });
}
