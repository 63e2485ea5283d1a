#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"
#include "families/trustzone/TzFamily.h"
#include "families/trustzone/TzPlan.h"

// The protocol engine of one trust-zone or protect-zone family: every
// operation empties the task manager, queues the tasks it needs and runs them.
template <class F>
class TzProt : public AbstractProt {
public:
    // Keeps its own copy of the session record, which names the session's parts.
    explicit TzProt(const FlashSession& session) : session_(session), tasks_(&session_) {}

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

    // The device as the plan sees it now.
    TzPlan::Device PlanDevice();

private:
    u32 _RunSingle(AbstractTask* task);
    void _Queue(const TzPlan::Step& step, const HexBuffer& image);
    u32 _StoreFirstChecksum(u32 result, u32* sum) const;

    const FlashSession session_;
    TaskManager tasks_;
};

using Prot_LYXTZ = TzProt<TzFamilyLYXTZ>;
using Prot_LYXTZ_B = TzProt<TzFamilyLYXTZ_B>;
using Prot_ORVPZ = TzProt<TzFamilyORVPZ>;
