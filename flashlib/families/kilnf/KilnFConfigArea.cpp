/*
 * Takes a 64-byte configuration image apart and sends its settings one at a time through their own
 * boot commands, posting an address to the event control along the way. The work is done on a
 * local copy, so the caller's image stays as it was. The first error ends the sequence, and
 * settings already sent are not taken back. The device description is updated once a
 * serial-programming ID is set or serial programming is disabled.
 */
#include "families/kilnf/KilnFConfigArea.h"

#include <cstring>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/UtilityKilnF.h"

namespace KilnFConfigArea {

namespace {

u32 LittleEndianWord(const u8* bytes)
{
    return u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
}

}  // namespace

u32 Write(const FlashSession& session, const u8* image)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    EventControl& events = *session.events;
    u8 area[SIZE];
    std::memcpy(area, image, SIZE);
    // The offsets below and LittleEndianWord expect little-endian order, so the copy is swapped
    // for a big-endian device.
    if (device.bigEndian) UtilityKilnF::SwapEndian(area, SIZE);

    u32 result = 0;
    if (IsKilnFInfo(device, UtilityKilnF::INFO_OFS)) {
        events.SetProcAddress(START + OFS);
        result = BootKilnF::SetOFS(link, area + OFS);
        if (result != 0) return result;
    }

    // The area holds 16 option bytes but the command takes 32; the upper half goes out as 0xFF.
    u8 options[BootKilnF::OPTION_BYTE_LENGTH];
    std::memset(options, 0xFF, sizeof(options));
    std::memcpy(options, area + OPTION_BYTES, OPTION_BYTES_SIZE);
    events.SetProcAddress(START + OPTION_BYTES);
    result = BootKilnF::SetOptionByte(link, options, false);
    if (result != 0) return result;

    events.SetProcAddress(START + ENDIAN);
    // The three bits must agree: 0 and 7 are valid, while 5 is refused, after the earlier settings
    // have been sent.
    const u8 endianBits = area[ENDIAN] & 0x07;
    if (endianBits != 0 && endianBits != 0x07) return SetResult(qvlerr::OPTION_FORMAT);
    result = BootKilnF::SetEndian(link, endianBits == 0 ? 0x00 : 0xFF);
    if (result != 0) return result;

    if (IsKilnFInfo(device, UtilityKilnF::INFO_TRUSTED_MEMORY) && (area[TM_ENABLE_BYTE] & 0x07) == 0) {
        events.SetProcAddress(START + TM_ENABLE);
        result = BootKilnF::SetTMemory(link, area + TM_SETTING);
        if (result != 0) return result;
    }

    const u32 security = LittleEndianWord(area + SECURITY);
    if (IsKilnFInfo(device, UtilityKilnF::INFO_OCD_SETTING) && (security & SECURITY_OCD_DISABLED) == 0) {
        events.SetProcAddress(START + 1);
        result = BootKilnF::SetOCDE(link);
        if (result != 0) return result;
    }

    const u8 protectionBits = static_cast<u8>(security >> SECURITY_PROTECTION_SHIFT);
    // A clear bit selects the serial-programming ID; otherwise the ID code and the protection bits
    // are sent.
    if ((security & SECURITY_ID_PROTECTION) == 0) {
        events.SetProcAddress(START + SECURITY);
        // Protection bits have no meaning with a serial-programming ID.
        if (protectionBits != 0) return SetResult(qvlerr::OPTION_FORMAT);
        events.SetProcAddress(START + ID_CODE);
        result = BootKilnF::SetSerialProgrammingID(link, area + ID_CODE, false);
        if (result != 0) return result;
        device.idAuthenticationRequired = true;
    } else {
        events.SetProcAddress(START + ID_CODE);
        result = BootKilnF::SetIDCode(link, area + ID_CODE, false);
        if (result != 0) return result;
        events.SetProcAddress(START + SECURITY);
        // The three protection bits move to the top and the rest are ones: 5 gives 0xA0 | 0x1F =
        // 0xBF.
        result = BootKilnF::SetProtection(link, static_cast<u8>(protectionBits << 5 | 0x1F));
        if (result != 0) return result;
    }

    if ((security & SECURITY_SERIAL_ENABLED) == 0) {
        events.SetProcAddress(START + SECURITY);
        result = BootKilnF::DisableSerialProgramming(link);
        if (result != 0) return result;
        device.serialProgrammingDisabled = true;
    }
    return SetResult(0);
}

}  // namespace KilnFConfigArea
