/*
 * Decodes the flash-technology record into single properties and holds the connection steps that
 * KilnF set-ups share. A property query checks the record length first and sends KIND_KILNF2
 * records to a smaller table of fixed answers. On connection the device is told the new rate
 * before the link changes, an inquiry tries that rate, and the device then says whether it wants
 * an ID. The authentication flag and the accepted ID stay in the session's DeviceInfo, where the
 * rebuilding of the configuration area reads them.
 */
#include "families/kilnf/UtilityKilnF.h"

#include <cstring>

#include "api/KilnFTypeCode.h"
#include "api/core/ApiConstants.h"
#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/kilnf/BootKilnF.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

u32 UtilityKilnF::GetKilnFInfo(const std::vector<u8>& record, u32 type)
{
    // This test has to precede the fixed indexes below, which reach r[6].
    if (record.size() != BootKilnF::TYPE_CODE_LENGTH) return 0;
    const u8* r = record.data();
    if (KilnFTypeCode::IsKind(record, KilnFTypeCode::KIND_KILNF2)) return GetKilnFInfo_Phase2(record, type);
    const bool kpx = KilnFTypeCode::IsKpx(record);
    const bool orv = (r[0] >> 4) == 2;
    const u32 icu = r[6] & 0x07;
    switch (type) {
    case INFO_ORV: return orv ? 1 : 0;
    case INFO_KPX: return kpx ? 1 : 0;
    case INFO_PROTOCOL: return kpx ? 12 : KilnFTypeCode::HasReadEx(record) ? 11 : 10;
    case INFO_CODE_LOCKBIT: return r[2] & 0x01;
    case INFO_USERBOOT_LOCKBIT: return (r[2] >> 1) & 0x01;
    case INFO_OTP: return (r[3] >> 6) & 0x01;
    case INFO_OFS: return r[3] & 0x01;
    case INFO_READ_EX: return KilnFTypeCode::HasReadEx(record) ? 1 : 0;
    case INFO_ICU_MODE: return icu == 1 || icu == 4 ? 1 : 0;
    case INFO_TRUSTED_MEMORY: return (r[6] >> 6) & 0x01;
    case INFO_AREA_ERASE: return (r[1] >> 1) & 0x01;
    case INFO_ICU_S: return (r[6] >> 3) & 0x01;
    case INFO_OCD_SETTING: return (r[1] >> 2) & 0x01;
    // Both units are stored as exponents in r[5]: 0x37 gives a code unit of 1 << 7 = 128 and a
    // data unit of 1 << 3 = 8.
    case INFO_CODE_WRITE_UNIT: return 1u << (r[5] & 0x0F);
    case INFO_DATA_WRITE_UNIT: return 1u << ((r[5] >> 4) & 0x07);
    case INFO_ID_LENGTH: return kpx ? 32 : 16;
    case INFO_OPTION_LENGTH: return orv ? 16 : 32;
    case INFO_EXTENDED_OPTION_LENGTH:
        // The order decides overlaps: KPX wins over the r[6] bits, and bit 3 wins over the low
        // three bits, so 0x0A gives 8 although icu is 2.
        if (kpx) return 32;
        if ((r[6] & 0x08) != 0) return 8;
        return icu == 2 ? 20 : 0;
    case INFO_ICU_AREA_SIZE: return icu == 1 ? 1024 : icu == 4 ? 2048 : 0;
    case INFO_FIRST_PASSWORD_LENGTH:
    case INFO_SECOND_PASSWORD_LENGTH: return kpx ? 32 : 0;
    default: return 0;
    }
}

u32 UtilityKilnF::GetKilnFInfo_Phase2(const std::vector<u8>& record, u32 type)
{
    // The length is tested again because this method can also be called directly; the record's
    // content does not affect the answers.
    if (record.size() != BootKilnF::TYPE_CODE_LENGTH) return 0;
    switch (type) {
    case INFO_ORV: return 1;
    case INFO_PROTOCOL: return 14;
    case INFO_AREA_ERASE: return 1;
    case INFO_ID_LENGTH: return 16;
    default: return 0;
    }
}

