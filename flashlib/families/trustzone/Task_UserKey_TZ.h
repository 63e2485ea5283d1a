#pragma once

#include "api/AbstractTask.h"
#include "api/core/Types.h"
#include "families/trustzone/TzFamily.h"

class HexBuffer;

// Installs, or has the device confirm, every user key of the image in
// ascending key index. The device confirms a key by its index and type only.
template <class F, bool VERIFY>
class TzTask_UserKey : public AbstractTask {
public:
    explicit TzTask_UserKey(const HexBuffer& image) : image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

using Task_WriteUserKey_LYXTZ = TzTask_UserKey<TzFamilyLYXTZ, false>;
using Task_WriteUserKey_LYXTZ_B = TzTask_UserKey<TzFamilyLYXTZ_B, false>;
using Task_WriteUserKey_ORVPZ = TzTask_UserKey<TzFamilyORVPZ, false>;
using Task_VerifyUserKey_LYXTZ = TzTask_UserKey<TzFamilyLYXTZ, true>;
using Task_VerifyUserKey_LYXTZ_B = TzTask_UserKey<TzFamilyLYXTZ_B, true>;
using Task_VerifyUserKey_ORVPZ = TzTask_UserKey<TzFamilyORVPZ, true>;
