/*
 * Brings the boot loader onto the device over a serial line and then talks to it in framed
 * commands. SendBootloader waits until the boot ROM signals that it takes a download, resetting
 * the device if need be, and sends the image with an XOR checksum. Each later command sends a
 * four-byte head, gets it acknowledged, then sends the rest as one block under CRC-16 and, where
 * asked for, fetches a reply. Steps report negative codes, and the first failure skips the
 * remaining steps up to EndCommand.
 */
#include "families/mrl/PINDREL_IF_UART.h"

#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "image/Checksum.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 BYTE_TIMEOUT_MS = 20;
// Shorter than the single-byte timeout, so on a silent line one read uses up the whole probe.
constexpr u32 PROBE_STAGE_MS = 10;
constexpr u32 STAGE_MS = 5000;
constexpr u32 RESET_PULSE_MS = 50;
constexpr u32 RESET_GIVE_UP_MS = 30000;
constexpr int ATTEMPTS = 5;
// These first bytes of a command are sent and acknowledged on their own, before the checked block.
constexpr u32 HEAD_SIZE = 4;

bool Send(AbstractDriver& link, const u8* bytes, u32 count)
{
    return link.SendRecv(bytes, count, nullptr, 0) == 0;
}

bool Exchange(AbstractDriver& link, const u8* bytes, u32 count, u8* reply, u32 replyLength)
{
    return link.SendRecv(bytes, count, reply, replyLength) == 0;
}

void Inform(EventControl& events, const std::string& text)
{
    events.Message(EVENT_MESSAGE_INFORMATION, text);
}

// A command opens a request: what the loader sent before it belongs to
// another one, and after a broken command it may still be sending.
void BeginCommand(AbstractDriver& link)
{
    link.BeginRequest();
    link.ClearBuffer();
}

// A NAK is the loader's whole answer; any other failure leaves the command
// broken off, with the loader perhaps still answering it.
u32 EndCommand(AbstractDriver& link, int result)
{
    const u32 code = PINDREL_IF_UART::ConvertQVLErrorCode(result);
    return result < 0 && result != PINDREL_IF_UART::NAK_RECEIVED ? link.ExchangeFailed(code) : code;
}

}  // namespace

// Shortens the link's timeout for this one byte and puts the old value back on success and failure
// alike. The result -1 lies outside 0 to 255, so a received zero byte stays distinct from silence.
int PINDREL_IF_UART::SerialReadByte(AbstractDriver& link)
{
    const u32 kept = link.GetTimeout();
    link.SetTimeout(BYTE_TIMEOUT_MS);
    u8 byte = 0;
    const bool ok = link.SendRecv(nullptr, 0, &byte, 1) == 0;
    link.SetTimeout(kept);
    return ok ? byte : -1;
}

int PINDREL_IF_UART::SerialWriteByte(AbstractDriver& link, u8 byte)
{
    return Send(link, &byte, 1) ? 0 : -1;
}

// Tells from what the device sends which program is running. STX followed by silence gives 0; STX,
// SOH and two more bytes give a version, so 02 01 01 05 yields 0x0105. The time limit is checked
// between frames, not inside one. Once a byte other than STX has come in, a fruitless wait ends in
// NOT_STX rather than NOTHING_RECEIVED.
int PINDREL_IF_UART::GetBootStage(AbstractDriver& link, u32 timeoutMs)
{
    int answer = NOTHING_RECEIVED;
    const u64 start = SteadyClockMs();
    while (SteadyClockMs() - start <= timeoutMs) {
        const int first = SerialReadByte(link);
        if (first < 0) continue;
        if (first != STX) {
            answer = NOT_STX;
            continue;
        }
        const int second = SerialReadByte(link);
        if (second < 0) return 0;  // the boot ROM waits for a download
        if (second != SOH) continue;
        const int high = SerialReadByte(link);
        if (high < 0) continue;
        const int low = SerialReadByte(link);
        if (low < 0) continue;
        const int version = high * 256 + low;
        // Zero already means a waiting boot ROM, so a reported version of 0 needs a code of its
        // own.
        return version == 0 ? VERSION_ZERO : version;
    }
    return answer;
}

// Gives 0 for a boot ROM waiting for a download, 1 for a loader that reports its version and 2 for
// the rest. SendBootloader resets the device in both nonzero cases.
int PINDREL_IF_UART::CheckConnectionStatus(AbstractDriver& link)
{
    const int stage = GetBootStage(link, PROBE_STAGE_MS);
    if (stage > 0) return 1;
    return stage == 0 ? 0 : 2;
}

