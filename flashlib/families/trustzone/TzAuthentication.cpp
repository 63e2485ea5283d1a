/*
 * Answers a device's challenge so that it grants a new lifecycle state or a higher authentication
 * level. The two Transit functions map the target to a key identifier, return early when nothing
 * has to change, and otherwise call Authenticate, which loops over challenge, response and the
 * device's verdict. The key comes from the session's connection data or the event callback, and an
 * accepted one is stored back when there is a buffer for it. The level path compares against the
 * level cached in DeviceInfo, so that has to be current beforehand.
 */
#include "families/trustzone/TzAuthentication.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "families/trustzone/HmacFamilyConstant.h"
#include "families/trustzone/LifecycleCodes.h"
#include "image/Crypto.h"

namespace {

constexpr u32 MAX_ATTEMPTS = 10;
// Must cover the longest response and key that LengthsFor returns, as both buffers below have this
// size.
constexpr u32 MAX_SECRET = 32;

// Secrets on the stack are wiped whatever way the exchange ends.
struct SecretBuffers {
    u8 challenge[TzCommands::CHALLENGE_SIZE];
    u8 response[MAX_SECRET];
    u8 key[MAX_SECRET];
    SecretBuffers()
    {
        std::memset(challenge, 0xFF, sizeof challenge);
        std::memset(response, 0xFF, sizeof response);
        std::memset(key, 0xFF, sizeof key);
    }
    ~SecretBuffers()
    {
        // The volatile pointer keeps the compiler from dropping these stores as dead, since
        // nothing reads the buffers afterwards.
        volatile u8* p = response;
        for (u32 i = 0; i < MAX_SECRET; ++i) p[i] = 0;
        p = key;
        for (u32 i = 0; i < MAX_SECRET; ++i) p[i] = 0;
    }
};

// Fills `response` with 32 bytes for HMAC-SHA256 or 16 for CMAC-AES128. An exception from the
// crypto code becomes a result code here, so Authenticate has only codes to handle.
u32 ComputeMac(bool hmac, const u8* key, u32 keyLength, const u8* challenge, u8* response)
{
    try {
        std::unique_ptr<AbstractMAC> mac = hmac ? CreateMAC_HMACSHA256() : CreateMAC_CMACAES128();
        mac->Begin(key, keyLength);
        mac->Calc(challenge, TzCommands::CHALLENGE_SIZE);
        // The HMAC runs over the challenge followed by the family constant, and the order changes
        // the result; the CMAC covers the challenge alone.
        if (hmac) {
            const std::vector<u8> constant = HmacFamilyConstant();
            if (constant.size() != HMAC_FAMILY_CONSTANT_SIZE) return SetResult(qvlerr::NOT_SUPPORTED);
            mac->Calc(constant.data(), constant.size());
        }
        mac->End();
        mac->GetHash(response);
        return 0;
    } catch (const std::exception&) {
        return SetResult(qvlerr::NOT_SUPPORTED);
    }
}

// The returned state means something only when `*result` is 0, so callers check that first.
u8 CurrentState(const TzProtocol& p, AbstractDriver* link, u32* result)
{
    u8 state = 0;
    *result = TzCommands::GetDLMState(p, link, &state, false);
    return state;
}

}  // namespace

