/*
 * Carries out the programming firmware's actions for one session and turns each outcome into a
 * recorded result. With the UART flag set an action travels as a CORVANE_IF frame, otherwise
 * through the MISTREL_IF mailbox in target RAM; OTP and version requests take both routes, the SPI
 * actions need the probe and the baud change needs the serial line. Over the probe,
 * SetupBootloader must have filled the session's mailbox addresses before an action runs. Such an
 * action writes its data if it has some, posts the command through Act, checks the status and then
 * fetches the answer bytes.
 */
#include "families/mrl/BootMRL_B.h"

#include <algorithm>

#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "families/mrl/CORVANE_IF.h"
#include "families/mrl/MISTREL_IF.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

namespace {

// The same code serves both routes: it is the mailbox's action byte over the probe and the first
// body byte of a serial frame.
enum Action : u8 {
    ACTION_VERSION = 0x10,
    ACTION_UART_BAUD = 0x30,
    ACTION_OTP_READ = 0x80,
    ACTION_OTP_WRITE = 0x81,
    ACTION_SPI_READ = 0x90,
    ACTION_SPI_WRITE = 0x91,
    ACTION_SPI_ID = 0x93,
    ACTION_SPI_ERASE = 0x94
};

constexpr u32 ACTION_TIMEOUT_MS = 5000;
// IsRunningBootloader relies on the version request too, so this bounds the wait for a target that
// takes the action but gives no status.
constexpr u32 VERSION_TIMEOUT_MS = 1000;
constexpr u32 READY_TIMEOUT_MS = 3000;
constexpr u32 STX_TIMEOUT_MS = 5000;
constexpr u32 MAX_VERSION = 512;
constexpr u32 OTP_UNIT = 8;

bool Serial(const MRLSession& s)
{
    return s.mrl.boot.uartConnection;
}

AbstractDriver& Link(const MRLSession& s)
{
    return *s.core.driver;
}

const MistrelInterface& Mailbox(const MRLSession& s)
{
    return s.mrl.boot.mistrel;
}

// One probe action; `answer` holds the status code on success.
u32 Act(const MRLSession& s, u8 action, u16 length, u32 address, u8* answer, u32 timeoutMs = ACTION_TIMEOUT_MS)
{
    // On a nonzero return no status was obtained, so callers check the result before they look at
    // the answer.
    return MISTREL_IF::ProcessCommand(Link(s), Mailbox(s), action, length, address, answer, timeoutMs);
}

// The answer of a probe action: done, the firmware's error, or a protocol failure.
u32 Judge(const MRLSession& s, u8 answer, u8 expected, u32 failure)
{
    if (answer == expected) return SetResult(0);
    // FAILED means that the exchange itself worked, so the firmware's own code is fetched from the
    // mailbox and attached to the caller's failure code.
    if (answer == MISTREL_IF::FAILED && failure != 0) return MISTREL_IF::GetErrorCode(Link(s), Mailbox(s), failure);
    return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
}

}  // namespace

// Pads first, so the byte lands directly behind an 8-byte boundary: 13 bytes become 16, then 17.
// An empty image ends up as eight zeros and the byte.
void BootMRL_B::AppendMetaDataForCorvane(std::vector<u8>& image, u8 meta)
{
    CORVANE_IF::PaddingTo8ByteAlign(image, 0x00);
    image.push_back(meta);
}

// Waits for the byte 0x02 from the target before it hands over to SendInitialCode, which expects a
// listening receiver.
u32 BootMRL_B::DownloadFirmware(const MRLSession& s, const std::vector<u8>& image, u8 checksum)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u8 byte = 0;
        // A failed read and a different byte are treated alike: both are dropped and the loop
        // tries again until the time is up.
        if (Link(s).SendRecv(nullptr, 0, &byte, 1) == 0 && byte == 0x02) break;
        if (SteadyClockMs() - start > STX_TIMEOUT_MS) return SetResult(qvlerr::TIMEOUT);
    }
    if (CORVANE_IF::SendInitialCode(Link(s), image, checksum) != 0) {
        // The upload failed; what failed stays in the detail.
        return SetResult(qvlerr::PROGRAMMER_UPLOAD, GetResultInternalMessage());
    }
    return SetResult(0);
}

