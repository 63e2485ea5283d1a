/*
 * Turns boot loader operations into command frames and carries them over UART or SWD, as the
 * session's uartConnection flag says. An operation pairs a Command with a constant Spec and goes
 * through Plain, WithPayload or WithReply, depending on the data that accompanies it. Over SWD a
 * payload is placed in the data buffer before the command and a reply is fetched from it
 * afterwards, while UART handles both within one call. SetupBootloader belongs before the other
 * loader operations, since it brings the loader up and records that in loaderRunning.
 */
#include "families/mrl/BootMRL_A.h"

#include <cstring>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/mrl/PINDREL_IF_SWD.h"
#include "families/mrl/PINDREL_IF_UART.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

namespace {

// Code 0x15 erases or writes depending on which loader is running, so the matching image must be
// loaded before either operation is used.
enum Code : u8 {
    CMD_ERASE_QSPI = 0x04,
    CMD_WRITE_OTP = 0x06,
    CMD_READ_OTP = 0x07,
    CMD_READ_QSPI = 0x08,
    CMD_CHIP_ERASE_QSPI = 0x0C,
    CMD_STATE_QSPI = 0x10,
    CMD_DIRECT_WRITE_QSPI = 0x12,
    CMD_READ_EFLASH = 0x14,
    CMD_DIRECT_WRITE_EFLASH = 0x15,  // the eFlash loaders' code
    CMD_ERASE_OQSPI = 0x15,          // the same code in the OQSPI loaders
    CMD_READ_OQSPI = 0x16,
    CMD_ERASE_EFLASH = 0x17,
    CMD_STATE_OQSPI = 0x19,
    CMD_DIRECT_WRITE_OQSPI = 0x1A,
    CMD_BLE_BRIDGE = 0x20,
    CMD_CHANGE_BAUDRATE = 0x30,
    CMD_DUMMY = 0xFF
};

enum Transports { BOTH, UART_ONLY, SWD_ONLY };

constexpr u32 SWD_TIMEOUT_MS = 5000;
// One chip erase command covers the whole flash, so it gets 120 seconds where the other erases get
// 5.
constexpr u32 CHIP_ERASE_TIMEOUT_MS = 120000;
constexpr u32 DUMMY_TIMEOUT_MS = 1000;
constexpr u32 START_TIMEOUT_MS = 5000;
constexpr u32 STATE_REPLY = 4;

// What one operation is on the wire.
struct Spec {
    u8 code;
    Transports transports;
    // This and the time-out below go to the SWD calls only, which is why the UART_ONLY entries
    // hold 0 in both.
    u32 nakResult;
    u32 swdTimeoutMs;
    // Plain is the helper that passes this on to the UART layer.
    bool awaitAck;  // over UART: the loader answers once more after executing
};

// The head and arguments of a command.
class Command {
public:
    // The head is four bytes with the length preset to 0, so a command without arguments is
    // complete as constructed.
    explicit Command(u8 code) { bytes_ = {PINDREL_IF_UART::SOH, code, 0, 0}; }
    Command& U8(u8 v)
    {
        bytes_.push_back(v);
        return *this;
    }
    // Values go out low byte first: U32 of 0x12345678 appends 78 56 34 12.
    Command& U16(u16 v) { return U8(static_cast<u8>(v)).U8(static_cast<u8>(v >> 8)); }
    Command& U32(u32 v) { return U16(static_cast<u16>(v)).U16(static_cast<u16>(v >> 16)); }
    // The length field: the arguments and what follows them.
    Command& Length(u32 trailing)
    {
        // Call this after the last argument, because bytes added later are not counted. The four
        // head bytes are left out: a direct write of 256 bytes has 5 argument bytes and stores
        // 261.
        WordToByteLE(&bytes_[2], static_cast<u16>(bytes_.size() - 4 + trailing));
        return *this;
    }
    const std::vector<u8>& Bytes() const { return bytes_; }
    u32 Size() const { return static_cast<u32>(bytes_.size()); }

private:
    std::vector<u8> bytes_;
};

// For a restricted operation the two comparisons must agree: SWD_ONLY makes the left side false,
// which matches only a session without UART.
bool Allowed(const MRLSession& s, Transports t)
{
    const bool uart = s.mrl.boot.uartConnection;
    return t == BOTH || (t == UART_ONLY) == uart;
}

// A command without payload or reply.
u32 Plain(const MRLSession& s, const Spec& spec, const Command& c)
{
    // An operation the connection cannot carry is refused before anything is sent.
    if (!Allowed(s, spec.transports)) return SetResult(qvlerr::NOT_SUPPORTED);
    if (s.mrl.boot.uartConnection) {
        return PINDREL_IF_UART::ProcessCommand(s.core, c.Size(), c.Bytes().data(), spec.awaitAck);
    }
    return PINDREL_IF_SWD::ProcessCommand(s, c.Size(), c.Bytes().data(), spec.nakResult, spec.swdTimeoutMs);
}

u32 WithPayload(const MRLSession& s, const Spec& spec, const Command& c, u32 size, const u8* data)
{
    if (!Allowed(s, spec.transports)) return SetResult(qvlerr::NOT_SUPPORTED);
    if (s.mrl.boot.uartConnection) {
        return PINDREL_IF_UART::ProcessCommandWithWriteData(s.core, c.Size(), c.Bytes().data(), size, data);
    }
    // The payload must be in the buffer before the command starts the loader on it; if this step
    // fails, no command is sent.
    const u32 written = PINDREL_IF_SWD::WriteDataBufferField(s, size, data);
    if (written != 0) return written;
    return PINDREL_IF_SWD::ProcessCommand(s, c.Size(), c.Bytes().data(), spec.nakResult, spec.swdTimeoutMs);
}

u32 WithReply(const MRLSession& s, const Spec& spec, const Command& c, u32 size, u8* reply)
{
    if (!Allowed(s, spec.transports)) return SetResult(qvlerr::NOT_SUPPORTED);
    if (s.mrl.boot.uartConnection) {
        return PINDREL_IF_UART::ProcessCommandWithReadData(s.core, c.Size(), c.Bytes().data(), size, reply);
    }
    // The reply is fetched only after the command succeeds, so the buffer is not read for a
    // refused command.
    const u32 sent = PINDREL_IF_SWD::ProcessCommand(s, c.Size(), c.Bytes().data(), spec.nakResult, spec.swdTimeoutMs);
    if (sent != 0) return sent;
    return PINDREL_IF_SWD::ReadDataBufferField(s, size, reply);
}

// Reads of an inclusive span; the count must fit the 16-bit field.
u32 ReadSpan(const MRLSession& s, const Spec& spec, u32 start, u32 end, u8* data)
{
    // Both ends count, so 0x1000 to 0x10FF is 256 bytes. The 64-bit sum keeps a full 32-bit span
    // from wrapping to 0 and passing the limit.
    const u64 count = u64{end} - start + 1;
    if (end < start || count > BootMRL_A::MAX_READ) return SetResult(qvlerr::INVALID_ARGUMENT);
    const Command c = Command(spec.code).U32(start).U16(static_cast<u16>(count)).Length(0);
    return WithReply(s, spec, c, static_cast<u32>(count), data);
}

u32 DirectWrite(const MRLSession& s, const Spec& spec, u32 address, u32 size, const u8* data)
{
    // MAX_WRITE is what the 16-bit length leaves after the 5 argument bytes: 65535 - 5 = 65530. A
    // larger size would wrap in the length field.
    if (size > BootMRL_A::MAX_WRITE) return SetResult(qvlerr::INVALID_ARGUMENT);
    const Command c = Command(spec.code).U8(0x00).U32(address).Length(size);
    return WithPayload(s, spec, c, size, data);
}

u32 EraseSpan(const MRLSession& s, const Spec& spec, u32 address, u32 size)
{
    // Address and size are passed on as given; this layer checks neither alignment nor bounds.
    return Plain(s, spec, Command(spec.code).U32(address).U32(size).Length(0));
}

u32 State(const MRLSession& s, const Spec& spec, const Command& c, u8* a, u8* b, u8* cOut)
{
    // The first reply byte is not handed out, and on failure the three outputs keep their old
    // values.
    u8 reply[STATE_REPLY] = {};
    const u32 result = WithReply(s, spec, c, STATE_REPLY, reply);
    if (result != 0) return result;
    *a = reply[1];
    *b = reply[2];
    *cOut = reply[3];
    return 0;
}

// In these entries the third value turns a refusal over SWD into an error naming the kind of
// operation, so a caller can tell a failed erase from a failed write or read.
constexpr Spec ERASE_QSPI{CMD_ERASE_QSPI, BOTH, qvlerr::DEVICE_ERASE, SWD_TIMEOUT_MS, true};
constexpr Spec WRITE_OTP{CMD_WRITE_OTP, BOTH, qvlerr::DEVICE_WRITE, SWD_TIMEOUT_MS, true};
constexpr Spec READ_OTP{CMD_READ_OTP, BOTH, qvlerr::DEVICE_READ, SWD_TIMEOUT_MS, false};
constexpr Spec READ_QSPI{CMD_READ_QSPI, BOTH, qvlerr::DEVICE_READ, SWD_TIMEOUT_MS, false};
// Unlike the span erases, this one does not wait for a second answer over UART.
constexpr Spec CHIP_ERASE{CMD_CHIP_ERASE_QSPI, BOTH, qvlerr::DEVICE_ERASE, CHIP_ERASE_TIMEOUT_MS, false};
// A refused state query is reported as an unsupported external flash, not as a read error.
constexpr Spec STATE_QSPI{CMD_STATE_QSPI, BOTH, qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED, SWD_TIMEOUT_MS, false};
constexpr Spec WRITE_QSPI{CMD_DIRECT_WRITE_QSPI, BOTH, qvlerr::DEVICE_WRITE, SWD_TIMEOUT_MS, true};
constexpr Spec READ_EFLASH{CMD_READ_EFLASH, SWD_ONLY, qvlerr::DEVICE_READ, SWD_TIMEOUT_MS, false};
constexpr Spec WRITE_EFLASH{CMD_DIRECT_WRITE_EFLASH, SWD_ONLY, qvlerr::DEVICE_WRITE, SWD_TIMEOUT_MS, true};
constexpr Spec ERASE_OQSPI{CMD_ERASE_OQSPI, BOTH, qvlerr::DEVICE_ERASE, SWD_TIMEOUT_MS, true};
constexpr Spec READ_OQSPI{CMD_READ_OQSPI, BOTH, qvlerr::DEVICE_READ, SWD_TIMEOUT_MS, false};
constexpr Spec ERASE_EFLASH{CMD_ERASE_EFLASH, SWD_ONLY, qvlerr::DEVICE_ERASE, SWD_TIMEOUT_MS, true};
constexpr Spec STATE_OQSPI{CMD_STATE_OQSPI, BOTH, qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED, SWD_TIMEOUT_MS, false};
constexpr Spec WRITE_OQSPI{CMD_DIRECT_WRITE_OQSPI, BOTH, qvlerr::DEVICE_WRITE, SWD_TIMEOUT_MS, true};
constexpr Spec BLE_BRIDGE{CMD_BLE_BRIDGE, UART_ONLY, 0, 0, false};
constexpr Spec CHANGE_BAUDRATE{CMD_CHANGE_BAUDRATE, UART_ONLY, 0, 0, false};
constexpr Spec DUMMY{CMD_DUMMY, SWD_ONLY, qvlerr::PROGRAMMER_COMMUNICATION, DUMMY_TIMEOUT_MS, false};

}  // namespace