namespace TzAuthentication {

const Profile PROFILE_LYXTZ{TZ_LYXTZ, true, true};
const Profile PROFILE_LYXTZ_B{TZ_LYXTZ_B, false, true};
const Profile PROFILE_ORVPZ{TZ_ORVPZ, false, false};

// A 0 makes TransitStateWithAuthentication refuse the target. DLM_SSD, for example, gives 52 with
// PROFILE_LYXTZ but 0 with PROFILE_ORVPZ.
u32 StateKeyId(const Profile& profile, u8 targetState)
{
    switch (targetState) {
    case DLM_BLANK: return DeviceInfo::CONNECT_KIND_STATE0_KEY;
    case DLM_SSD: return profile.nonSecureStates ? 52 : 0;
    case DLM_NSECSD: return profile.nonSecureStates ? 53 : 0;
    case DLM_RMA_REQ: return 57;
    case DLM_RMA_ACK: return DeviceInfo::CONNECT_KIND_STATE8_KEY;
    default: return 0;
    }
}

u32 LevelKeyId(u8 targetLevel)
{
    switch (targetLevel) {
    case LEVEL_2: return 62;
    case LEVEL_1: return 63;
    default: return 0;
    }
}

Lengths LengthsFor(bool hmac, u8 mode)
{
    if (!hmac) return {16, 16};
    // An HMAC response is 32 bytes even though its key has 16. In the other modes the key itself
    // is the response, so both lengths are 32.
    return {32, mode == TzCommandSet<TZ_LYXTZ>::AUTHENTICATION_MAC ? 16u : 32u};
}

u32 Authenticate(const FlashSession& session, const Profile& profile, u8 current, u8 target, u32 keyId, u8 mode,
                 bool isState)
{
    AbstractDriver* link = session.driver;
    DeviceInfo& device = *session.device;
    EventControl& events = *session.events;
    const bool hmac = profile.hmacCapable && device.trustZone.hmacAuthentication;
    const Lengths lengths = LengthsFor(hmac, mode);
    // In this mode the caller works out the response from the challenge, and no key passes through
    // this function.
    const bool callerResponse = session.settings->config[CONFIG_CHALLENGE_RESPONSE] != 0;
    std::vector<u8>* keyBuffer = device.GetConnectData(keyId);
    SecretBuffers b;

    for (u32 attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        u32 result =
            TzCommands::Auth_Challenge(profile.protocol, link, current, target, mode, b.challenge, isState);
        if (result != 0) return result;
        if (!callerResponse) {
            // The stored key is tried once and only if its length fits. After a rejection, or with
            // a key of another length, the callback is asked instead.
            if (attempt == 0 && keyBuffer != nullptr && keyBuffer->size() == lengths.key) {
                std::copy(keyBuffer->begin(), keyBuffer->end(), b.key);
            } else if (events.QueryID(keyId, lengths.key, b.key) != 0) {
                return SetResult(qvlerr::CANCELED);
            }
            if (mode == TzCommandSet<TZ_LYXTZ>::AUTHENTICATION_MAC) {
                result = ComputeMac(hmac, b.key, lengths.key, b.challenge, b.response);
                if (result != 0) return result;
            } else {
                // Outside MAC mode response and key have equal lengths, 16 or 32, so the whole key
                // is sent.
                std::memcpy(b.response, b.key, lengths.response);
            }
        } else if (events.QueryChallengeAndResponse(keyId, TzCommands::CHALLENGE_SIZE, b.challenge, lengths.response,
                                                    b.response) != 0) {
            return SetResult(qvlerr::CANCELED);
        }
        result = TzCommands::Auth_Response(profile.protocol, link, b.response, lengths.response);
        if (result == 0) {
            // Only a key the device has accepted is kept, so a later exchange with this identifier
            // can use it without a query.
            if (!callerResponse && keyBuffer != nullptr) keyBuffer->assign(b.key, b.key + lengths.key);
            return SetResult(0);
        }
        // Only a rejected response leads to another attempt, which starts with a new challenge;
        // any other failure ends the exchange.
        if (result != qvlerr::DEVICE_AUTHENTICATION) return result;
        events.Warning(EVENT_WARNING_ID_REJECTED);
        // Without a query callback the same key would be sent again, and
        // repeated wrong answers can lock a device.
        if (!events.HasQueryCallback()) break;
    }
    return SetResult(qvlerr::DEVICE_AUTHENTICATION);
}

u32 TransitStateWithAuthentication(const FlashSession& session, const Profile& profile, u8 target, u8 mode)
{
    const u32 keyId = StateKeyId(profile, target);
    if (keyId == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    u32 result = 0;
    const u8 current = CurrentState(profile.protocol, session.driver, &result);
    if (result != 0) return result;
    if (current == target) return SetResult(0);
    return Authenticate(session, profile, current, target, keyId, mode, true);
}

// True only for a step upwards, where LEVEL_0 is lowest and LEVEL_2 highest. The current level is
// the cached one; the device is not asked.
bool RequireTransitAuthenticationLevel(const FlashSession& session, u8 target)
{
    const u8 current = session.device->authenticationLevel;
    return (current == LEVEL_0 && (target == LEVEL_2 || target == LEVEL_1)) ||
           (current == LEVEL_1 && target == LEVEL_2);
}

u32 TransitAuthenticationLevel(const FlashSession& session, const Profile& profile, u8 target)
{
    const u32 keyId = LevelKeyId(target);
    if (keyId == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    // An equal or lower target counts as success without any exchange, and the cached level stays
    // as it is.
    if (!RequireTransitAuthenticationLevel(session, target)) return SetResult(0);
    const u32 result = Authenticate(session, profile, session.device->authenticationLevel, target, keyId,
                                    TzCommandSet<TZ_LYXTZ>::AUTHENTICATION_MAC, false);
    if (result == 0) session.device->authenticationLevel = target;
    return result;
}

}  // namespace TzAuthentication
