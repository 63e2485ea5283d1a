#pragma once

#include <memory>

#include "api/AbstractProt.h"
#include "api/TaskManager.h"
#include "families/mrl/MRLDevice.h"

class HexBuffer;

// The engine of the MRL radio SoCs: reached over SWD, a serial port or a
// serial bridge, and programmed through the boot loader the connection starts.
class Prot_MRL : public AbstractProt {
public:
    explicit Prot_MRL(const FlashSession& session);
    ~Prot_MRL() override;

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

    const MRLDeviceState& State() const { return state_; }

private:
    // Queues the erase, write and verify of a main-memory list.
    u32 _QueueMain(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, const AddressRange& list,
                   bool buildImage, u32 options);
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range, u32 options);
    bool _BuildsFlashImage(u32 options) const;
    u32 _RunTasks();

    const FlashSession session_;
    MRLDeviceState state_;
    MRLSession mrl_;
    TaskManager tasks_;
    // The image with headers that the queued tasks write, kept while they run.
    std::unique_ptr<HexBuffer> flashImage_;
};