// The head has two forms: a length of 0x2000 goes as 01 00 20, while 0x12345 doesn't fit 16 bits
// and goes as 01 00 00 45 23 01, the zero pair standing where the short length would be. The
// device answers the body with its own XOR sum, and the closing ACK is sent just when the sums
// agree.
int PINDREL_IF_UART::SendInitialCode(AbstractDriver& link, const u8* code, u32 length)
{
    u8 sum = 0;
    for (u32 i = 0; i < length; ++i) sum ^= code[i];
    if (length > MAX_DOWNLOAD) return DOWNLOAD_REFUSED;
    u8 head[6] = {SOH, 0, 0, 0, 0, 0};
    u32 headLength = 3;
    if (length <= 0xFFFF) {
        head[1] = static_cast<u8>(length);
        head[2] = static_cast<u8>(length >> 8);
    } else {
        head[3] = static_cast<u8>(length);
        head[4] = static_cast<u8>(length >> 8);
        head[5] = static_cast<u8>(length >> 16);
        headLength = 6;
    }
    u8 reply = 0;
    if (!Exchange(link, head, headLength, &reply, 1) || reply != ACK) return DOWNLOAD_REFUSED;
    if (!Exchange(link, code, length, &reply, 1)) return DOWNLOAD_REFUSED;
    if (reply != sum) return CHECKSUM_MISMATCH;
    return SerialWriteByte(link, ACK) == 0 ? 0 : DOWNLOAD_REFUSED;
}

int PINDREL_IF_UART::SendBootloader(AbstractDriver& link, EventControl& events, const std::vector<u8>& image)
{
    Inform(events, "Connecting to device ...");
    int result = CHECKSUM_MISMATCH;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (CheckConnectionStatus(link) != 0) {
            Inform(events, "Press RESET.");
            link.SetReset(0);
            Wait_ms(RESET_PULSE_MS);
            link.SetReset(1);
            const u64 reset = SteadyClockMs();
            for (;;) {
                const int stage = GetBootStage(link, STAGE_MS);
                if (stage == 0) break;
                // Checked after each boot stage wait, which may itself last 5 seconds, so giving
                // up can come somewhat later than 30 seconds.
                if (SteadyClockMs() - reset > RESET_GIVE_UP_MS) {
                    Inform(events, "Could not connect to device.");
                    return stage < 0 ? stage : NOTHING_RECEIVED;
                }
            }
        }
        Inform(events, "Uploading boot loader/application executable...");
        result = SendInitialCode(link, image.data(), static_cast<u32>(image.size()));
        // A wrong checksum is the one failure worth another attempt, and that attempt probes the
        // connection anew. Other failures end the upload at once.
        if (result == CHECKSUM_MISMATCH) continue;
        if (result != 0) return result;
        const int version = GetBootStage(link, STAGE_MS);
        // The high byte is the major number and the low byte the minor one: 0x0105 is shown as
        // V1.5.
        Inform(events, string_Format("Executable upload. (pindrel version is V%d.%d)", (version >> 8) & 0xFF,
                                     version & 0xFF));
        return 0;
    }
    return result;
}

// Waits with the link's current timeout, not the short one of SerialReadByte, so slow operations
// depend on how the link is set.
int PINDREL_IF_UART::CheckReceivedACK(AbstractDriver& link)
{
    u8 byte = 0;
    if (link.SendRecv(nullptr, 0, &byte, 1) != 0) return NOTHING_RECEIVED;
    if (byte == ACK) return 0;
    return byte == NAK ? NAK_RECEIVED : UNEXPECTED_BYTE;
}

int PINDREL_IF_UART::SendCommandHeader(AbstractDriver& link, const u8* head, u32 length)
{
    if (!Send(link, head, length)) return SEND_FAILED;
    return CheckReceivedACK(link);
}

// The CRC runs on across the pieces, so the loader sees a single block. After its ACK the loader
// sends its own CRC, low byte first (34 12 is 0x1234), and this side judges it and replies ACK or
// NAK.
int PINDREL_IF_UART::SendCommandData(AbstractDriver& link, const WriteBuffer* pieces, int count)
{
    Sum_CRC16 crc(0xFFFF);
    crc.Initialize();
    for (int i = 0; i < count; ++i) {
        crc.Calc(pieces[i].data, pieces[i].count);
        if (pieces[i].count != 0 && !Send(link, pieces[i].data, static_cast<u32>(pieces[i].count))) return SEND_FAILED;
    }
    const int ack = CheckReceivedACK(link);
    if (ack < 0) return ack;
    u8 theirs[2] = {};
    if (link.SendRecv(nullptr, 0, theirs, 2) != 0) return NOTHING_RECEIVED;
    if ((theirs[0] | theirs[1] << 8) == static_cast<int>(crc.value)) {
        return SerialWriteByte(link, ACK) == 0 ? 0 : SEND_FAILED;
    }
    SerialWriteByte(link, NAK);
    return CHECKSUM_MISMATCH;
}