u32 BootMRL_B::SetupBootloader(const MRLSession& s, const std::vector<u8>& image)
{
    // The session is const but its boot record is not: changes made here, such as the mailbox
    // addresses, are what later actions read.
    MRLBootFirmInfo& boot = s.mrl.boot;
    if (boot.loaderRunning) {
        // The same image needs no traffic with the target at all.
        if (UtilityMRL::ImageCrc(image) == boot.imageCrc) return SetResult(0);
        boot.loaderRunning = false;
    }
    if (Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    // The valid flag has to be tested first, because the version request polls mailbox addresses
    // that mean nothing until SetMemoryInterface has set them.
    if (boot.mistrel.valid && MISTREL_IF::IsRunningBootloader(s)) return SetResult(0);
    const MISTREL_IF::DeviceConfig* config = nullptr;
    MISTREL_IF::GetDeviceConfig(s.mrl.chipId, &config);
    // A null config marks a family without mailbox support. SetMemoryInterface makes the same
    // family test, so past this point it is sure to fill the mailbox.
    if (config == nullptr) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    // The limit is inclusive: with a ramSize of 0xC000, 49152 bytes pass and 49153 are refused.
    if (image.size() > config->ramSize) return SetResult(qvlerr::INVALID_SIZE, "Firmware size exceeds RAM size.");
    // The mailbox stays valid even if the upload below fails, so the next call begins by asking
    // for a version.
    MISTREL_IF::SetMemoryInterface(s.mrl.chipId, &boot.mistrel);
    const u32 uploaded = MISTREL_IF::UploadBootloader(Link(s), image, config);
    if (uploaded != 0) return uploaded;
    if (MISTREL_IF::CheckReadyCommand(Link(s), boot.mistrel, READY_TIMEOUT_MS) != 0) {
        return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
    }
    return SetResult(0);
}

// The firmware puts the bytes in the mailbox's data buffer and they are copied out from there; the
// caller provides room for count bytes at data.
u32 BootMRL_B::ActionSPIRead(const MRLSession& s, u32 address, u16 count, u8* data)
{
    if (Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    u8 answer = 0;
    const u32 result = Act(s, ACTION_SPI_READ, count, address, &answer);
    if (result != 0) return result;
    if (answer == MISTREL_IF::DONE_WITH_DATA) return UtilityMRL::MemRead(Link(s), Mailbox(s).dataBuffer, count, data);
    // DONE_WITH_DATA has returned above and 0 is not a status the poll hands back, so this call
    // ends in an error: FAILED as DEVICE_READ, a plain DONE as a protocol failure.
    return Judge(s, answer, 0, qvlerr::DEVICE_READ);
}

u32 BootMRL_B::ActionSPIWrite(const MRLSession& s, u32 address, u16 count, const u8* data)
{
    if (Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    // The data must be in the buffer before the action byte is written, since that byte starts the
    // firmware's work. A failed transfer skips the action.
    u32 result = MISTREL_IF::WriteTargetMemory(Link(s), Mailbox(s), count, data);
    u8 answer = 0;
    if (result == 0) result = Act(s, ACTION_SPI_WRITE, count, address, &answer);
    if (result != 0) return result;
    return Judge(s, answer, MISTREL_IF::DONE, qvlerr::DEVICE_WRITE);
}

// The byte at the lowest address goes to c, the next to b and the third to a. The outputs are
// written only when the whole exchange succeeded.
u32 BootMRL_B::ActionSPIID(const MRLSession& s, u8* a, u8* b, u8* c)
{
    if (Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    u8 answer = 0;
    u32 result = Act(s, ACTION_SPI_ID, 0, 0, &answer);
    if (result != 0) return result;
    if (answer != MISTREL_IF::DONE_WITH_DATA) return Judge(s, answer, 0, qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED);
    u8 id[3] = {};
    // The ID is read from the address that holds the error code after a failure, so these bytes
    // are an ID only once DONE_WITH_DATA has been seen.
    result = UtilityMRL::MemRead(Link(s), Mailbox(s).errorField, sizeof(id), id);
    if (result != 0) return result;
    *c = id[0];
    *b = id[1];
    *a = id[2];
    return SetResult(0);
}

u32 BootMRL_B::ActionSPIEraseBlock(const MRLSession& s, u32 address, u16 size)
{
    if (Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    const u32 sector = UtilityMRL::GetExternalFlashEraseSectorSize(s);
    // Besides reporting an unknown sector size, this keeps the division below from dividing by
    // zero.
    if (sector == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    // For an erase the length field counts sectors, not bytes, and is rounded up: 4097 bytes with
    // 4096-byte sectors give (4097 + 4095) / 4096 = 2. The count is never above size, so it fits
    // 16 bits.
    const u16 count = static_cast<u16>((u32{size} + sector - 1) / sector);
    u8 answer = 0;
    const u32 result = Act(s, ACTION_SPI_ERASE, count, address, &answer);
    if (result != 0) return result;
    return Judge(s, answer, MISTREL_IF::DONE, qvlerr::DEVICE_ERASE);
}

u32 BootMRL_B::ActionOTPRead(const MRLSession& s, u32 address, u16 count, u8* data)
{
    u8 answer = 0;
    if (Serial(s)) {
        std::vector<u8> reply;
        const u32 result =
            CORVANE_IF::ProcessCommand(s.core, CORVANE_IF::CreateReadPacketFrame(ACTION_OTP_READ, address, count), &answer, reply);
        if (result != 0) return result;
        if (answer != MISTREL_IF::DONE_WITH_DATA) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
        // The reply's length comes from the wire, so the copy is capped at count: ten bytes
        // received for a count of 8 write only eight.
        std::copy_n(reply.begin(), std::min<size_t>(reply.size(), count), data);
        return SetResult(0);
    }
    const u32 result = Act(s, ACTION_OTP_READ, count, address, &answer);
    if (result != 0) return result;
    // Unlike the SPI actions this does not go through Judge, so FAILED is reported without the
    // firmware's error code.
    if (answer != MISTREL_IF::DONE_WITH_DATA) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
    return UtilityMRL::MemRead(Link(s), Mailbox(s).dataBuffer, count, data);
}

u32 BootMRL_B::ActionOTPWrite(const MRLSession& s, u32 address, u16 count, const u8* data)
{
    // Only whole 8-byte units are accepted: 16 passes, 12 is refused before anything is sent.
    if (count % OTP_UNIT != 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 answer = 0;
    u32 result = 0;
    if (Serial(s)) {
        std::vector<u8> reply;
        result = CORVANE_IF::ProcessCommand(s.core, CORVANE_IF::CreateWritePacketFrame(ACTION_OTP_WRITE, address, count, data),
                                            &answer, reply);
    } else {
        // The mailbox needs the data in its buffer before the action, whereas a serial frame
        // carries address, count and data together.
        result = MISTREL_IF::WriteTargetMemory(Link(s), Mailbox(s), count, data);
        if (result == 0) result = Act(s, ACTION_OTP_WRITE, count, address, &answer);
    }
    if (result != 0) return result;
    return SetResult(answer == MISTREL_IF::DONE ? 0 : qvlerr::PROGRAMMER_COMMUNICATION);
}

u32 BootMRL_B::ActionUartBaud(const MRLSession& s, u32 baud)
{
    if (!Serial(s)) return SetResult(qvlerr::NOT_SUPPORTED);
    u8 code = 0;
    switch (baud) {
    case 9600: code = 0; break;
    case 19200: code = 1; break;
    case 57600: code = 2; break;
    case 115200: code = 3; break;
    case 1000000: code = 4; break;
    // An unlisted rate is refused before a frame goes out, so the line keeps its current speed.
    default: return SetResult(qvlerr::BAUDRATE_NOT_SUPPORTED);
    }
    u8 answer = 0;
    std::vector<u8> reply;
    // This only tells the firmware; the host's end of the line is not switched here.
    const u32 result = CORVANE_IF::ProcessCommand(s.core, CORVANE_IF::CreatePacketFrame(ACTION_UART_BAUD, &code, 1), &answer, reply);
    if (result != 0) return result;
    return SetResult(answer == MISTREL_IF::DONE ? 0 : qvlerr::PROGRAMMER_COMMUNICATION);
}

u32 BootMRL_B::ActionReadVersion(const MRLSession& s, std::string* version)
{
    // Cleared first, so a failure leaves no text from an earlier call; a failed probe read can
    // still leave the characters fetched before it.
    version->clear();
    u8 answer = 0;
    if (Serial(s)) {
        std::vector<u8> reply;
        const u32 result = CORVANE_IF::ProcessCommand(s.core, CORVANE_IF::CreatePacketFrame(ACTION_VERSION, nullptr, 0), &answer, reply);
        if (result != 0) return result;
        if (answer != MISTREL_IF::DONE_WITH_DATA) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
        version->assign(reply.begin(), reply.end());
        return SetResult(0);
    }
    const u32 result = Act(s, ACTION_VERSION, 0, 0, &answer, VERSION_TIMEOUT_MS);
    if (result != 0) return result;
    if (answer != MISTREL_IF::DONE_WITH_DATA) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
    // The mailbox gives no length for the text, so it is read byte by byte up to the terminating
    // zero. MAX_VERSION ends the loop when no zero turns up, and the 512 characters are then
    // returned as a success.
    for (u32 i = 0; i < MAX_VERSION; ++i) {
        u8 byte = 0;
        const u32 read = UtilityMRL::MemReadU08(Link(s), Mailbox(s).dataBuffer + i, &byte);
        if (read != 0) return read;
        if (byte == 0) break;
        version->push_back(static_cast<char>(byte));
    }
    return SetResult(0);
}
