/*
 * Sends the image's user keys to the device, or asks the device to confirm them, from one Run
 * template chosen by a compile-time flag. Run walks the image's keys and announces each; writing
 * goes through WriteKey, which fits the key data to the family's command, while verifying passes
 * just index and type. The first failure ends the walk.
 */
#include "families/trustzone/Task_UserKey_TZ.h"

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/trustzone/TzDevice.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 KEY_HEADER_40 = 4;  // protocol code 40 takes the key without its first four bytes

// A key too short for the header its family strips or counts is refused
// before anything is sent.
u32 TooShort() { return SetResult(qvlerr::OPTION_FORMAT, "Invalid key data size"); }

// The ORVPZ command takes the whole key plus two lengths, with and without the wrapping extra. The
// other families take one length, and on code 40 a 36-byte key goes out as 32 bytes starting at
// byte 4. The length tests come first because the unsigned subtractions would wrap.
template <class F>
u32 WriteKey(const FlashSession& session, u32 index, const HexBuffer::UserKeyInfo& key)
{
    const u32 length = static_cast<u32>(key.key.size());
    if constexpr (std::is_same_v<F, TzFamilyORVPZ>) {
        if (length < BootORVPZ::WRAPPED_KEY_EXTRA) return TooShort();
        return BootORVPZ::Write_UserKey(session.driver, index, key.type,
                                        static_cast<u16>(length - BootORVPZ::WRAPPED_KEY_EXTRA), length,
                                        key.key.data());
    } else {
        u32 skip = 0;
        if (std::is_same_v<F, TzFamilyLYXTZ> && session.device->protocolCode == TZ_CODE_40) {
            if (length < KEY_HEADER_40) return TooShort();
            skip = KEY_HEADER_40;
        }
        return F::Boot::Write_UserKey(session.driver, index, key.type, length - skip, key.key.data() + skip);
    }
}

}  // namespace

template <class F, bool VERIFY>
u32 TzTask_UserKey<F, VERIFY>::Run(const FlashSession& session)
{
    session.events->Begin(VERIFY ? EVENT_OP_VERIFY : EVENT_OP_WRITE, 0, false);
    u32 result = SetResult(0);
    // An image without keys leaves the result at 0 and the task succeeds.
    for (const auto& [index, key] : image_->GetUserKeys()) {
        session.events->AreaNotice(AREA_SELECT_USER_KEYS, index, index);
        result = VERIFY ? F::Boot::Verify_UserKey(session.driver, index, key.type) : WriteKey<F>(session, index, key);
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}

template class TzTask_UserKey<TzFamilyLYXTZ, false>;
template class TzTask_UserKey<TzFamilyLYXTZ_B, false>;
template class TzTask_UserKey<TzFamilyORVPZ, false>;
template class TzTask_UserKey<TzFamilyLYXTZ, true>;
template class TzTask_UserKey<TzFamilyLYXTZ_B, true>;
template class TzTask_UserKey<TzFamilyORVPZ, true>;
