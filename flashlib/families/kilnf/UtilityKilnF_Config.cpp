/*
 * Assembles the configuration area in a local buffer from separate device queries, then copies out
 * the requested window. The buffer starts as 0xFF and numeric fields are stored low byte first, so
 * a big-endian device needs one swap of the whole area before an image's ID is laid over it. The
 * queries depend on the device's properties and on the authentication state kept from connection.
 * A failed query returns at once and leaves the caller's buffer untouched.
 */
#include <algorithm>
#include <cstring>

#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFConfigArea.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/UtilityKilnF.h"
#include "image/HexBuffer.h"

namespace {

void PutLittleEndian(u8* out, u32 value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(value >> (8 * i));
}

}  // namespace

u32 UtilityKilnF::ReadOptionMemory_ORVM6(const FlashSession& session, u32 start, u32 end, u8* buffer,
                                         const HexBuffer* image)
{
    using namespace KilnFConfigArea;
    SetResult(0);
    const DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    u8 area[SIZE];
    std::memset(area, 0xFF, SIZE);

    u8 endian = 0;
    u32 result = BootKilnF::GetEndian(link, &endian);
    if (result != 0) return result;
    if (endian != 0x00 && endian != 0xFF) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    // An answer of 0x00 stores the bytes F8 FF FF FF, and 0xFF leaves the field all ones.
    PutLittleEndian(area + ENDIAN, endian == 0x00 ? 0xFFFFFFF8 : 0xFFFFFFFF);

    if (IsKilnFInfo(device, INFO_OFS)) {
        result = BootKilnF::GetOFS(link, area + OFS);
        if (result != 0) return result;
    }

    u8 options[BootKilnF::OPTION_BYTE_LENGTH];
    result = BootKilnF::GetOptionByte(link, options, false);
    if (result != 0) return result;
    // The minimum keeps the copy inside its field; option bytes not copied stay 0xFF.
    const u32 optionLength = std::min<u32>(GetKilnFInfo(device.deviceCode, INFO_OPTION_LENGTH), OPTION_BYTES_SIZE);
    std::memcpy(area + OPTION_BYTES, options, optionLength);

    if (IsKilnFInfo(device, INFO_TRUSTED_MEMORY)) {
        BootKilnF::TMData tm = {};
        result = BootKilnF::GetTMemory(link, &tm);
        if (result != 0) return result;
        PutLittleEndian(area + TM_ENABLE, tm.enable == 0 ? 0xF8FFFFFF : 0xFFFFFFFF);
        std::memcpy(area + TM_SETTING, tm.setting, 4);
    }

    // This value stands when the device required an ID, in which case GetProtection is not asked.
    u32 security = 0x1EFFFFFF;
    if (!device.idAuthenticationRequired) {
        u8 protection = 0;
        result = BootKilnF::GetProtection(link, &protection);
        if (result != 0) return result;
        // Only the top three protection bits survive and the lower five are set: 0xA5 becomes
        // 0xBF, giving 0xBFFFFFFF.
        security = 0x00FFFFFF | u32{static_cast<u8>((protection & 0xE0) | 0x1F)} << 24;
    }
    if (device.serialProgrammingDisabled) security &= ~SECURITY_SERIAL_ENABLED;
    if (IsKilnFInfo(device, INFO_OCD_SETTING)) {
        bool enabled = false;
        result = BootKilnF::GetOCDE(link, &enabled);
        if (result != 0) return result;
        // The bit is written in both directions, because the starting value may already hold
        // either state.
        security = enabled ? security & ~SECURITY_OCD_DISABLED : security | SECURITY_OCD_DISABLED;
    }
    PutLittleEndian(area + SECURITY, security);

    const bool idFromImage = image != nullptr;
    if (!idFromImage) {
        // Only an ID of exactly the field's size is reused; otherwise the device is asked.
        if (device.knownIdCode.size() == ID_CODE_SIZE) {
            std::memcpy(area + ID_CODE, device.knownIdCode.data(), ID_CODE_SIZE);
        } else {
            result = BootKilnF::GetIDCode(link, area + ID_CODE, false);
            if (result != 0) return result;
        }
    }
    // The swap must follow every field taken from the device, or a later one would keep the wrong
    // byte order.
    if (device.bigEndian) UtilityKilnF::SwapEndian(area, SIZE);
    // The image's ID code is already in the image's byte order.
    if (idFromImage) image->GetData(START + ID_CODE, ID_CODE_SIZE, area + ID_CODE, 0);

    // The 64-bit counter lets the loop end when end is 0xFFFFFFFF. Addresses outside the area read
    // as 0xFF.
    for (u64 a = start; a <= end; ++a) {
        buffer[a - start] = a >= START && a <= END ? area[a - START] : 0xFF;
    }
    return SetResult(0);
}
