#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"

// The engine of Halcyra devices, which the generic engine hands a device to
// once its boot code names the family. The variant (standard or RISC-V) is
// fixed for the engine's life.
class Prot_Halcyra : public AbstractProt {
public:
    // Keeps its own copy of the session record, which names the session's parts.
    Prot_Halcyra(const FlashSession& session, bool riscv) : session_(session), tasks_(&session_), riscv_(riscv) {}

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

private:
    // A RISC-V device of type 2: CRC checks, and its configuration word written last.
    bool IsType2Device() const;
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 options);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options);
    u32 _RunWritePlan(bool write, bool verify, const HexBuffer& image, const AddressRange& addresses, u32 options);
    u32 _RunCheckSum(u32 first, u32 last, u32* sum);
    u32 RunOne(AbstractTask* task);

    const FlashSession session_;
    TaskManager tasks_;
    const bool riscv_;
};
