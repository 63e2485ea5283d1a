#pragma once

#include "api/DeviceInfo.h"
#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/trustzone/TzAuthentication.h"

// What the three utility classes share, under their names: the
// authenticated transitions and the boundary read.
template <const TzAuthentication::Profile& PROFILE>
class TzUtilityCommon {
public:
    static u32 TransitStateWithAuthentication(const FlashSession& session, u8 target, u8 mode)
    {
        return TzAuthentication::TransitStateWithAuthentication(session, PROFILE, target, mode);
    }
    static bool RequireTransitAuthenticationLevel(const FlashSession& session, u8 target)
    {
        return TzAuthentication::RequireTransitAuthenticationLevel(session, target);
    }
    static u32 TransitAuthenticationLevel(const FlashSession& session, u8 target)
    {
        return TzAuthentication::TransitAuthenticationLevel(session, PROFILE, target);
    }
    // The device's five boundary values into the description.
    static u32 UpdateBoundaryInfo(const FlashSession& session)
    {
        return TzCommands::GetBoundary(PROFILE.protocol, session.driver, session.device->trustZone.boundary.data());
    }
};
