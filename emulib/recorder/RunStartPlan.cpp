/*
 * Turns the stored facility settings into an ordered list of register accesses without touching
 * the hardware itself. KtwQyn_StartOnGo gathers the inputs and ExecuteRunStart carries out the
 * resulting steps one after another. PlanRunStart appends to a single Plan, directly and through
 * the helpers: control bits first, then the optional units, monitor points and action routing, and
 * sampling last. The order of the calls is therefore the order of the accesses, and moving one
 * changes what the hardware sees.
 */
#include "recorder/RunStartPlan.h"

#include <bit>

#include "recorder/FacilityRegs.h"

namespace recorder {

namespace {

// n must be below 32, as shifting by the full width is undefined.
constexpr uint32_t Bit(uint32_t n) { return uint32_t(1) << n; }


// Collects steps in call order. Set, Clear and Replace become read-modify-writes that keep the
// other bits, while Write gives the whole register. Replace takes the bits to clear before those
// to set, the reverse of their order in a step.
class Plan {
public:
    void Set(uint32_t address, uint32_t bits) { steps.push_back({RunStartStep::Modify, address, bits, 0}); }
    void Clear(uint32_t address, uint32_t bits) { steps.push_back({RunStartStep::Modify, address, 0, bits}); }
    void Replace(uint32_t address, uint32_t clear, uint32_t set)
    {
        steps.push_back({RunStartStep::Modify, address, set, clear});
    }
    void Write(uint32_t address, uint32_t value) { steps.push_back({RunStartStep::Write, address, value, 0}); }
    void Send(uint32_t value) { steps.push_back({RunStartStep::SendConfiguration, 0, value, 0}); }
    std::vector<RunStartStep> steps;
};

// Bit 0 is always set, and trigger 12 counts only when it is both enabled and used by an action.
// Monitor points with trigger 12 enabled give 0x7 if an action uses it, otherwise 0x3.
uint32_t ConfigurationValue(const RunStartInputs& in)
{
    uint32_t value = 0x1;
    if (in.monitorPointsSet) {
        value |= 0x2;
    }
    bool trigger12Routed = false;
    for (const KtwQynAction& action : in.actions) {
        trigger12Routed = trigger12Routed || (action.triggers & (uint64_t(1) << kTrigger12)) != 0;
    }
    if (in.trigger12Enabled && trigger12Routed) {
        value |= 0x4;
    }
    return value;
}

void PlanPerformance(Plan& p, const RunStartInputs& in)
{
    for (uint32_t c = 0; c < 2; ++c) {
        if (!in.performance[c]) {
            continue;
        }
        const uint64_t limit = TimeToCounts(in.performance[c]->limit);
        // The 64-bit limit takes two registers per channel, low half first, so channel 1 starts 8
        // bytes after channel 0.
        p.Write(freg::kPerfLimit + 8 * c, uint32_t(limit));
        p.Write(freg::kPerfLimit + 8 * c + 4, uint32_t(limit >> 32));
        if ((in.performance[c]->mode & 0x2) == 0) {
            p.Set(freg::kPerfModes, Bit(4 * c));
        } else {
            p.Clear(freg::kPerfModes, Bit(4 * c));
        }
        // One bit in each of three fields, moved up by the channel: 0x01010001 for channel 0,
        // 0x02020002 for channel 1.
        p.Set(freg::kPerfEnables, 0x01010001u << c);
    }
}

// Works in two passes: the units are set up with bit 0 of their first register clear, and that bit
// is set for the monitored channels only after both are configured and control bit 5 is cleared.
void PlanCan(Plan& p, const RunStartInputs& in)
{
    for (uint8_t c = 0; c < 2; ++c) {
        const uint32_t base = CanUnitBase(c);
        if (const auto& m = in.canMonitors[c]) {
            p.Write(base, m->mode == 1 ? 0x134 : 0x34);
            p.Write(base + 0x04, m->bitRate);
            p.Write(base + 0x08, CanSamplePosition(m->bitRate, m->samplePoint));
            // Each channel owns 16 bits of the pin register, so channel 1 clears 0xFFFF0000 and
            // sets 0x66660000 without disturbing channel 0.
            p.Replace(freg::kCanPins, 0xFFFFu << (16 * c), 0x6666u << (16 * c));
        }
        if (const auto& e = in.canEvents[c]) {
            p.Write(base + 0x40, CanIdentifierWord(*e));
            const std::array<uint32_t, 3> data = CanDataWords(*e);
            for (uint32_t i = 0; i < 3; ++i) {
                // The three data words land at 0x44 to 0x4C and the three mask words below at 0x58
                // to 0x60.
                p.Write(base + 0x44 + 4 * i, data[i]);
            }
            p.Write(base + 0x50, 0);
            p.Write(base + 0x54, CanIdentifierMaskWord(*e));
            const std::array<uint32_t, 3> mask = CanDataMaskWords(*e);
            for (uint32_t i = 0; i < 3; ++i) {
                p.Write(base + 0x58 + 4 * i, mask[i]);
            }
            p.Write(base + 0x64, 0xFFFFFFFF);
            p.Write(base + 0x38, e->count);
            p.Write(base + 0x34, 8);
            // Comes last, once identifier, data, masks and count are in place.
            p.Write(base + 0x30, 1);
        }
    }
    p.Clear(freg::kControl, Bit(5));
    for (uint8_t c = 0; c < 2; ++c) {
        if (in.canMonitors[c]) {
            p.Set(CanUnitBase(c), Bit(0));
        }
    }
}

void PlanMonitorPoints(Plan& p, const RunStartInputs& in)
{
    p.Clear(freg::kMonitorPulses, 0x3);
    if (in.monitorPointsSet) {
        const auto& f = in.monitorFactors;
        // One byte per factor, the first lowest: 1, 2, 3 and 4 give 0x04030201.
        p.Write(freg::kMonitorFactors, uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24);
        p.Write(freg::kMonitorFactors + 4, uint32_t(f[4]) | uint32_t(f[5]) << 8);
        p.Write(freg::kMonitorFactors + 0xC, 0);
        p.Write(freg::kMonitorFactors + 0x10, 0);
        p.Set(freg::kMonitorEnable, Bit(0));
    }
    // Sent even without monitor points, because the value also carries the trigger 12 bit and the
    // bit that is always set.
    p.Send(ConfigurationValue(in));
}

// One byte lane per action: the trigger number in bits 1 to 5, bit 0 the enable.
uint32_t Lane(uint32_t action) { return 8 * (action % 4); }
// Four actions share a register: action 6 uses the second one, with its lane at bit 16.
uint32_t RoutingRegister(uint32_t action) { return freg::kRouting + 4 * (action / 4); }

// The power monitor is calibrated and programmed from what the emulator
// measures, so the plan holds one step for all of it.
void PlanPowerMonitor(const RunStartInputs& in, Plan& p)
{
    if (in.powerMonitorSet) {
        p.steps.push_back({RunStartStep::ProgramPowerMonitor, 0, 0, 0});
    }
}

}  // namespace

// Each chosen source sets its bit in both halves of the register: sources 0x5 give 0x00050005.
// Bits above 4 are ignored.
uint32_t SamplingSourcePattern(uint32_t mode, uint32_t sources)
{
    if (mode == 0) {
        return 0;
    }
    uint32_t pattern = 0;
    for (uint32_t k = 0; k <= 4; ++k) {
        if ((sources & Bit(k)) != 0) {
            pattern |= Bit(k) | Bit(16 + k);
        }
    }
    return pattern;
}

std::vector<RunStartStep> PlanRunStart(const RunStartInputs& in)
{
    Plan p;
    // Sets bits 2 to 6. Bits 6, 2 and 3, and bit 5 when a CAN monitor is set, are cleared again
    // further on, each at its own point in the setup.
    p.Set(freg::kControl, 0x7C);
    p.Clear(freg::kControl, Bit(7));
    p.Set(freg::kControl, Bit(26));
    // Set and clear must stay separate steps, since merging them would lose the pulse on bit 27.
    // The 0x30000 bits below are pulsed in the same way.
    p.Set(freg::kControl, Bit(27));
    p.Clear(freg::kControl, Bit(27));
    p.Set(freg::kMonitorPulses, 0x3);
    p.Set(freg::kMonitorPulses, 0x30000);
    p.Clear(freg::kMonitorPulses, 0x30000);
    PlanPowerMonitor(in, p);
    if (in.performance[0] || in.performance[1]) {
        PlanPerformance(p, in);
    }
    if (in.canMonitors[0] || in.canMonitors[1]) {
        PlanCan(p, in);
    }
    if (in.triggerInputSet) {
        p.Set(freg::kTriggerPins, Bit(0));
    } else {
        // Cleared explicitly, or the bit would keep its value from an earlier run.
        p.Clear(freg::kTriggerPins, Bit(0));
    }
    PlanMonitorPoints(p, in);

    for (uint32_t i = 0; i < 32; ++i) {
        const KtwQynAction& action = in.actions[i];
        if (action.set != 0) {
            // Takes the lowest trigger in the mask; an empty mask comes out as 0. Mask 0x1000
            // gives trigger 12, which action 6 stores as 0x180000.
            const uint32_t trigger = uint32_t(std::countr_zero(action.triggers)) & 0x1F;
            p.Replace(RoutingRegister(i), 0x3Eu << Lane(i), (trigger << 1) << Lane(i));
        }
    }
    p.Clear(freg::kControl, Bit(6));
    // A second loop, so that the enable bits are set only after all trigger numbers are written
    // and control bit 6 is cleared.
    for (uint32_t i = 0; i < 32; ++i) {
        if (in.actions[i].set != 0) {
            p.Set(RoutingRegister(i), Bit(Lane(i)));
        }
    }

    p.Set(freg::kMeasureControl2, Bit(0));
    p.Write(freg::kMeasureControl3, 0);
    p.Clear(freg::kControl, Bit(2));
    p.Set(freg::kMeasureControl, Bit(0));

    const uint32_t mode = in.configuration.mode;
    if (mode != 4) {
        p.Set(freg::kSamplingControl, Bit(16));
        // Mode 1 writes 0, mode 3 writes 2, and the rest that get here write 1. Mode 4 skips this
        // register and starts through a different control register below.
        p.Write(freg::kSamplingMode, mode == 1 ? 0 : mode == 3 ? 2 : 1);
    }
    p.Clear(freg::kControl, Bit(3));
    p.Set(mode == 4 ? freg::kSamplingControl2 : freg::kSamplingControl3, Bit(0));
    p.Set(freg::kSamplingEnable, Bit(0));
    // Mode 0 passes through the same steps as the others but ends with no source selected.
    p.Write(freg::kSamplingSources, SamplingSourcePattern(mode, in.samplingSources));
    return p.steps;
}

}  // namespace recorder
