#pragma once

#include "api/SessionProt.h"

// The engine of ORV devices in boot mode: first-generation devices (a device
// code of 0 or 4 bytes) are driven with the generic tasks, devices with
// KilnF flash with the KilnF tasks.
class Prot_ORV : public SessionProt {
public:
    explicit Prot_ORV(const FlashSession& session) : SessionProt(session) {}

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
    bool _RemoveSpecialArea(u32 kinds, AddressRange& ranges) const;
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 opts);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, u32 opts);
    void _QueueDataWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                  const AddressRange& config, u32 opts);
    void _QueueGenericWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                     u32 opts);
    // A device code of 0 or 4 bytes: a first-generation device, driven with the generic tasks.
    bool _IsFirstGeneration() const;
    u32 _GetRoundedClock() const;
    u32 _RunTasks();

    u32 inputFrequency_ = 0;
    u32 systemClock_ = 0;
    u8 cpuRatioCode_ = 0;
    u8 sciRatioCode_ = 0;
    double cpuClock_ = 0;
    double sciClock_ = 0;
};
