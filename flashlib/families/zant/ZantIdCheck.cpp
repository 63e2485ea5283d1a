/*
 * Offers ID codes to the device until one is accepted, the tries run out or another error occurs,
 * and stores the accepted code in the session's connection data.
 */
#include "families/zant/ZantIdCheck.h"

#include <algorithm>

#include "api/ConnectDataQuery.h"
#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ResultCodes.h"
#include "families/zant/BootZant.h"

u32 ZantCheckId(const FlashSession& session, u32 kind, u8 idKind)
{
    const u32 tries = ConnectDataTries(session);
    u32 result = 0;
    for (u32 attempt = 0; attempt < tries; ++attempt) {
        u8 id[BootZant::ID_LENGTH];
        // Refilled on each attempt, so no byte of a refused code carries over.
        std::fill(std::begin(id), std::end(id), 0xFF);
        result = GetConnectValue(session, kind, attempt, id, sizeof(id));
        if (result != 0) return result;
        result = BootZant::CheckIDAuth(session.driver, idKind, id);
        if (result == 0) {
            session.device->GetConnectData(kind)->assign(std::begin(id), std::end(id));
            return 0;
        }
        // Only a refused code leads to another try; other errors return at once.
        if (result != qvlerr::DEVICE_AUTHENTICATION) return result;
        session.events->Warning(EVENT_WARNING_ID_REJECTED);
    }
    return result;
}