u32 UtilityKilnF::ByteToDword(const u8* bytes)
{
    // Each shifted byte is widened to u32 first, since a promoted int would overflow when a byte
    // of 0x80 or more moves up by 24.
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

u16 UtilityKilnF::ByteToWord(const u8* bytes)
{
    return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

void UtilityKilnF::SwapEndian(u8* buffer, u32 length)
{
    // The bytes 01 02 03 04 become 04 03 02 01; the bound keeps the swap inside the buffer.
    for (u32 i = 0; i + 4 <= length; i += 4) {
        u8 t = buffer[i];
        buffer[i] = buffer[i + 3];
        buffer[i + 3] = t;
        t = buffer[i + 1];
        buffer[i + 1] = buffer[i + 2];
        buffer[i + 2] = t;
    }
}

namespace {

constexpr u32 ID_AUTH_TIMEOUT_MS = 90000;
constexpr u32 BAUDRATE_WAIT_MS = 100;

// Offers the device one ID per attempt until it accepts one, the attempts run out or another error
// occurs.
u32 AuthenticateID(const FlashSession& session, u32 idLength, bool longForm)
{
    DeviceInfo& device = *session.device;
    const u32 tries = ConnectDataTries(session);
    u32 result = 0;
    for (u32 attempt = 0; attempt < tries; ++attempt) {
        u8 id[BootKilnF::AUTH_ID_LONG];
        // The buffer has the long form's size, so bytes past a shorter idLength go to CheckIDAuth
        // as 0xFF.
        std::memset(id, 0xFF, sizeof(id));
        result = GetConnectValue(session, DeviceInfo::CONNECT_KIND_ID_CODE, attempt, id, idLength);
        if (result != 0) return result;
        result = BootKilnF::CheckIDAuth(session.driver, id, longForm);
        if (result == 0) {
            // Only the accepted ID is kept, cut to idLength so that its stored size tells the two
            // lengths apart.
            device.GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE)->assign(id, id + idLength);
            device.knownIdCode.assign(id, id + idLength);
            return 0;
        }
        // A rejected ID is the one failure worth another attempt; any other error ends the loop.
        if (result != qvlerr::DEVICE_AUTHENTICATION) return result;
        // The caller is asked again only when another try follows.
        if (attempt + 1 < tries) session.events->Warning(EVENT_WARNING_ID_REJECTED);
    }
    return result;
}

}  // namespace

u32 UtilityKilnF::SwitchBaudrateAndAuthenticate(const FlashSession& session, u32 baudrate, bool tellDevice,
                                                u32 idLength, bool longForm)
{
    AbstractDriver* link = session.driver;
    if (tellDevice) {
        const u32 result = BootKilnF::SetBaudrate(link, baudrate);
        if (result != 0) return result;
        // The command above still travels at the old rate, so the link may change only after it,
        // with this pause between.
        Wait_ms(BAUDRATE_WAIT_MS);
    }
    u32 result = link->SetBaudrate(baudrate);
    if (result != 0) return result;
    // This is the first exchange at the new rate, so a rate the two sides do not share shows up
    // here.
    result = BootKilnF::Inquiry(link);
    if (result != 0) return result;
    u8 idAuth = 0;
    result = BootKilnF::GetIDAuth(link, &idAuth);
    if (result != 0) return result;

    // The raised time-out lasts until the function returns and so covers every ID attempt.
    TemporaryTimeout raised(link, ID_AUTH_TIMEOUT_MS);
    DeviceInfo& device = *session.device;
    // Cleared first, so a true value from an earlier connection does not outlive a device that
    // asks for no ID.
    device.idAuthenticationRequired = false;
    if (idAuth != BootKilnF::ID_AUTH_REQUIRED) return 0;
    device.idAuthenticationRequired = true;
    return AuthenticateID(session, idLength, longForm);
}

u32 UtilityKilnF::StoreOrCompareAreas(const FlashSession& session, const MemoryInfo& areas)
{
    DeviceInfo& device = *session.device;
    if (!device.IsLoadCompleted()) {
        device.memory = areas;
        return 0;
    }
    // An internal area, which an engine adds for itself once set up, is none the device reports.
    if (device.memory.GetVisibleAreaCount() != areas.GetAreas().size()) return SetResult(qvlerr::DEVICE_MISMATCH);
    // The loop walks only the reported areas; the count test above catches extra ones in the
    // description.
    for (const tag_QVL_MemoryAreaInfo& area : areas.GetAreas()) {
        if (!device.memory.CompareArea(area)) return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    return 0;
}
