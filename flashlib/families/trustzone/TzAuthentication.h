#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/trustzone/TrustZoneCommandSet.h"

// Challenge and response with a trust-zone or protect-zone device, shared by
// the three utility classes; `Profile` names what sets a layer apart.
namespace TzAuthentication {

struct Profile {
    const TzProtocol& protocol;
    bool hmacCapable;      // the device description's HMAC flag selects HMAC-SHA256 responses
    bool nonSecureStates;  // SSD and NSECSD transitions are authenticated
};
extern const Profile PROFILE_LYXTZ;
extern const Profile PROFILE_LYXTZ_B;
extern const Profile PROFILE_ORVPZ;

// The key identifier (also the connection-data kind) of a target; 0 for none.
u32 StateKeyId(const Profile& profile, u8 targetState);
u32 LevelKeyId(u8 targetLevel);

// Lengths of the response and of the key it is made from.
struct Lengths {
    u32 response;
    u32 key;
};
Lengths LengthsFor(bool hmac, u8 mode);

u32 Authenticate(const FlashSession& session, const Profile& profile, u8 current, u8 target, u32 keyId, u8 mode,
                 bool isState);
u32 TransitStateWithAuthentication(const FlashSession& session, const Profile& profile, u8 target, u8 mode);
bool RequireTransitAuthenticationLevel(const FlashSession& session, u8 target);
u32 TransitAuthenticationLevel(const FlashSession& session, const Profile& profile, u8 target);

}  // namespace TzAuthentication
