#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"
#include "families/classic/OrvMemoryPlan.h"

// The engine of ORV devices in boot mode: first-generation devices (a device
// code of 0 or 4 bytes) are driven with the generic tasks, devices with
// KilnF flash with the KilnF tasks. Which of the two is settled when the
// engine is set up for a device (created, connected or given a parameter file).
class Prot_ORV : public AbstractProt {
public:
    // Keeps its own copy of the session record, which names the session's parts.
    explicit Prot_ORV(const FlashSession& session);

    u32 Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image) override;
    u32 SetClockInfo(u8 clockKind, u32 input, u32 cpu, u32 sci) override;
    u32 SetupClock() override;
    u32 GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates) override;
    u32 SetupBaudrate(u32 rate) override;
    u32 FinishSetup() override;
    u32 GetDeviceInfo(u32 kind) override;
    u32 BlankCheck(u32 areaType, u32 option, u32* blank) override;
    u32 AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                      u32 flags) override;
    u32 Erase(u32 areaType, u32 flags) override;
    u32 Write(const HexBuffer& image, u32 areaType, u32 flags) override;
    u32 Verify(const HexBuffer& image, u32 areaType, u32 flags) override;
    u32 Read(HexBuffer& image, u32 areaType, u32 flags) override;
    u32 CheckSum(u32 method, u32 areaType, u32 option, u32* sum) override;
    u32 RangeBlankCheck(u32 start, u32 end, u32 option, u32* blank) override;
    u32 RangeEraseArray(const AddressRange& ranges, u32 flags) override;
    u32 RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) override;
    u32 RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) override;
    u32 RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 flags) override;
    u32 RangeCheckSum(u32 method, u32 start, u32 end, u32 option, u32* sum) override;
    u32 WriteDeviceOption(const HexBuffer& image, u32 options, u32 flags) override;
    u32 VerifyDeviceOption(const HexBuffer& image, u32 options, u32 flags) override;
    u32 ReadDeviceOption(HexBuffer& image, u32 options, u32 flags) override;
    u32 Disconnect() override;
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

    const FlashSession session_;
    TaskManager tasks_;
    OrvFlash flash_;
    u32 inputFrequency_ = 0;
    u32 systemClock_ = 0;
    u8 cpuRatioCode_ = 0;
    u8 sciRatioCode_ = 0;
    double cpuClock_ = 0;
    double sciClock_ = 0;
};
