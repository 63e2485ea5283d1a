/*
 * Speaks a boot protocol of bare bytes over the link it is given and keeps no state between calls.
 * CRC and programming requests both start in OpenArea, which sends the command, checks the status
 * and size byte and trades acknowledges. The CRC path then reads two more bytes, while the
 * programming path goes on with data groups. ChipEPData therefore follows a successful
 * ChipEPCommand for the same area; its own command byte only labels errors.
 */
#include "families/pyk/BootPYKB.h"

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u8 ACK = 0x06;
constexpr u8 MODE_BYTE = 0x3A;
constexpr u32 MODE_TIMEOUT_MS = 20;
constexpr u8 CMD_CRC_CODE = 0x53;
constexpr u8 CMD_CRC_DATA = 0x54;
constexpr u8 CMD_EP_CODE = 0x60;
constexpr u8 CMD_EP_DATA = 0x63;

// The recorded text keeps the command and the raw status, so a status not listed here can still be
// told apart behind DEVICE_UNKNOWN.
u32 ConvertErrorCode(u8 command, u8 status)
{
    u32 code;
    switch (status) {
    case ACK: code = 0; break;
    case 0x04: code = qvlerr::DEVICE_UNKNOWN_COMMAND; break;
    case 0x15: code = qvlerr::DEVICE_TRANSMISSION; break;
    case 0x1A: code = qvlerr::DEVICE_ERASE; break;
    case 0x1B: code = qvlerr::DEVICE_VERIFY; break;
    case 0x1C: code = qvlerr::DEVICE_WRITE; break;
    default: code = qvlerr::DEVICE_UNKNOWN; break;
    }
    return SetResult(code, string_Format("Command: %02X, Response: %02X", command, status));
}

// An area size byte e stands for (e + 1) x 256 bytes, 512 bytes to 64 KiB.
u32 CheckEndAddr(u8 e)
{
    // The accepted bytes are powers of two less one: 0x1F gives (31 + 1) x 256 = 8192 bytes. 0x00
    // is refused like the other values in between.
    switch (e) {
    case 0x01:
    case 0x03:
    case 0x07:
    case 0x0F:
    case 0x1F:
    case 0x3F:
    case 0x7F:
    case 0xFF: return 0;
    default: return SetResultU8(qvlerr::UNRECOGNIZED_RESPONSE, e);
    }
}

// The command byte, its status and size byte, then the host's acknowledge
// and the device's.
u32 OpenArea(AbstractDriver* link, u8 command, u32* size)
{
    // The command byte opens a request: what waits at the port belongs to another one.
    link->BeginRequest();
    u8 answer[2];
    u32 result = link->SendRecv(&command, 1, answer, 2);
    if (result != 0) return link->ExchangeFailed(result);
    if (answer[0] != ACK) return ConvertErrorCode(command, answer[0]);
    // A bad size byte ends the request before the host acknowledges it. The caller's size is set
    // only after the device's second acknowledge.
    result = CheckEndAddr(answer[1]);
    if (result != 0) return result;
    const u8 ack = ACK;
    u8 reply = 0;
    result = link->SendRecv(&ack, 1, &reply, 1);
    if (result != 0) return result;
    if (reply != ACK) return ConvertErrorCode(command, reply);
    *size = (u32{answer[1]} + 1) * 256;
    return 0;
}

}  // namespace

u32 BootPYKB::SetMode(AbstractDriver* link, bool flag)
{
    TemporaryTimeout timeout(link);
    u32 result = timeout.Set(MODE_TIMEOUT_MS);
    if (result != 0) return result;
    const u8 mode = flag ? MODE_BYTE : 0x00;
    u8 answer = 0;
    result = link->SendRecv(&mode, 1, &answer, 1);
    // Only a timeout counts as silence; other link errors still reach the caller.
    if (result == qvlerr::TIMEOUT) return SetResult(0);
    return result;
}

u32 BootPYKB::ChipCRC(AbstractDriver* link, bool codeFlash, u32* size, u16* crc)
{
    u32 result = OpenArea(link, codeFlash ? CMD_CRC_CODE : CMD_CRC_DATA, size);
    if (result != 0) return result;
    u8 bytes[2];
    // Nothing is sent here: the two CRC bytes follow the acknowledges, low byte first. If this
    // read fails, the size is already set but the CRC is not.
    result = link->SendRecv(nullptr, 0, bytes, 2);
    if (result != 0) return result;
    *crc = ByteToWordLE(bytes);
    return SetResult(0);
}

u32 BootPYKB::ChipEPCommand(AbstractDriver* link, bool codeFlash, u32* size)
{
    const u32 result = OpenArea(link, codeFlash ? CMD_EP_CODE : CMD_EP_DATA, size);
    if (result != 0) return result;
    return SetResult(0);
}

u32 BootPYKB::ChipEPData(AbstractDriver* link, bool codeFlash, const u8* data, u32 count, bool last)
{
    // Clears the recorded result first, because the successful end returns a plain 0.
    SetResult(0);
    // A count of 6 is refused before a byte is sent. A count of 0 passes and, with last set, only
    // waits for the closing status.
    if (count % GROUP_SIZE != 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    const u8 command = codeFlash ? CMD_EP_CODE : CMD_EP_DATA;
    u8 reply = 0;
    for (u32 at = 0; at < count; at += GROUP_SIZE) {
        const u32 result = link->SendRecv(data + at, GROUP_SIZE, &reply, 1);
        if (result != 0) return result;
        if (reply != ACK) return ConvertErrorCode(command, reply);
    }
    // The closing status comes in addition to the last group's own acknowledge, so a caller that
    // sends the area in pieces sets last on the final piece only.
    if (last) {
        const u32 result = link->SendRecv(nullptr, 0, &reply, 1);
        if (result != 0) return result;
        if (reply != ACK) return ConvertErrorCode(command, reply);
    }
    return 0;
}
