#pragma once

#include <memory>

#include "api/AbstractProt.h"
#include "api/TaskManager.h"

// The engine of sessions that do not know which PYK protocol the device
// speaks: the device's answer to the mode byte picks the framed or the
// low-power engine, to which every operation then goes.
class Prot_PYKCommon : public AbstractProt {
public:
    explicit Prot_PYKCommon(const FlashSession& session) : session_(session), tasks_(&session_) {}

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

    // The inner engine for a device protocol code: 2 the low-power engine, any other the framed one.
    static std::unique_ptr<AbstractProt> _CreateProtFromProtocol(u32 code, const FlashSession& session);

    // For inspection: the engine in place, null before the first connect.
    const AbstractProt* GetInnerEngine() const { return inner_.get(); }
    u8 GetModeAnswer() const { return answer_; }

private:
    template <class Call>
    u32 Forward(Call call);

    const FlashSession session_;
    TaskManager tasks_;
    std::unique_ptr<AbstractProt> inner_;
    bool innerLowPower_ = false;
    bool describedByParameters_ = false;  // the inner engine came from a loaded parameter file
    u8 answer_ = 0xFF;
};
