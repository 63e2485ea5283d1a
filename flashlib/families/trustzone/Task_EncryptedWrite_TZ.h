#pragma once

#include "api/AbstractTask.h"
#include "api/core/Types.h"
#include "families/trustzone/TzFamily.h"

class HexBuffer;

// Sends the image's secure-factory block, which the device's boot firmware
// decrypts and programs itself: the encrypted write header, then the
// records of the stream one by one. The image must outlive the task.
template <class F>
class TzTask_EncryptedWrite : public AbstractTask {
public:
    static constexpr u32 VERSION_1 = 0x10000;
    static constexpr u32 VERSION_2 = 0x20000;

    explicit TzTask_EncryptedWrite(const HexBuffer& image) : image_(&image) {}
    u32 Run(const FlashSession& session) override;

    // Whether the family's device of that protocol code takes the format version.
    static bool Accepts(u32 protocolCode, u32 version);

private:
    u32 _Send(const FlashSession& session);

    const HexBuffer* image_;
};

using Task_EncryptedWrite_LYXTZ = TzTask_EncryptedWrite<TzFamilyLYXTZ>;
using Task_EncryptedWrite_LYXTZ_B = TzTask_EncryptedWrite<TzFamilyLYXTZ_B>;
using Task_EncryptedWrite_ORVPZ = TzTask_EncryptedWrite<TzFamilyORVPZ>;
