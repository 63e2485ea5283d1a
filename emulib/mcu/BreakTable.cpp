/*
 * Keeps the break-point bookkeeping in file-wide state: a sorted table of break points, a list of
 * removed ones, the break mode and a flag. The pb functions and SearchBrkPoint work on the table
 * they are given, the others on the state kept here. A break point moves between kSet and
 * kInMemory as its break instruction enters or leaves memory, and its code byte is the saved one.
 * A host mode is first parked by SetTmpBmMode and reaches GetBmMode after SetBmData.
 */
#include "mcu/BreakTable.h"

#include <algorithm>

namespace {

QMX_PB_DATA s_PbState{};
QMX_PBCLR_DATA s_PbClrState;
uint32_t s_BMode = 0;
uint32_t s_TmpBMode = 0;
uint32_t s_bCmdRetFillFlg = 0;

}  // namespace

namespace pb {

int32_t Find(const QMX_PB_DATA& table, uint32_t address)
{
    const uint32_t n = std::min(table.count, kMaxPoints);
    for (uint32_t i = 0; i < n; ++i) {
        // A kFree entry is passed over even when its address matches, so a zeroed entry is not
        // taken for a break point at address 0.
        if (table.address[i] == address && table.state[i] != kFree) {
            return int32_t(i);
        }
    }
    return -1;
}

bool Insert(QMX_PB_DATA& table, uint32_t address, uint8_t code, uint32_t state)
{
    if (table.count >= kMaxPoints) {
        return false;
    }
    // With 0x100 and 0x300 in the table, 0x200 stops at index 1 and 0x300 moves to index 2. An
    // equal address is not refused; the new entry lands in front of it.
    uint32_t at = 0;
    while (at < table.count && table.address[at] < address) {
        ++at;
    }
    // Runs from the top down so that an entry is copied before its slot is overwritten.
    for (uint32_t i = table.count; i > at; --i) {
        table.address[i] = table.address[i - 1];
        table.code[i] = table.code[i - 1];
        table.state[i] = table.state[i - 1];
    }
    table.address[at] = address;
    table.code[at] = code;
    table.state[at] = state;
    ++table.count;
    return true;
}

bool Remove(QMX_PB_DATA& table, uint32_t address, uint8_t* code, uint32_t* state)
{
    const int32_t found = Find(table, address);
    if (found < 0) {
        return false;
    }
    const uint32_t at = uint32_t(found);
    *code = table.code[at];
    *state = table.state[at];
    // Closing the gap runs upwards, the reverse of Insert, again so that nothing is overwritten
    // before it has moved.
    for (uint32_t i = at; i + 1 < table.count; ++i) {
        table.address[i] = table.address[i + 1];
        table.code[i] = table.code[i + 1];
        table.state[i] = table.state[i + 1];
    }
    --table.count;
    table.address[table.count] = 0;
    table.code[table.count] = 0;
    table.state[table.count] = kFree;
    return true;
}

}  // namespace pb

const QMX_PB_DATA& GetPbData() { return s_PbState; }
QMX_PB_DATA& PbDataForUpdate() { return s_PbState; }
const QMX_PBCLR_DATA& GetPbClrData() { return s_PbClrState; }

uint32_t SearchBrkPoint(uint32_t address, const QMX_PB_DATA& table)
{
    const int32_t at = pb::Find(table, address);
    return at >= 0 && (table.state[at] == pb::kSet || table.state[at] == pb::kInMemory) ? 1 : 0;
}

void UpdatePbData(uint32_t address, uint8_t direction)
{
    const int32_t at = pb::Find(s_PbState, address);
    if (at < 0) {
        return;
    }
    uint32_t& state = s_PbState.state[at];
    // Other directions and states leave the entry alone, so a repeated call changes nothing.
    if (direction == 1 && state == pb::kSet) {
        state = pb::kInMemory;
    } else if (direction == 0 && state == pb::kInMemory) {
        state = pb::kSet;
    }
}

void PbWrittenOver(uint32_t address, uint8_t code)
{
    for (uint32_t i = 0; i < std::min(s_PbState.count, pb::kMaxPoints); ++i) {
        if (s_PbState.address[i] == address && s_PbState.state[i] == pb::kInMemory) {
            s_PbState.state[i] = pb::kSet;
            s_PbState.code[i] = code;
            return;
        }
    }
}

void SetPbClrTbl(uint32_t address, uint8_t code)
{
    // Only entries of the break table enter, so the table cannot overflow;
    // the bound keeps a stray caller from writing past it.
    if (s_PbClrState.count < pb::kMaxPoints) {
        s_PbClrState.address[s_PbClrState.count] = address;
        s_PbClrState.code[s_PbClrState.count] = code;
        ++s_PbClrState.count;
    }
}

void ClrPbClrTbl() { s_PbClrState = QMX_PBCLR_DATA{}; }

void SetPbSavedCode(uint32_t address, uint8_t code)
{
    const int32_t at = pb::Find(s_PbState, address);
    if (at >= 0) {
        s_PbState.code[at] = code;
    }
    // No early exit, since the list may hold an address more than once.
    for (uint32_t i = 0; i < s_PbClrState.count; ++i) {
        if (s_PbClrState.address[i] == address) {
            s_PbClrState.code[i] = code;
        }
    }
}

bool FindPbSavedCode(uint32_t address, uint8_t* code)
{
    for (uint32_t i = 0; i < std::min(s_PbState.count, pb::kMaxPoints); ++i) {
        // The state is not looked at here, unlike in Find. When neither table has the address,
        // *code is left as it was.
        if (s_PbState.address[i] == address) {
            *code = s_PbState.code[i];
            return true;
        }
    }
    for (uint32_t i = 0; i < s_PbClrState.count; ++i) {
        if (s_PbClrState.address[i] == address) {
            *code = s_PbClrState.code[i];
            return true;
        }
    }
    return false;
}

uint32_t GetCmdRetFillFlg() { return s_bCmdRetFillFlg; }
void SetCmdRetFillFlg(uint32_t flag) { s_bCmdRetFillFlg = flag; }

void GetBmMode(uint32_t* mode, uint32_t* factor)
{
    *mode = s_BMode;
    *factor = 0;
}
uint32_t GetTmpBmMode() { return s_TmpBMode; }
void SetTmpBmMode(uint32_t mode) { s_TmpBMode = mode; }
void SetBmData() { s_BMode = s_TmpBMode; }

void InitQmxIfMcuData_Brk()
{
    // The write flag is not touched here; InitMcuData_Brk clears it on its own.
    s_PbState = QMX_PB_DATA{};
    s_PbClrState = QMX_PBCLR_DATA{};
    s_BMode = 0;
    s_TmpBMode = 0;
}

void InitMcuData_Brk() { s_bCmdRetFillFlg = 0; }
