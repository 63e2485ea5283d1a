/*
 * Sets up, reads, clears and switches the on-chip performance counters. Host settings are kept in
 * s_ctrl and s_events, which the run hooks and the rewrite after a reset use, while s_lastWritten
 * records the control values last set by the DO_ functions so that a real change can be told from
 * a mere enable change. The DO_ functions wrap their register work in RunOperation. A counter's
 * enable bit is set only while the target runs: SetPPCEnable turns it on at run start and off at a
 * break.
 */
#include "debug/PerfCnt.h"

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/ProtCommon.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/OcdReg.h"
#include "mcu/RunState.h"

namespace ppc {

// Items 1 to 5 give 161 to 165 and items 6 to 10 give 193 to 197. Item 10 is therefore
// kEventItemCode, the one that counts selected events.
uint32_t GetItemNum2Cin(uint32_t item)
{
    if (item >= 1 && item <= 5) {
        return 160 + item;
    }
    return item >= 6 && item <= 10 ? 187 + item : 0;
}

// The item code goes to bits 16 to 26, clear-before-run to bit 4, mode to bit 2, option to bit 1
// and run enable to bit 0. Item 1 with option 1 and run enable 1 in mode 0 gives 0x00A10003.
uint32_t ControlValue(const QMXORV_PPCCTRL_DATA& c, uint32_t i, uint32_t mode)
{
    return (GetItemNum2Cin(c.item[i]) << 16 & 0x07FF0000) | (c.clearBeforeRun[i] << 4 & 0x10) | (mode << 2 & 4) |
           (c.option[i] << 1 & 2) | (c.runEnable[i] & 1);
}

uint32_t ChkCtrl(uint32_t mask, const QMXORV_PPCCTRL_DATA& c, uint32_t counters, uint32_t running)
{
    // With two counters, masks 0 to 3 pass and 4 is refused.
    if (uint64_t(mask) >= (uint64_t(1) << counters)) {
        return qmx::kErrArgument;
    }
    const QMXORV_PPCCTRL_DATA& kept = *GetPpcCtrlData();
    for (uint32_t i = 0; i < counters; ++i) {
        if (((mask >> i) & 1) == 0) {
            continue;
        }
        if (c.item[i] > 10 || c.option[i] > 1) {
            return qmx::kErrArgument;
        }
        // A counter that is enabled may not be set up again during a run if it is to stay enabled.
        // Switching it off is still allowed.
        if (running == 1 && kept.runEnable[i] == 1 && c.runEnable[i] == 1) {
            return kErrCounting;
        }
    }
    // This compares both entries whatever the mask selects, so a mode 1 caller must fill in both.
    if (c.mode == 1 && (c.item[0] != c.item[1] || c.clearBeforeRun[0] != c.clearBeforeRun[1] ||
                        c.option[0] != c.option[1] || c.runEnable[0] != c.runEnable[1])) {
        return kErrModeDiffers;
    }
    return qmx::kOk;
}

bool Class2() { return qmx::kFirstVersion && (ocd::FwField(8) == 1 || ocd::FwField(9) == 1); }

uint32_t ChkCls2Ctrl(const QMXORV_PPCCTRL_DATA& c, const QMXORV_PPCCTRL_DATA& kept, uint32_t running)
{
    if (c.item[0] != 1) {
        return kErrClass2;
    }
    if (running == 1 && kept.runEnable[0] == 1 && c.runEnable[0] == 1) {
        return kErrCounting;
    }
    return qmx::kOk;
}

uint32_t Cls2ControlValue(const QMXORV_PPCCTRL_DATA& c, uint32_t i)
{
    // 0x00A1 is 161, the code of item 1, which is the one item ChkCls2Ctrl accepts for counter 0.
    // The mode and option bits stay 0.
    return 0x00A10000 | ((c.clearBeforeRun[i] << 4) & 0x10) | (c.runEnable[i] & 1);
}

uint32_t ChkEventSelection(uint32_t events, uint32_t counters, bool class2)
{
    return qmx::kFirstVersion && events != 0 && (class2 || counters == 0) ? kErrClass2 : qmx::kOk;
}

}  // namespace ppc

