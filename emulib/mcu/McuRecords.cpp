/*
 * Keeps the records in use, their default values and the emulator's access level. The SetKept
 * functions store what they get, so checking is up to the caller. SetMcuDefData and SetFwCtrlData
 * choose their record from an override, the first version's service or the built-in values, in
 * that order; until then the FwCtrl record is all zero. The level stored by SetALORV decides how
 * ChkAndPZRegAddr maps a register address.
 */
#include "mcu/McuRecords.h"

#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "mcu/McuResult.h"

using namespace mcu;

namespace {

void FillColumn(uint8_t* record, uint32_t offset, uint32_t count, uint32_t value)
{
    for (uint32_t i = 0; i < count; ++i) {
        SetLe32(record, offset + 4 * i, value);
    }
}

// Before the first accepted MCU record.
constexpr McuDefRecord kInitialDef = {0xFFFFFFFF, 0x007FFFB2, 1, 0x007FC454};

// With kFirstVersion set, the call in SetMcuDefData is discarded at compile time, and the
// attribute avoids an unused-function warning.
[[maybe_unused]] McuDefRecord CurrentDef()
{
    McuDefRecord d{};
    d[0] = 0xFFFFFFFF;
    d[6] = 5;
    d[12] = 0x86E1064C;
    d[24] = 32;
    d[25] = 0x7FB80000;
    d[27] = 8;
    d[28] = 14;
    d[29] = 5;
    d[30] = 0x06E20810;
    d[31] = 0x86E10610;
    d[32] = 0x86E10610;
    d[38] = 0x86E30E50;
    return d;
}

constexpr FwCtrlRecord kCurrentFw = {3, 0, 3, 1, 1, 6, 1, 0, 0, 1, 1, 1, 3, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0};

AreaRecord s_area = DefaultAreaRecord();
InfoRecord s_info = DefaultInfoRecord();
DbgRecord s_dbg = DefaultDbgRecord();
McuDefRecord s_def = kInitialDef;
FwCtrlRecord s_fw{};
const FwCtrlRecord* s_fwOverride = nullptr;
const McuDefRecord* s_defOverride = nullptr;
uint8_t s_accessLevel = 0;

}  // namespace

namespace mcu {

AreaRecord DefaultAreaRecord()
{
    AreaRecord r{};
    uint8_t* p = r.data();
    SetLe32(p, area::kIoCount, 1);
    // The whole column is filled although the count is 1, so the slots past the count hold the
    // same range.
    FillColumn(p, area::kIoStart, area::kMaxAreas, 0x00080000);
    FillColumn(p, area::kIoEnd, area::kMaxAreas, 0x000FFFFF);
    SetLe32(p, area::kRamCount, 1);
    // The start column stays 0 from the zeroed record, which gives 0 to 0x0001FFFF.
    FillColumn(p, area::kRamEnd, area::kMaxAreas, 0x0001FFFF);
    SetLe32(p, area::kAddrA, 0x00E00000);
    SetLe32(p, area::kAddrB, 0xFFE00000);
    // Both groups share one layout; start 0 with 0x10000 times 1 gives the block 0 to 0xFFFF.
    for (uint32_t group : {area::kPfCount, area::kDfCount}) {
        SetLe32(p, group, 1);
        FillColumn(p, group + 4 + 0x80, area::kMaxGroups, 0x00010000);
        FillColumn(p, group + 4 + 0x100, area::kMaxGroups, 1);
    }
    SetLe32(p, area::kExCount, 8);
    for (uint32_t i = 0; i < 7; ++i) {
        // i = 0 gives 0x01000000 to 0x01FFFFFF and i = 6 gives 0x07000000 to 0x07FFFFFF; the
        // eighth area, set below, is the top 16 MB.
        SetLe32(p, area::kExStart + 4 * i, 0x01000000 * (i + 1));
        SetLe32(p, area::kExEnd + 4 * i, 0x01000000 * (i + 1) + 0x00FFFFFF);
    }
    SetLe32(p, area::kExStart + 4 * 7, 0xFF000000);
    SetLe32(p, area::kExEnd + 4 * 7, 0xFFFFFFFF);
    SetLe32(p, area::kFcuStart, 0xFEFFE000);
    SetLe32(p, area::kFcuSize, 0x2001);
    SetLe32(p, area::kFcuRam, 0x007F8000);
    return r;
}

InfoRecord DefaultInfoRecord()
{
    InfoRecord r{};
    uint8_t* p = r.data();
    SetLe32(p, info::kOption1, 1);
    SetLe32(p, info::kOption2, 1);
    SetLe32(p, info::kListWordCount, 1);
    SetLeF32(p, info::kVoltage, 3.3f);
    return r;
}

DbgRecord DefaultDbgRecord()
{
    DbgRecord r{};
    uint8_t* p = r.data();
    SetLe32(p, dbg::kEventOption, 1);
    SetLe32(p, 0x0024, 1);
    SetLe32(p, 0x0028, 1);
    SetLe32(p, dbg::kSecureClass, 2);
    return r;
}

}  // namespace mcu

