#pragma once

#include <memory>

#include "api/AbstractProt.h"
#include "api/ProtFactory.h"

class TaskManager;

// The engine of the common boot-mode entry: it connects with the generic boot
// protocol, learns from the device which family answers, and forwards every
// operation to that family's engine.
class Prot_Generic : public AbstractProt {
public:
    Prot_Generic(const FlashSession* session, std::unique_ptr<TaskManager> tasks);
    ~Prot_Generic() override;

    u32 Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image) override;
    u32 SetClockInfo(u8 clockKind, u32 value1, u32 value2, u32 value3) override;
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

    AbstractProt* GetFamilyEngine() const { return family_.get(); }
    u8 GetReportedBootCode() const { return bootCode_; }

private:
    // A new family engine for a device protocol code of a parameter file.
    AbstractProt* _CreateProtFromProtocol(u32 deviceProtocol, const FlashSession& session) const;
    void ReplaceFamily(AbstractProt* engine, ProtEngine kind);
    template <class Call>
    u32 Forward(Call&& call);

    const FlashSession* session_;
    std::unique_ptr<TaskManager> tasks_;
    std::unique_ptr<AbstractProt> family_;
    u8 bootCode_ = 0;
    ProtEngine familyKind_ = ProtEngine::None;
};
