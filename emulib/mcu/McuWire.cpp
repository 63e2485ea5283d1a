/*
 * Turns the kept MCU records into the parameter bytes of the emulator commands and runs the
 * exchanges that carry them. DO_SetORVMCU has McuDescription lay out the area and information
 * records and hands the bytes to ProtCommandBytes, which sends the command and collects its
 * replies. The debug settings travel both ways as four single bytes, and one offset list fixes
 * their order for DO_SetORVDBG and DO_GetORVDBG alike. The DO_ functions run their exchange inside
 * RunOperation and return its result.
 */
#include "mcu/McuWire.h"

#include "link/ComCtrl.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "base/QmxResult.h"
#include "link/ProtCommon.h"

namespace mcu {

namespace {

// Sends one set of memory groups as a count and then one row per group. The record holds three
// parallel columns of 32 words after the count, so the columns sit 0x80 bytes apart: for kPfCount
// at 0x1110 they start at 0x1114, 0x1194 and 0x1214. The loop stops at 32 rows because a further
// index would read into the next column.
void PutGroups(WireBytes& w, const uint8_t* a, uint32_t countField)
{
    const uint32_t count = Le32(a, countField);
    w.Put32(count);
    for (uint32_t i = 0; i < count && i < area::kMaxGroups; ++i) {
        w.Put32(Le32(a, countField + 4 + 4 * i));
        w.Put32(Le32(a, countField + 0x84 + 4 * i));
        w.Put32(Le32(a, countField + 0x104 + 4 * i));
    }
}

// The fields the debug settings command carries, in its order.
constexpr uint32_t kDbgSent[] = {dbg::kClockChange, dbg::kFlashWrite1, dbg::kFlashWrite2, dbg::kEmuOption};

}  // namespace

// Example: 12.5 gives whole 12 and fraction 5000 (0x1388), so the result is 0x000C1388. The
// fraction stays below 10000 and therefore fits its 16 bits.
uint32_t ClockFixedPoint(float megahertz)
{
    const double mhz = megahertz;
    const auto whole = uint32_t(mhz);
    const auto fraction = uint32_t((mhz - whole) * 10000.0);
    return (whole & 0xFFFF) << 16 | (fraction & 0xFFFF);
}

// The result is 0 only when kAccFlag is not 1 and kCrFlag is not 0; every other combination gives
// 1.
uint32_t CoreFlags(const InfoRecord& info)
{
    return Le32(info.data(), info::kAccFlag) == 1 || Le32(info.data(), info::kCrFlag) == 0 ? 1 : 0;
}

// The order of the Put calls is the layout of the command, so moving, adding or resizing one
// shifts everything behind it. Lists are preceded by their counts.
WireBytes McuDescription(const AreaRecord& areaRecord, const InfoRecord& infoRecord, uint16_t emulatorType)
{
    const uint8_t* a = areaRecord.data();
    const uint8_t* p = infoRecord.data();
    WireBytes w;
    PutGroups(w, a, area::kPfCount);
    PutGroups(w, a, area::kDfCount);
    for (uint32_t f : {area::kFcuStart, area::kFcuSize, area::kFcuRam}) {
        w.Put32(Le32(a, f));
    }
    for (uint32_t f : {info::kEmuWork, info::kWorkRamStart, info::kWorkRamSize}) {
        w.Put32(Le32(p, f));
    }
    w.Put32(CoreFlags(infoRecord));
    // This count is a single byte, so the loop needs no further limit: 255 halfwords from 0x00FD
    // end at 0x02FB, just before kParamHalf4.
    const uint8_t table = p[info::kTableCount];
    w.Put8(table);
    for (uint32_t i = 0; i < table; ++i) {
        w.Put16(Le16(p, info::kTable + 2 * i));
    }
    for (uint32_t f : {info::kParamHalf4, info::kParamHalf5, info::kParamHalf6}) {
        w.Put16(Le16(p, f));
    }
    w.Put8(p[info::kSeries]);
    w.Put8(p[info::kDebugContinue]);
    w.Put16(Le16(p, info::kPerfCounters));
    for (uint32_t i = 0; i < 8; ++i) {
        w.Put32(Le32(p, info::kCaps + 4 * i));
    }
    w.Put32(ClockFixedPoint(LeF32(p, info::kMainClock)));
    w.Put32(Le32(p, info::kBlockStart));
    w.Put8(p[info::kBlockLength]);
    const uint32_t words = Le32(p, info::kListWordCount);
    w.Put8(words);
    for (uint32_t i = 0; i < words && i < info::kMaxLists; ++i) {
        w.Put32(Le32(p, info::kListWords + 4 * i));
    }
    w.Put32(Le32(p, info::kParamWord));
    w.Put16(Le16(p, info::kParamHalf1));
    w.Put16(Le16(p, info::kParamHalf2));
    const uint32_t halves = Le32(p, info::kListHalfCount);
    w.Put8(halves);
    for (uint32_t i = 0; i < halves && i < info::kMaxLists; ++i) {
        w.Put16(Le16(p, info::kListHalves + 2 * i));
    }
    w.Put16(Le16(p, info::kParamHalf3));
    const uint32_t groups = Le32(p, info::kRegGroups);
    w.Put32(groups);
    // The record stores each property as its own column, but the command carries address, size,
    // clear and set together per entry. For group 2, entry 3, RegCell adds 4 * 19 = 0x4C, so the
    // address comes from 0x03E3.
    for (uint32_t g = 0; g < groups && g < info::kMaxRegGroups; ++g) {
        const uint32_t entries = Le32(p, info::kRegEntries + 4 * g);
        w.Put32(entries);
        for (uint32_t n = 0; n < entries && n < info::kMaxRegEntries; ++n) {
            for (uint32_t column : {info::kRegAddr, info::kRegSize, info::kRegClear, info::kRegSet}) {
                w.Put32(Le32(p, info::RegCell(column, g, n)));
            }
        }
    }
    w.Put8(Le32(a, area::kPfCount) == 0 ? 1 : 0);
    // The supply word replaces the two closing bytes for core type and FPU kind. It is truncated
    // like the clock: 3.3 as a float lies just below 3.3, so it goes out as 3 and 2999, or
    // 0x00030BB7.
    if (qmx::kFirstVersion && emulatorType == emu::kQub) {
        // The Qub sets up its target supply from the description instead.
        w.Put32(ClockFixedPoint(LeF32(p, info::kVoltage)));
        return w;
    }
    w.Put8(Le32(p, info::kCoreType));
    w.Put8(Le32(p, info::kFpuKind));
    return w;
}

}  // namespace mcu