// Here the roles are swapped: the loader announces the length, this side sends the CRC and the
// loader judges it. The announced 16-bit length must match exactly, 256 arriving as 00 01, so a
// request above 0xFFFF ends in LENGTH_MISMATCH.
int PINDREL_IF_UART::RecvCommandData(AbstractDriver& link, u8* buffer, u32 length)
{
    u8 announced[2] = {};
    if (link.SendRecv(nullptr, 0, announced, 2) != 0) return NOTHING_RECEIVED;
    if (static_cast<u32>(announced[0] | announced[1] << 8) != length) {
        SerialWriteByte(link, NAK);
        return LENGTH_MISMATCH;
    }
    const u8 ack = ACK;
    if (!Exchange(link, &ack, 1, buffer, length)) return SEND_FAILED;
    Sum_CRC16 crc(0xFFFF);
    crc.Initialize();
    crc.Calc(buffer, length);
    const u8 ours[2] = {static_cast<u8>(crc.value), static_cast<u8>(crc.value >> 8)};
    if (!Send(link, ours, 2)) return SEND_FAILED;
    return CheckReceivedACK(link);
}

// Folds every negative code into one communication error and keeps the number in the text, for
// example "(-104)".
u32 PINDREL_IF_UART::ConvertQVLErrorCode(int value)
{
    if (value < 0) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION, string_Format("(%d)", value));
    return SetResult(0);
}

u32 PINDREL_IF_UART::UploadBootloader(const FlashSession& session, const std::vector<u8>& image)
{
    return ConvertQVLErrorCode(SendBootloader(*session.driver, *session.events, image));
}

// The command must hold at least HEAD_SIZE bytes, as these are sent unconditionally. With exactly
// four, the head's ACK completes it and awaitAck has no effect; with ten, six follow as the data
// block.
u32 PINDREL_IF_UART::ProcessCommand(const FlashSession& session, u32 length, const u8* command, bool awaitAck)
{
    AbstractDriver& link = *session.driver;
    BeginCommand(link);
    int result = SendCommandHeader(link, command, HEAD_SIZE);
    if (result == 0 && length > HEAD_SIZE) {
        const WriteBuffer rest{command + HEAD_SIZE, length - HEAD_SIZE};
        result = SendCommandData(link, &rest, 1);
        if (result == 0 && awaitAck) result = CheckReceivedACK(link);
    }
    return EndCommand(link, result);
}

u32 PINDREL_IF_UART::ProcessCommandWithWriteData(const FlashSession& session, u32 length, const u8* command,
                                                 u32 dataLength, const u8* data)
{
    AbstractDriver& link = *session.driver;
    BeginCommand(link);
    int result = SendCommandHeader(link, command, HEAD_SIZE);
    if (result == 0) {
        // Length must not be below HEAD_SIZE, or the unsigned subtraction wraps. A 12-byte command
        // with 256 bytes of data makes one block of 264.
        const WriteBuffer pieces[2] = {{command + HEAD_SIZE, length - HEAD_SIZE}, {data, dataLength}};
        result = SendCommandData(link, pieces, 2);
        if (result == 0) result = CheckReceivedACK(link);
    }
    return EndCommand(link, result);
}

u32 PINDREL_IF_UART::ProcessCommandWithReadData(const FlashSession& session, u32 length, const u8* command,
                                                u32 replyLength, u8* reply)
{
    AbstractDriver& link = *session.driver;
    BeginCommand(link);
    int result = SendCommandHeader(link, command, HEAD_SIZE);
    if (result == 0 && length > HEAD_SIZE) {
        const WriteBuffer rest{command + HEAD_SIZE, length - HEAD_SIZE};
        result = SendCommandData(link, &rest, 1);
    }
    // This ACK is awaited for a head-only command too, in addition to the one that answered the
    // head.
    if (result == 0) result = CheckReceivedACK(link);
    if (result == 0) result = RecvCommandData(link, reply, replyLength);
    return EndCommand(link, result);
}
