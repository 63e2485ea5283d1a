/*
 * Supplies connection values to tasks, from the stored data first and then from the query
 * callback.
 */
#include "api/ConnectDataQuery.h"

#include <algorithm>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"

u32 ConnectDataTries(const FlashSession& session)
{
    return session.events->HasQueryCallback() ? CONNECT_DATA_MAX_TRIES : 1;
}

u32 GetConnectValue(const FlashSession& session, u32 kind, u32 attempt, u8* buffer, u32 length)
{
    const std::vector<u8>* stored = session.device->GetConnectData(kind);
    // A length mismatch is never cut or padded: 16 stored bytes for a request of 32 go to the
    // query.
    if (attempt == 0 && stored != nullptr && stored->size() == length) {
        std::copy(stored->begin(), stored->end(), buffer);
        return 0;
    }
    if (session.events->QueryID(kind, length, buffer) != 0) return SetResult(qvlerr::CANCELED);
    return 0;
}