u32 BootMRL_A::EraseQSPI(const MRLSession& s, u32 address, u32 size) { return EraseSpan(s, ERASE_QSPI, address, size); }
u32 BootMRL_A::EraseOQSPI(const MRLSession& s, u32 address, u32 size) { return EraseSpan(s, ERASE_OQSPI, address, size); }
u32 BootMRL_A::EraseEFlash(const MRLSession& s, u32 address, u32 size) { return EraseSpan(s, ERASE_EFLASH, address, size); }

u32 BootMRL_A::WriteOTP(const MRLSession& s, u32 address, u32 size, const u8* data)
{
    // The loader is given a word address, so byte address 0x10 is sent as 4 and the data must be
    // whole words. The largest size that passes both tests is 65528.
    if (size % 4 != 0 || size > MAX_WRITE) return SetResult(qvlerr::INVALID_ARGUMENT);
    return WithPayload(s, WRITE_OTP, Command(CMD_WRITE_OTP).U32(address >> 2).Length(size), size, data);
}

u32 BootMRL_A::ReadOTP(const MRLSession& s, u32 address, u32 size, u8* data)
{
    if (size > MAX_READ) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The count is in words and rounded up: sizes 5 to 8 all ask for 2 words.
    const Command c = Command(CMD_READ_OTP).U32(address >> 2).U16(static_cast<u16>((size + 3) >> 2)).Length(0);
    return WithReply(s, READ_OTP, c, size, data);
}

