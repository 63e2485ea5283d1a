#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"
#include "families/zant/ZantFamily.h"

// The one engine of the Drov and ZANT Gen2 families; the family table says
// where the two differ.
class Prot_ZantGen2Drov : public AbstractProt {
public:
    Prot_ZantGen2Drov(const FlashSession& session, const ZantFamily& family)
        : session_(session), family_(family), tasks_(&session_)
    {
    }

    u32 Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image) override;
    u32 SetClockInfo(u8 clockKind, u32 input, u32 cpu, u32 peripheral) override;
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

    u32 GetInputFrequency() const { return inputFrequency_; }
    u32 GetCpuFrequency() const { return cpuFrequency_; }

private:
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options);
    u32 _QueueWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& addresses,
                             u32 options);
    u32 _RunSingle(AbstractTask* task);

    const FlashSession session_;
    const ZantFamily& family_;
    TaskManager tasks_;
    u32 inputFrequency_ = 0;
    u32 cpuFrequency_ = 0;
};

class Prot_DrovU : public Prot_ZantGen2Drov {
public:
    explicit Prot_DrovU(const FlashSession& session) : Prot_ZantGen2Drov(session, ZANT_DROV) {}
};

class Prot_ZANTGen2 : public Prot_ZantGen2Drov {
public:
    explicit Prot_ZANTGen2(const FlashSession& session) : Prot_ZantGen2Drov(session, ZANT_GEN2) {}
};
