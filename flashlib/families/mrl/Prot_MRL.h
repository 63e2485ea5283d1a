#pragma once

#include <memory>

#include "api/SessionProt.h"
#include "families/mrl/MRLDevice.h"

class HexBuffer;

// The engine of the MRL radio SoCs: reached over SWD, a serial port or a
// serial bridge, and programmed through the boot loader the connection starts.
class Prot_MRL : public WritePlanProt {
public:
    explicit Prot_MRL(const FlashSession& session);
    ~Prot_MRL() override;

#include "api/ProtOperations.inc"

    const MRLDeviceState& State() const { return state_; }

private:
    // Queues the erase, write and verify of a main-memory list.
    u32 _QueueMain(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, const AddressRange& list,
                   bool buildImage, u32 options);
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options) override;
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options) override;
    bool _BuildsFlashImage(u32 options) const;
    u32 _RunTasks();

    MRLDeviceState state_;
    MRLSession mrl_;
    // The image with headers that the queued tasks write, kept while they run.
    std::unique_ptr<HexBuffer> flashImage_;
};