u32 BootMRL_A::ReadQSPI(const MRLSession& s, u32 start, u32 end, u8* data) { return ReadSpan(s, READ_QSPI, start, end, data); }
u32 BootMRL_A::ReadEFLash(const MRLSession& s, u32 start, u32 end, u8* data) { return ReadSpan(s, READ_EFLASH, start, end, data); }
u32 BootMRL_A::ReadOQSPI(const MRLSession& s, u32 start, u32 end, u8* data) { return ReadSpan(s, READ_OQSPI, start, end, data); }

// Without arguments the length stays at the constructor's 0, so Length is not called.
u32 BootMRL_A::ChipEraseQSPI(const MRLSession& s) { return Plain(s, CHIP_ERASE, Command(CMD_CHIP_ERASE_QSPI)); }

u32 BootMRL_A::GetStateQSPI(const MRLSession& s, u8* a, u8* b, u8* c)
{
    return State(s, STATE_QSPI, Command(CMD_STATE_QSPI).U8(0x00).Length(0), a, b, c);
}

u32 BootMRL_A::GetStateOQSPI(const MRLSession& s, u8* a, u8* b, u8* c)
{
    return State(s, STATE_OQSPI, Command(CMD_STATE_OQSPI), a, b, c);
}

u32 BootMRL_A::DirectWriteQSPI(const MRLSession& s, u32 address, u32 size, const u8* data)
{
    return DirectWrite(s, WRITE_QSPI, address, size, data);
}
u32 BootMRL_A::DirectWriteEFlash(const MRLSession& s, u32 address, u32 size, const u8* data)
{
    return DirectWrite(s, WRITE_EFLASH, address, size, data);
}
u32 BootMRL_A::DirectWriteOQSPI(const MRLSession& s, u32 address, u32 size, const u8* data)
{
    return DirectWrite(s, WRITE_OQSPI, address, size, data);
}

