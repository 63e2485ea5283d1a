#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"
#include "families/classic/ZantReservedWindows.h"

// The engine of classic ZANT devices in boot mode: KilnF flash driven with
// the KilnF tasks, the ICU area and the reserved KPX windows kept out of the
// memory operations, and the configuration of KPX devices written from
// ROM-mode images.
class Prot_ZANT : public AbstractProt {
public:
    // Keeps its own copy of the session record, which names the session's parts.
    explicit Prot_ZANT(const FlashSession& session) : session_(session), tasks_(&session_) {}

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

private:
    ZantDeviceFacts _GetDeviceFacts() const;
    // Leaves the windows of the selected kinds out of `ranges`; true when the list changed.
    bool _RemoveSpecialArea(u32 kinds, AddressRange& ranges) const;
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 opts);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, u32 opts);
    void _QueueMemoryWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                    u32 opts);
    u32 _RangeCheckSum(u32 kind, const Address& range, u32* sum);

    const FlashSession session_;
    TaskManager tasks_;
    u32 inputFrequency_ = 0;
    u32 systemClock_ = 0;
};