namespace {

QMXORV_PPCCTRL_DATA s_ctrl{};
uint32_t s_events = 0;
// Bit 0 holds the requested run enable, which can differ from the register while the target is
// stopped, so comparisons mask it out.
uint32_t s_lastWritten[2] = {};

uint32_t Counters() { return ocd::PerfCounterCount(); }
bool Selected(uint32_t mask, uint32_t i) { return ((mask >> i) & 1) != 0; }
uint32_t CtrlReg(uint32_t i) { return ocd::kPpcCtrl + 4 * i; }

QMXORV_PPCCTRL_DATA DefaultCtrl()
{
    QMXORV_PPCCTRL_DATA c{};
    c.option[0] = c.option[1] = 1;
    return c;
}

// The enable state comes from the register, not from s_ctrl. A refusal or error ends the loop, and
// counters with a lower number have by then been cleared.
uint32_t ClrCounts(uint32_t mask)
{
    for (uint32_t i = 0; i < Counters(); ++i) {
        if (!Selected(mask, i)) {
            continue;
        }
        uint32_t enabled = 0, item = 0;
        if (uint32_t r = GetPpcEnaInfo(i, &enabled, &item)) {
            return r;
        }
        if (enabled == 1 && GetMcuRunState() == 1) {
            return ppc::kErrCounting;
        }
        if (uint32_t r = ClrPpcCnt(i)) {
            return r;
        }
    }
    return qmx::kOk;
}

}  // namespace

const QMXORV_PPCCTRL_DATA* GetPpcCtrlData() { return &s_ctrl; }
void SetPpcCtrlData(uint32_t mask, const QMXORV_PPCCTRL_DATA& c)
{
    for (uint32_t i = 0; i < 2; ++i) {
        if (Selected(mask, i)) {
            // The mode is shared, so selecting either counter replaces it, while an empty mask
            // changes nothing.
            s_ctrl.mode = c.mode;
            s_ctrl.item[i] = c.item[i];
            s_ctrl.clearBeforeRun[i] = c.clearBeforeRun[i];
            s_ctrl.option[i] = c.option[i];
            s_ctrl.runEnable[i] = c.runEnable[i];
        }
    }
}
uint32_t GetPpcCntEvNum() { return s_events; }
void SetPpcCntEvNum(uint32_t events) { s_events = events; }

uint32_t SetPpcCtrl(uint32_t i, uint32_t value) { return ocd::Write(CtrlReg(i), value); }

// The outputs are preset to disabled and item code 161, which is what the caller sees if the read
// fails. Otherwise they are taken from the layout that ControlValue builds: 0x00A10003 gives
// enabled 1 and item 161.
uint32_t GetPpcEnaInfo(uint32_t i, uint32_t* enabled, uint32_t* item)
{
    *enabled = 0;
    *item = 161;
    uint32_t value = 0;
    if (uint32_t r = ocd::Read(CtrlReg(i), &value)) {
        return r;
    }
    *enabled = value & 1;
    *item = (value >> 16) & 0x7FF;
    return qmx::kOk;
}

uint32_t SetPpcCntEv(uint32_t events) { return ocd::Write(ocd::kPpcEvents, events); }

// The overflow flag is bit 9 of the control register, and the count has a register of its own, so
// this takes two reads.
uint32_t GetPpcCnt(uint32_t i, uint32_t* count, uint32_t* overflow)
{
    uint32_t control = 0;
    if (uint32_t r = ocd::Read(CtrlReg(i), &control)) {
        return r;
    }
    *overflow = (control >> 9) & 1;
    return ocd::Read(ocd::kPpcCount + 4 * i, count);
}

uint32_t ClrPpcCnt(uint32_t i)
{
    uint32_t c = 0;
    if (uint32_t r = ocd::Read(CtrlReg(i), &c)) {
        return r;
    }
    // Bit 3 requests the clear and bit 0 is dropped so that the counter is disabled meanwhile:
    // 0x00A10003 becomes 0x00A1000A.
    if (uint32_t r = ocd::Write(CtrlReg(i), (c & ~9u) | 8u)) {
        return r;
    }
    // A clear request still pending at the read-back gets one more read; the
    // control is then written back whatever that read shows.
    uint32_t value = 0;
    if (uint32_t r = ocd::Read(CtrlReg(i), &value)) {
        return r;
    }
    if ((value & 8) != 0) {
        if (uint32_t r = ocd::Read(CtrlReg(i), &value)) {
            return r;
        }
    }
    // Writing the first read value back restores the run enable as it was before the clear.
    return ocd::Write(CtrlReg(i), c);
}