u32 BootMRL_A::BleBridge(const MRLSession& s, u8 mode) { return Plain(s, BLE_BRIDGE, Command(CMD_BLE_BRIDGE).U8(mode).Length(0)); }

u32 BootMRL_A::ChangeBaudrate(const MRLSession& s, u32 baud)
{
    // Only the loader is told the new rate; the link's own rate is left for the caller to change.
    return Plain(s, CHANGE_BAUDRATE, Command(CMD_CHANGE_BAUDRATE).U32(baud).Length(0));
}

u32 BootMRL_A::Dummy(const MRLSession& s, u8* reply)
{
    if (!Allowed(s, DUMMY.transports)) return SetResult(qvlerr::NOT_SUPPORTED);
    // This frame is just two bytes with no length field, so it is built by hand instead of through
    // Command, whose head has four.
    const u8 command[2] = {PINDREL_IF_UART::SOH, CMD_DUMMY};
    const u32 sent = PINDREL_IF_SWD::ProcessCommand(s, sizeof(command), command, DUMMY.nakResult, DUMMY.swdTimeoutMs);
    if (sent != 0) return sent;
    // The reply is always four bytes, so the caller's buffer must hold at least that many.
    return PINDREL_IF_SWD::ReadDataBufferField(s, 4, reply);
}

// Brings the loader up by the shortest route: keep the one running, upload over UART, adopt one
// found over SWD, or load and start it through the debugger. The flag loaderRunning is set only on
// a path that has succeeded.
u32 BootMRL_A::SetupBootloader(const MRLSession& s, const std::vector<u8>& image)
{
    MRLBootFirmInfo& boot = s.mrl.boot;
    if (boot.loaderRunning) {
        if (UtilityMRL::ImageCrc(image) == boot.imageCrc) return SetResult(0);
        // Cleared before a different image is loaded, so a failure further down does not leave the
        // session claiming a running loader.
        boot.loaderRunning = false;
    }
    if (boot.uartConnection) {
        const u32 uploaded = PINDREL_IF_UART::UploadBootloader(s.core, image);
        if (uploaded != 0) return uploaded;
        boot.loaderRunning = true;
        return SetResult(0);
    }
    if (PINDREL_IF_SWD::IsRunningBootloader(s)) {
        boot.loaderRunning = true;
        return SetResult(0);
    }
    AbstractDriver& link = *s.core.driver;
    // The descriptor is filled from the image here because SetRunSwdField needs it after the
    // upload.
    PINDREL_IF_SWD::SetPindrelInterface(&boot.pindrel, image);
    if (!PINDREL_IF_SWD::ResetDevice(link, s.mrl.family)) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    if (!PINDREL_IF_SWD::UploadBootloader(link, s.mrl.family, image, 0)) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    // This has to come after the upload and before the loader is continued.
    PINDREL_IF_SWD::SetRunSwdField(link, &boot.pindrel, true);
    link.Debugger_Reset(0);
    link.Debugger_Halt();
    // The core must be seen halted before it is continued; otherwise the wait below could not tell
    // a new halt from one that never took effect.
    if (!link.Debugger_IsHalted()) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    PINDREL_IF_SWD::ContinueBootloader(link);
    const u64 start = SteadyClockMs();
    // The loader signals that it is ready by halting again. The loop polls without sleeping and
    // gives up once more than 5000 ms have passed.
    while (!link.Debugger_IsHalted()) {
        if (SteadyClockMs() - start > START_TIMEOUT_MS) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    }
    boot.loaderRunning = true;
    return SetResult(0);
}

u32 BootMRL_A::DownloadUserImage(const MRLSession& s, const std::vector<u8>& image)
{
    // This leaves loaderRunning and the stored CRC as they were, and it uses the serial path
    // without looking at the session's UART flag.
    return PINDREL_IF_UART::UploadBootloader(s.core, image);
}