const AreaRecord& GetMcuAreaDataORV() { return s_area; }
const InfoRecord& GetMcuInfoDataORV() { return s_info; }
const DbgRecord& GetDbgDataORV() { return s_dbg; }
const McuDefRecord& GetMcuDefData() { return s_def; }
const FwCtrlRecord& GetFwCtrlData() { return s_fw; }

void SetKeptMcuRecords(const AreaRecord& area, const InfoRecord& info)
{
    s_area = area;
    s_info = info;
}

void SetKeptDbgRecord(const DbgRecord& record) { s_dbg = record; }
void SetKeptMcuDefData(const McuDefRecord& record) { s_def = record; }
void SetKeptFwCtrlData(const FwCtrlRecord& record) { s_fw = record; }

void SetMcuDefData()
{
    if (s_defOverride != nullptr) {
        s_def = *s_defOverride;
    } else if constexpr (qmx::kFirstVersion) {
        firstgen::SetMcuDefData();
    } else {
        s_def = CurrentDef();
    }
}
// The pointer is kept, not the record, so the record must stay alive while the override is on. It
// takes effect at the next SetMcuDefData, and nullptr ends it.
void OverrideMcuDefData(const McuDefRecord* record) { s_defOverride = record; }
void SetFwCtrlData()
{
    if (s_fwOverride != nullptr) {
        s_fw = *s_fwOverride;
    } else if constexpr (qmx::kFirstVersion) {
        firstgen::SetFwCtrlData();
    } else {
        s_fw = kCurrentFw;
    }
}
void OverrideFwCtrlData(const FwCtrlRecord* record) { s_fwOverride = record; }

void InitQmxIfMcuData_Mcu()
{
    s_area = DefaultAreaRecord();
    s_info = DefaultInfoRecord();
    // The flash-write option 2 and the clock-change permission keep their
    // values over a new session.
    DbgRecord d = DefaultDbgRecord();
    // Copied out of s_dbg before the assignment below replaces it.
    for (uint32_t kept : {dbg::kFlashWrite2, dbg::kClockChange}) {
        std::memcpy(d.data() + kept, s_dbg.data() + kept, 4);
    }
    s_dbg = d;
}

void SetALORV(uint8_t level) { s_accessLevel = level; }
uint8_t GetALORV() { return s_accessLevel; }

uint32_t ChkAndPZRegAddr(uint32_t address, uint32_t* mapped)
{
    // Level 2 adds in 32 bits: 0x00080008 becomes 0x80080008, and 0x86E10610 wraps to 0x06E10610.
    // Other levels, including the initial 0, are refused and leave *mapped as it was.
    switch (s_accessLevel) {
    case 1:
        *mapped = address;
        return 0;
    case 2:
        *mapped = address + 0x80000000u;
        return 0;
    default:
        return qmx::kErrNotAuthenticated;
    }
}