uint32_t SetPerfAccCtrl(QMXORV_EVCOMBI_PPC_USR_CTRL user)
{
    return ocd::Write(ocd::kPpcAccess, user == 1 ? 0x40000003 : 0);
}

namespace {

// The selected counters whose new value differs from the last written one
// (run enable aside) are written disabled and their counts cleared.
uint32_t WriteChangedDisabled(uint32_t mask, const uint32_t (&value)[2])
{
    uint32_t changed = 0;
    for (uint32_t i = 0; i < Counters(); ++i) {
        // Going from 0x00A10003 to 0x00A10002 differs in bit 0 alone, so it is no change and the
        // count survives.
        if (Selected(mask, i) && ((value[i] ^ s_lastWritten[i]) & ~1u) != 0) {
            changed |= 1u << i;
            if (uint32_t r = SetPpcCtrl(i, value[i] & ~1u)) {
                return r;
            }
        }
    }
    // The changed counters are already disabled here, so ClrCounts does not refuse them even
    // during a run.
    return changed != 0 ? ClrCounts(changed) : qmx::kOk;
}

}  // namespace

uint32_t DO_SetPPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl)
{
    return RunOperation([&]() -> uint32_t {
        uint32_t value[2] = {};
        for (uint32_t i = 0; i < Counters(); ++i) {
            // The mode term goes into counter 0's control value alone; counter 1 is given 0.
            value[i] = Selected(mask, i) ? ppc::ControlValue(ctrl, i, i == 0 ? ctrl.mode : 0) : 0;
        }
        if (uint32_t r = WriteChangedDisabled(mask, value)) {
            return r;
        }
        for (uint32_t i = 0; i < Counters(); ++i) {
            if (!Selected(mask, i)) {
                continue;
            }
            // While the target is stopped the counter is written disabled, and SetPPCEnable sets
            // the bit later from the kept settings.
            const uint32_t enable = GetMcuRunState() == 1 ? ctrl.runEnable[i] & 1 : 0;
            if (uint32_t r = SetPpcCtrl(i, (value[i] & ~1u) | enable)) {
                return r;
            }
            // Recorded after the write succeeded. If a write fails, the old value stays and a
            // retry still sees the change.
            s_lastWritten[i] = value[i];
        }
        return qmx::kOk;
    });
}

uint32_t DO_SetORVCls2PPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl)
{
    return RunOperation([&]() -> uint32_t {
        // Starting from the last written values lets the final loop rewrite an unselected counter
        // without altering its setup.
        uint32_t value[2] = {s_lastWritten[0], s_lastWritten[1]};
        for (uint32_t i = 0; i < Counters(); ++i) {
            if (Selected(mask, i)) {
                value[i] = ppc::Cls2ControlValue(ctrl, i);
            }
        }
        if (uint32_t r = WriteChangedDisabled(mask, value)) {
            return r;
        }
        // Every counter, selected or not, is written with its run enable.
        for (uint32_t i = 0; i < Counters(); ++i) {
            const uint32_t enable = GetMcuRunState() == 1 ? value[i] & 1 : 0;
            if (uint32_t r = SetPpcCtrl(i, (value[i] & ~1u) | enable)) {
                return r;
            }
            s_lastWritten[i] = value[i];
        }
        return qmx::kOk;
    });
}

uint32_t DO_SetPPCEVCNT(uint32_t events)
{
    return RunOperation([&]() -> uint32_t {
        for (uint32_t i = 0; i < Counters(); ++i) {
            uint32_t enabled = 0, item = 0;
            if (uint32_t r = GetPpcEnaInfo(i, &enabled, &item)) {
                return r;
            }
            // A new selection is refused only while a running target has an enabled counter on the
            // event item, since its count would mix two selections.
            if (item == ppc::kEventItemCode && enabled == 1 && GetMcuRunState() == 1) {
                return ppc::kErrCounting;
            }
        }
        if (uint32_t r = SetPpcCntEv(events)) {
            return r;
        }
        // Bits 0 to 7 select execution events and bits 16 to 19 operand events, as the event
        // numbers do. For example, 0x00020005 passes 0x05 and 0x2.
        return SetEvPpcCntEvEnable(events & 0xFF, (events >> 16) & 0xF);
    });
}