// Runs a command that returns no data: command word, parameters, status, then halt code. The first
// step with a nonzero result ends the exchange and is returned. With empty parameters the data
// step is left out.
uint32_t ProtCommandBytes(uint16_t word, const WireBytes& params)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    const auto& bytes = params.Bytes();
    if (!bytes.empty()) {
        if (uint32_t r = ProtPut(PutDataN(uint32_t(bytes.size()), bytes.data()))) {
            return r;
        }
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t DO_SetORVMCU(const mcu::AreaRecord& area, const mcu::InfoRecord& info)
{
    // The flash caches and the work-RAM save buffer follow the new map once
    // those modules exist; until then there is nothing to rebuild.
    return RunOperation([&] { return ProtCommandBytes(kCmdSetOrvMcu, mcu::McuDescription(area, info, CachedEmulatorType())); });
}

// Sends only the byte at each field's offset, which is the low byte of the little-endian word; a
// field holding 0x102 would go out as 0x02.
uint32_t DO_SetORVDBG(const mcu::DbgRecord& record)
{
    WireBytes w;
    for (uint32_t f : mcu::kDbgSent) {
        w.Put8(record[f]);
    }
    return RunOperation([&] { return ProtCommandBytes(kCmdSetOrvDbg, w); });
}

// Does not use ProtCommandBytes, because the four data bytes have to be fetched between the status
// and the halt code.
uint32_t DO_GetORVDBG(mcu::DbgRecord& record)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtSendCmd(kCmdGetOrvDbg)) {
            return r;
        }
        if (uint32_t r = ProtGetStatus(kCmdGetOrvDbg)) {
            return r;
        }
        uint8_t held[4];
        if (uint32_t r = ProtPut(GetDataN(4, held))) {
            return r;
        }
        if (uint32_t r = ProtRcvHaltCode()) {
            return r;
        }
        // The record is written only after the halt code succeeded, so a failed read leaves it
        // unchanged. Each byte is widened to the full 32-bit field, which clears the upper 24
        // bits.
        for (uint32_t i = 0; i < 4; ++i) {
            mcu::SetLe32(record.data(), mcu::kDbgSent[i], held[i]);
        }
        return qmx::kOk;
    });
}
