#pragma once

#include "api/SessionProt.h"
#include "families/classic/OrvMemoryPlan.h"

// The engine of ORV devices in boot mode: first-generation devices (a device
// code of 0 or 4 bytes) are driven with the generic tasks, devices with
// KilnF flash with the KilnF tasks. Which of the two is settled when the
// engine is set up for a device (created, connected or given a parameter file).
class Prot_ORV : public SessionProt {
public:
    explicit Prot_ORV(const FlashSession& session);

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

    // First generation: the rate error in percent at the serial base clock.
    double _CalcORVGen1BaudrateError(u32 rate, bool fast) const;
    bool _IsSupportedORVGen1Baudrate(u32 rate, bool fast) const;

    u8 GetCpuRatioCode() const { return cpuRatioCode_; }
    u8 GetSciRatioCode() const { return sciRatioCode_; }
    double GetCpuClock() const { return cpuClock_; }
    double GetSciClock() const { return sciClock_; }

private:
    OrvTarget _Target() const;
    // Runs the plan's steps as the tasks of the device's flash family.
    u32 _RunPlan(const OrvPlan& plan, const HexBuffer& image);
    bool _IsFirstGeneration() const { return flash_ == OrvFlash::Generic; }
    u32 _GetRoundedClock() const;
    u32 _RunTasks();

    OrvFlash flash_;
    u32 inputFrequency_ = 0;
    u32 systemClock_ = 0;
    u8 cpuRatioCode_ = 0;
    u8 sciRatioCode_ = 0;
    double cpuClock_ = 0;
    double sciClock_ = 0;
};