uint32_t DO_GetPPCD(uint32_t mask, QMXORV_MPD_DATA* data)
{
    return RunOperation([&]() -> uint32_t {
        // Zeroing covers both record slots, so a selected counter that the MCU lacks reads as 0.
        // Unselected slots keep the caller's values.
        for (uint32_t i = 0; i < 2; ++i) {
            if (Selected(mask, i)) {
                data->overflow[i] = 0;
                data->count[i] = 0;
            }
        }
        for (uint32_t i = 0; i < Counters(); ++i) {
            if (!Selected(mask, i)) {
                continue;
            }
            uint32_t count = 0, overflow = 0;
            if (uint32_t r = GetPpcCnt(i, &count, &overflow)) {
                return r;
            }
            data->overflow[i] = overflow;
            data->count[i] = count;
        }
        return qmx::kOk;
    });
}

uint32_t DO_ClrPPCD(uint32_t mask)
{
    return RunOperation([&]() { return ClrCounts(mask); });
}

uint32_t ClrPPCDPreRun()
{
    if (Counters() == 0 || GetPerfUsrCtrl() == 0) {
        return qmx::kOk;
    }
    uint32_t mask = 0;
    for (uint32_t i = 0; i < Counters(); ++i) {
        // If only counter 1 asks for a clear before the run, the mask is 2.
        mask |= (s_ctrl.clearBeforeRun[i] == 1 ? 1u : 0u) << i;
    }
    return mask != 0 ? ClrCounts(mask) : qmx::kOk;
}

uint32_t SetPPCEnable(int32_t on)
{
    if (Counters() == 0 || GetPerfUsrCtrl() != 1) {
        return qmx::kOk;
    }
    for (uint32_t i = 0; i < Counters(); ++i) {
        if (s_ctrl.runEnable[i] != 1) {
            continue;
        }
        uint32_t value = 0;
        if (uint32_t r = ocd::Read(CtrlReg(i), &value)) {
            return r;
        }
        // Only bit 0 of the value just read is changed, so the item and options in the register
        // survive. Any `on` other than 1 disables.
        if (uint32_t r = SetPpcCtrl(i, on == 1 ? value | 1 : value & ~1u)) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t ClrPerfReg()
{
    if (Counters() == 0) {
        return qmx::kOk;
    }
    for (uint32_t reg : {ocd::kPerfExec1, ocd::kPerfOpc1, ocd::kPerfExec2, ocd::kPerfOpc2, ocd::kTrgOut}) {
        if (uint32_t r = ocd::Write(reg, 0)) {
            return r;
        }
    }
    // The second register of each group, at +4, is cleared only when both firmware fields are 0.
    if (ocd::FwField(8) != 0 || ocd::FwField(9) != 0) {
        return qmx::kOk;
    }
    for (uint32_t reg : {ocd::kPerfExec1, ocd::kPerfOpc1, ocd::kPerfExec2, ocd::kPerfOpc2}) {
        if (uint32_t r = ocd::Write(reg + 4, 0)) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t SetPpcRegData()
{
    if (Counters() == 0) {
        return qmx::kOk;
    }
    const uint32_t u = GetPerfUsrCtrl();
    ocd::Batch batch;
    // For u = 1 this is 0x40000001 + 2 = 0x40000003, the same value SetPerfAccCtrl writes; for 0
    // it is 0.
    batch.Add(ocd::kPpcAccess, (u << 30 | u) + (u == 1 ? 2 : 0));
    for (uint32_t i = 0; i < Counters(); ++i) {
        // Run enable is masked off so that restoring the registers does not start a counter;
        // SetPPCEnable does that at run start.
        batch.Add(CtrlReg(i), ppc::ControlValue(s_ctrl, i, s_ctrl.mode) & ~1u);
    }
    if (ocd::FwField(8) == 0 && ocd::FwField(9) == 0) {
        batch.Add(ocd::kPpcEvents, s_events);
    }
    return batch.Send();
}

void InitQmxIfOrvData_Tim()
{
    s_ctrl = DefaultCtrl();
    s_events = 0;
}

// With 0 as the last value, the next setting with a valid item counts as changed, so its count is
// cleared.
void InitQmxCmdOrvData_Tim() { s_lastWritten[0] = s_lastWritten[1] = 0; }
