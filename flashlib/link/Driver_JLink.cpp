/*
 * Drives a target through a J-Link probe, either over SWD or over the probe's UART, by calling the
 * probe library through one shared binding. Register writes are queued and sent as a batch when a
 * read, a full queue or Close needs them; where the library has no batch call they go out one by
 * one. Over SWD a byte exchange is built on these register accesses, as words through a mailbox in
 * target memory. Open claims the single probe connection of the process and Close gives it back.
 * SendRecv also needs EnableCommPort(true) beforehand.
 */
#include "link/Driver_JLink.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "link/LinkEvents.h"
#include "link/ModeEntry.h"
#include "link/ThreadYield.h"

namespace {

constexpr u32 DEFAULT_TIMEOUT_MS = 5000;
constexpr u32 TRANSFER_SIZE_SWD = 2048;
constexpr u32 TRANSFER_SIZE_UART = 128;
// Largest single UART write, and also the size of the buffer that discarded input is read into.
constexpr u32 UART_PIECE = 512;
constexpr u32 UART_OPEN_RATE = 9600;
constexpr u32 NAME_FIELD_CHARS = sizeof(tag_QVL_CommStatus::name) - 1;
constexpr int TARGET_INTERFACE_SWD = 1;
constexpr int USB_PROBES = 1;

// Memory access port registers and control words.
constexpr u8 AP_CSW = 0x00;
constexpr u8 AP_TAR = 0x04;
constexpr u8 AP_DRW = 0x0C;
// The fixed word leaves the address register where it is, which the mailbox needs because its
// words all pass through one address. The incrementing word differs in bit 5 alone and lets a run
// of data accesses follow a single address write.
constexpr u32 CSW_32BIT_FIXED = 0x80000002;
constexpr u32 CSW_32BIT_INCREMENT = 0x80000022;
// The address register increments only within a 1 KB block.
constexpr u32 TAR_BLOCK = 1024;

// Mailbox of the boot firmware.
constexpr u32 MAILBOX_STATUS = 0x80011140;
constexpr u32 MAILBOX_HOST_TO_TARGET = 0x80011120;
constexpr u32 MAILBOX_TARGET_TO_HOST = 0x80011130;
// _WaitMailboxStatus polls for as long as the chosen bit is set: this one before a send,
// MAILBOX_RECV_EMPTY before a receive.
constexpr u32 MAILBOX_SEND_BUSY = 0x1;
constexpr u32 MAILBOX_RECV_EMPTY = 0x2;
// Must not exceed MULTI_READ_MAX, since ReadAPDPMulti refuses a larger count.
constexpr u32 MAILBOX_BLOCK_WORDS = 1024;

// Probe pin modes that route the UART to the target connector.
constexpr u32 PIN_COUNT = 8;
constexpr u32 PIN_UART_A = 1;
constexpr u32 PIN_UART_A_MODE = 4;
constexpr u32 PIN_UART_B = 5;
constexpr u32 PIN_UART_B_MODE = 5;

// The sum is formed in 64 bits so that it cannot wrap. Address 0xFFFFFFFC with count 4 gives
// exactly 0x100000000 and passes; with count 8 it gives 0x100000004 and fails.
bool RangeFits(u32 address, u32 count)
{
    return static_cast<u64>(address) + count <= 0x100000000ull;
}

// Holds the binding for the length of a listing.
class BindingUser {
public:
    explicit BindingUser(JLinkDll& dll) : dll_(dll) { dll_.AddUser(); }
    ~BindingUser() { dll_.RemoveUser(); }
    // A copy would call RemoveUser a second time for a single AddUser.
    BindingUser(const BindingUser&) = delete;
    BindingUser& operator=(const BindingUser&) = delete;

private:
    JLinkDll& dll_;
};

}  // namespace

// Counts itself as a user of the shared binding for its whole life; the destructor gives that up
// again.
Driver_JLink::Driver_JLink(u32, LinkEvents* events) : dll_(GetJLinkDll()), events_(events)
{
    dll_.AddUser();
}

Driver_JLink::~Driver_JLink()
{
    if (open_) {
        // Close records a result of its own, which must not replace the one the caller may still
        // want to read.
        ResultRecordingOff quiet;
        Close(0);
    }
    // Comes last because Close above still calls into the library.
    dll_.RemoveUser();
}

// Gives the common answer of the methods that find the library not loaded, naming the file that
// was looked for.
u32 Driver_JLink::LibraryMissing() const
{
    return SetResult(qvlerr::TOOL_NOT_SUPPORTED, "File not found: " + dll_.GetFileName());
}

u32 Driver_JLink::GetType() const
{
    return TOOL_JLINK;
}

u32 Driver_JLink::GetInterfaceType() const
{
    return interface_;
}

// Over SWD the rate is a clock and is not limited here; the UART takes just the two listed rates.
bool Driver_JLink::IsSupportedBaudrate(u32 rate) const
{
    return IsSwd() || rate == 9600 || rate == 115200;
}

void Driver_JLink::DriveReset(bool released)
{
    if (released) {
        dll_.Functions().SetRESET();
    } else {
        dll_.Functions().ClrRESET();
    }
    // GetReset answers from this copy and does not read the pin, so the reset changes of Open,
    // Close, SetReset and RunModeEntry all come through this method.
    resetLevel_ = released ? 1 : 0;
}

void Driver_JLink::SetPinModes(bool uart)
{
    const JLinkFunctions& f = dll_.Functions();
    // The entry point is optional in the library; without it the pins keep the modes they have.
    if (f.SetPinModes == nullptr) return;
    u32 modes[PIN_COUNT] = {};
    u32 results[PIN_COUNT] = {};
    // Pins not named here get mode 0, so a call with false sets all eight back to 0.
    if (uart) {
        modes[PIN_UART_A] = PIN_UART_A_MODE;
        modes[PIN_UART_B] = PIN_UART_B_MODE;
    }
    f.SetPinModes(modes, results);
}

// Selects a probe, connects to it, claims the process's connection and, for the UART, routes the
// pins and starts it at 9600 baud.
u32 Driver_JLink::Open(const char* port, u32 interfaceType, u32 flags)
{
    interface_ = interfaceType;
    keepResetReleased_ = (flags & LINK_OPEN_JLINK_KEEP_RESET) != 0;
    // The interface is stored before this return, so GetInterfaceType and GetTransferSize answer
    // correctly even though no probe is opened.
    if ((flags & OPEN_FLAG_NOTHING) != 0) return SetResult(0);
    if (!dll_.IsLoaded()) return LibraryMissing();

    // A session this object still has ends here and clears the owner, so the check below can trip
    // only on another driver's session.
    Close(0);
    // The library drives one probe connection per process; a second one would
    // silently take over the first session's probe.
    if (dll_.GetConnectionOwner() != nullptr) {
        return SetResult(qvlerr::TOOL_CONNECT, "The J-Link connection of this process is in use.");
    }

    const JLinkFunctions& f = dll_.Functions();
    // Without a port text no probe is selected and the choice is left to the library. Text that
    // parses as a number is taken as a serial number, and other text as a nickname. An IP address
    // leaves the answer at 0, so it does not end in TOOL_NOT_FOUND here.
    if (!string_IsNullOrEmpty(port)) {
        int answer = 0;
        u32 serialNumber = 0;
        if ((flags & LINK_OPEN_JLINK_IP_ADDRESS) != 0) {
            f.SelectIP(port, 0);
        } else if (TryParseUInt(port, &serialNumber)) {
            answer = f.EMU_SelectByUSBSN(serialNumber);
        } else {
            answer = f.EMU_SelectByUSBNickname(port);
        }
        if (answer < 0) return SetResult(qvlerr::TOOL_NOT_FOUND, port);
    }

    // Sent ahead of the library's Open so that both settings are in force when the probe is
    // connected.
    if ((flags & LINK_OPEN_JLINK_NO_FIRMWARE_UPDATE) != 0) {
        char reply[256] = {};
        f.ExecCommand("DisableAutoUpdateFW", reply, 255);
        f.ExecCommand("SuppressInfoUpdateFW", reply, 255);
    }

    // The library answers with an error text, or with null on success.
    if (const char* error = f.Open(); error != nullptr) return SetResult(qvlerr::TOOL_CONNECT, error);
    f.TIF_Select(TARGET_INTERFACE_SWD);
    // Set as soon as the probe is connected, because Close does nothing while this is false and a
    // later failure in this method relies on Close to undo the connection.
    open_ = true;
    dll_.SetConnectionOwner(this);
    if (!keepResetReleased_) DriveReset(false);

    // The buffer is zeroed and one byte longer than the length passed on, so the text stays
    // terminated.
    char firmware[256] = {};
    f.GetFirmwareString(firmware, 255);
    if (events_ != nullptr) {
        events_->LinkMessage(EVENT_MESSAGE_INFORMATION, string_Format("    J-Link Firmware: %s", firmware));
    }
    char product[256] = {};
    f.EMU_GetProductName(product, 255);
    productName_ = product;

    if (!IsSwd()) {
        SetPinModes(true);
        dll_.UART_Init();
        if (!dll_.UART_SetBaudrate(UART_OPEN_RATE)) {
            {
                // The inner block switches recording back on before the SetResult below, whose
                // error is the one the caller has to see.
                ResultRecordingOff quiet;
                Close(0);
            }
            return SetResult(qvlerr::TOOL_NOT_SUPPORTED, "UART not supported");
        }
    }

    Wait_ms(10);
    // Time-out and waits start afresh with each session, so callers have to set theirs after Open,
    // not before.
    timeoutMs_ = DEFAULT_TIMEOUT_MS;
    dataWaitUs_ = 0;
    frameWaitUs_ = 0;
    pendingWaitUs_ = 0;
    return SetResult(0);
}

// The close type has no effect on this link. The order matters: queued writes first, then the
// UART, then reset, and the probe connection last, since the earlier steps still need it.
u32 Driver_JLink::Close(u32)
{
    // Open calls Close without asking whether a session exists, so closing a closed link counts as
    // success.
    if (!open_) return SetResult(0);
    const JLinkFunctions& f = dll_.Functions();
    // Writes still waiting in the queue reach the target before the probe
    // lets go of it. Closing succeeds whatever they give.
    _SyncAccAPDP(0, nullptr);
    // Undoes the UART setup of Open in reverse order: the UART stops before its pins are taken
    // away, and SWD is selected again at the end.
    if (!IsSwd()) {
        dll_.UART_Close();
        SetPinModes(false);
        f.TIF_Select(TARGET_INTERFACE_SWD);
    }
    // The target is left in reset.
    DriveReset(false);
    Wait_ms(100);
    f.Close();
    open_ = false;
    // Given up only after the probe is closed, so that another driver's Open cannot pass its owner
    // check too early.
    dll_.SetConnectionOwner(nullptr);
    return SetResult(0);
}

u32 Driver_JLink::GetCommStatus(tag_QVL_CommStatus* status) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    std::memset(status, 0, sizeof(*status));
    // A longer name is cut. The copy stops one byte short of the field, and the zeroing above
    // leaves that byte as the terminator.
    std::memcpy(status->name, productName_.data(), std::min<size_t>(productName_.size(), NAME_FIELD_CHARS));
    return SetResult(0);
}

u32 Driver_JLink::SetReset(u8 level)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    // Only a release needs the lines prepared, so pulling reset low skips this. The pauses let
    // each line settle before reset goes up, and the order of the two lines and DriveReset must
    // stay as it is.
    if (IsSwd() && level != 0) {
        // The boot firmware reads its mode from these lines as reset ends.
        dll_.Functions().ClrTMS();
        Wait_ms(5);
        dll_.Functions().SetTCK();
        Wait_ms(5);
    }
    DriveReset(level != 0);
    return SetResult(0);
}

u32 Driver_JLink::GetReset(u8* level) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (level == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    *level = resetLevel_;
    return SetResult(0);
}

u32 Driver_JLink::RunModeEntry(u8 count, const u16* sequence)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    std::vector<ModeEntryInfo> steps;
    try {
        // The whole sequence is parsed before the first step runs, so a malformed one is refused
        // with the lines still untouched.
        steps = ParseModeEntry(count, sequence);
    } catch (const std::invalid_argument&) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    const JLinkFunctions& f = dll_.Functions();
    for (const ModeEntryInfo& step : steps) {
        if (step.isWait) {
            Wait_us(step.waitUs);
            continue;
        }
        switch (step.action) {
        // The mode pin hangs on the probe's TCK line, the same line SetReset raises before it
        // releases reset over SWD.
        case MODE_ENTRY_MODE_PIN_LOW: f.ClrTCK(); break;
        case MODE_ENTRY_MODE_PIN_HIGH: f.SetTCK(); break;
        case MODE_ENTRY_RESET_LOW: DriveReset(false); break;
        case MODE_ENTRY_RESET_HIGH: DriveReset(true); break;
        default: break;  // the probe has no break state to drive
        }
    }
    return SetResult(0);
}

// This is only a gate that SendRecv checks. Nothing is sent to the probe, it works without an open
// session, and Open and Close leave it as it was.
u32 Driver_JLink::EnableCommPort(bool enable)
{
    trafficEnabled_ = enable;
    return SetResult(0);
}

u32 Driver_JLink::SetTimeout(u32 milliseconds)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    // Zero asks for the default of 5000 ms, not for an endless or an empty wait.
    timeoutMs_ = milliseconds != 0 ? milliseconds : DEFAULT_TIMEOUT_MS;
    return SetResult(0);
}

u32 Driver_JLink::GetTimeout() const
{
    return timeoutMs_;
}

u32 Driver_JLink::SetBaudrate(u32 rate)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (IsSwd()) {
        // The library takes the SWD speed in kHz, so a rate of 4000000 is passed on as 4000.
        dll_.Functions().SetSpeed(rate / 1000);
    } else if (!dll_.UART_SetBaudrate(rate)) {
        return SetResult(qvlerr::BAUDRATE_NOT_SUPPORTED);
    }
    Wait_ms(100);
    return SetResult(0);
}

u32 Driver_JLink::SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    if (!open_ || !trafficEnabled_) return SetResult(qvlerr::INVALID_STATE);
    // A null buffer is allowed as long as its length is 0, so a call can send only or receive
    // only.
    if ((sendLength != 0 && send == nullptr) || (recvLength != 0 && recv == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    return IsSwd() ? _SendRecvSwd(send, sendLength, recv, recvLength)
                   : _SendRecvUart(send, sendLength, recv, recvLength);
}

// Sends everything, then collects the answer until it is complete or the time is up. The send and
// the receive are timed separately, so a full exchange can last longer than one time-out.
u32 Driver_JLink::_SendRecvUart(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    if (sendLength != 0) {
        // The frame wait falls due after a complete answer but is spent here, just before the next
        // send, so the last exchange of a series is not held up by it.
        if (pendingWaitUs_ != 0) {
            Wait_us(pendingWaitUs_);
            pendingWaitUs_ = 0;
        }
        // With a data wait, bytes go out one at a time so that the wait falls after each. 100
        // bytes with a wait of 50 us thus take at least 5 ms.
        const u32 piece = dataWaitUs_ != 0 ? 1 : UART_PIECE;
        bool stalled = false;
        u64 stallStart = 0;
        u32 sent = 0;
        while (sent < sendLength) {
            const u32 length = std::min(piece, sendLength - sent);
            const int taken = dll_.UART_Write(send + sent, length);
            if (taken < 0) return SetResult(qvlerr::TOOL_COMMUNICATION);
            if (dataWaitUs_ != 0) Wait_us(dataWaitUs_);
            if (taken == 0) {
                // A probe that takes nothing must not hold the caller forever.
                if (!stalled) stallStart = SteadyClockMs();
                stalled = true;
                if (SteadyClockMs() - stallStart > timeoutMs_) return SetResult(qvlerr::TIMEOUT);
                YieldThread();
                continue;
            }
            // Any progress resets the stall, so the time-out limits a pause in which the probe
            // takes nothing, not the length of the whole send.
            stalled = false;
            // The count is capped at what was offered. A larger answer would push sent past
            // sendLength and hand the caller a wrong picture of the data that went out.
            sent += std::min(static_cast<u32>(taken), length);
        }
    }
    // A call that only sends leaves here, so a frame wait is owed only after an answer.
    if (recvLength == 0) return SetResult(0);

    const u64 start = SteadyClockMs();
    u32 received = 0;
    for (;;) {
        const int count = dll_.UART_Read(recv + received, recvLength - received);
        if (count < 0) return SetResult(qvlerr::TOOL_COMMUNICATION);
        // Nothing has arrived yet, so other threads get a turn before the next poll.
        if (count == 0) YieldThread();
        received += std::min(static_cast<u32>(count), recvLength - received);
        // The time-out holds even for a read that completed the data.
        if (SteadyClockMs() - start > timeoutMs_) return SetResult(qvlerr::TIMEOUT);
        if (received == recvLength) break;
    }
    pendingWaitUs_ = frameWaitUs_;
    return SetResult(0);
}

void Driver_JLink::DiscardInput()
{
    // A read answers at once with what has arrived. A target that keeps
    // sending is read off no longer than the grace period.
    _ReadOffUart(STALE_ANSWER_GRACE_MS, true);
}

void Driver_JLink::DiscardInputFor(u32 milliseconds)
{
    _ReadOffUart(milliseconds, false);
}

void Driver_JLink::_ReadOffUart(u32 milliseconds, bool untilQuiet)
{
    if (!open_ || IsSwd()) return;
    u8 sink[UART_PIECE];
    const u64 start = SteadyClockMs();
    // The time is checked before each read, so a time of 0 reads nothing. A read error ends the
    // loop early, as there is no result to report.
    while (SteadyClockMs() - start < milliseconds) {
        const int count = dll_.UART_Read(sink, sizeof(sink));
        if (count < 0 || (count == 0 && untilQuiet)) return;
        if (count == 0) YieldThread();
    }
}

// Carries bytes as little-endian 32-bit words through the mailbox. An answer arrives in whole
// words, so bytes beyond the requested length stay in recvWord_ for the next receive. Receiving 6
// bytes reads two words and keeps 2 bytes, which the next call hands out before it reads the
// mailbox again.
u32 Driver_JLink::_SendRecvSwd(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    // Set on each call because WriteMemory and ReadMemory may have left the incrementing mode on,
    // which would move the address off the mailbox after the first word.
    u32 result = _InitCSW();
    if (result != 0) return result;

    if (sendLength != 0) {
        // The address register may point anywhere by now, so the first word has to wait for the
        // mailbox and set the address again. Bytes left from an earlier answer are dropped, as
        // they do not belong to this request.
        mailboxAddressSet_ = false;
        recvBytesLeft_ = 0;
        for (u32 offset = 0; offset < sendLength; offset += 4) {
            // The last word is filled up with zeros: 5 bytes go out as two words, the second
            // holding one byte and three zeros.
            u8 bytes[4] = {};
            std::memcpy(bytes, send + offset, std::min(4u, sendLength - offset));
            result = _SendJtagBootPacket(ByteToDwordLE(bytes));
            if (result != 0) return result;
        }
        // The words must have reached the mailbox when the send returns.
        if (recvLength == 0) return _SyncAccAPDP(0, nullptr);
    }

    if (recvLength != 0) {
        // After a send the address register still points at the other mailbox. The words just
        // queued go out ahead of the first status read, in the same batch.
        mailboxAddressSet_ = false;
        u32 received = 0;
        auto handOut = [&]() {
            while (recvBytesLeft_ != 0 && received < recvLength) {
                // With 2 bytes left this takes index 2 and then index 3, so the bytes come out in
                // the order they arrived.
                recv[received++] = recvWord_[4 - recvBytesLeft_];
                --recvBytesLeft_;
            }
        };
        handOut();
        std::vector<u32> words;
        while (received < recvLength) {
            const u32 missing = recvLength - received;
            // Rounds up to whole words and caps each block. With 5000 bytes missing the first
            // round reads 1024 words, and the 904 bytes then missing take 226 more.
            const u32 count = missing >= MAILBOX_BLOCK_WORDS * 4 ? MAILBOX_BLOCK_WORDS : (missing + 3) / 4;
            words.resize(count);
            result = _RecvJtagBootPackets(count, words.data());
            if (result != 0) return result;
            for (u32 word : words) {
                DwordToByteLE(recvWord_.data(), word);
                recvBytesLeft_ = 4;
                handOut();
            }
        }
    }
    return SetResult(0);
}

u32 Driver_JLink::_InitCSW()
{
    return WriteAPDP(AP_CSW, true, CSW_32BIT_FIXED);
}

// Polls the status word until the given bit clears. Each read also sends the writes still queued,
// so the target has been given the earlier words before its status is judged.
u32 Driver_JLink::_WaitMailboxStatus(u32 busyBit)
{
    u32 result = WriteAPDP(AP_TAR, true, MAILBOX_STATUS);
    if (result != 0) return result;
    const u64 start = SteadyClockMs();
    for (;;) {
        u32 status = 0;
        result = ReadAPDP(AP_DRW, true, &status);
        if (result != 0) return result;
        // Checked before the bit, so a ready answer that comes after the limit still counts as a
        // time-out.
        if (SteadyClockMs() - start > timeoutMs_) return SetResult(qvlerr::TIMEOUT);
        if ((status & busyBit) == 0) return 0;
    }
}

u32 Driver_JLink::_SendJtagBootPacket(u32 word)
{
    if (!mailboxAddressSet_) {
        u32 result = _WaitMailboxStatus(MAILBOX_SEND_BUSY);
        if (result == 0) result = WriteAPDP(AP_TAR, true, MAILBOX_HOST_TO_TARGET);
        if (result != 0) return result;
        // While the address is kept, only the first word of a send waits for the mailbox. Without
        // it each word checks the status and sets the address again.
        mailboxAddressSet_ = keepMailboxAddress_;
    }
    return WriteAPDP(AP_DRW, true, word);
}

u32 Driver_JLink::_RecvJtagBootPackets(u32 count, u32* words)
{
    if (!mailboxAddressSet_) {
        u32 result = _WaitMailboxStatus(MAILBOX_RECV_EMPTY);
        if (result == 0) result = WriteAPDP(AP_TAR, true, MAILBOX_TARGET_TO_HOST);
        if (result != 0) return result;
        mailboxAddressSet_ = keepMailboxAddress_;
    }
    // Reads one address count times, which gives successive mailbox words only while the fixed
    // mode from _InitCSW is on.
    return ReadAPDPMulti(AP_DRW, true, count, words);
}

u32 Driver_JLink::GetTransferSize() const
{
    return IsSwd() ? TRANSFER_SIZE_SWD : TRANSFER_SIZE_UART;
}

void Driver_JLink::SetDataWait(u32 microseconds)
{
    dataWaitUs_ = microseconds;
}

void Driver_JLink::SetFrameWait(u32 microseconds)
{
    frameWaitUs_ = microseconds;
}

void Driver_JLink::SetMode(u32 mode, u32 value)
{
    // A nonzero value keeps the mailbox address between words; other modes are accepted and have
    // no effect.
    if (mode == DRIVER_MODE_LINK_SPECIFIC) keepMailboxAddress_ = value != 0;
    SetResult(0);
}

u32 Driver_JLink::SetupSWD(u32 clock)
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    SetBaudrate(clock);
    if (dll_.Functions().CORESIGHT_Configure("PerformTIFInit=0") < 0) {
        return SetResult(qvlerr::TOOL_NOT_SUPPORTED, "JLINKARM_CORESIGHT_Configure");
    }
    return SetResult(0);
}

void Driver_JLink::ReleaseSWD() {}

// Appends one access without checking for room; its callers keep the bound. A write leaves at most
// 2047 entries waiting, and a read adds at most 1024 and is sent at once, so 3071 of the 3072
// places are the most in use. Raising either limit means raising the queue size too.
void Driver_JLink::Enqueue(u8 reg, bool accessPort, bool read, u32 value)
{
    JLinkAccessEntry& entry = queue_[queueCount_++];
    // Clears what the last batch left in this place, including its status.
    entry = JLinkAccessEntry();
    entry.data = read ? 0 : value;
    // The register is given as a byte address and bits 2 and 3 choose one of four: 0x04 becomes 1
    // and 0x0C becomes 3.
    entry.regIndex = static_cast<u8>((reg >> 2) & 3);
    entry.accessPort = accessPort ? 1 : 0;
    entry.read = read ? 1 : 0;
}

// With a batch call available, success means only that the write was queued. An error on the
// target's side shows up in a later call that sends the batch.
u32 Driver_JLink::WriteAPDP(u8 reg, bool accessPort, u32 value)
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    const JLinkFunctions& f = dll_.Functions();
    if (f.AccessBatch != nullptr) {
        Enqueue(reg, accessPort, false, value);
        if (queueCount_ > ACCESS_QUEUE_WRITE_LIMIT) return _SyncAccAPDP(0, nullptr);
        return SetResult(0);
    }
    if (f.CORESIGHT_WriteAPDPReg(static_cast<u8>((reg >> 2) & 3), accessPort ? 1 : 0, value) < 0) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "JLINKARM_CORESIGHT_WriteAPDPReg");
    }
    return SetResult(0);
}

u32 Driver_JLink::ReadAPDP(u8 reg, bool accessPort, u32* value)
{
    return ReadAPDPMulti(reg, accessPort, 1, value);
}

u32 Driver_JLink::ReadAPDPMulti(u8 reg, bool accessPort, u32 count, u32* values)
{
    if (count > MULTI_READ_MAX || (count != 0 && values == nullptr)) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (!dll_.IsLoaded()) return LibraryMissing();
    const JLinkFunctions& f = dll_.Functions();
    if (f.AccessBatch != nullptr) {
        // The reads line up behind the waiting writes, so an address written just before takes
        // effect ahead of them.
        for (u32 i = 0; i < count; ++i) Enqueue(reg, accessPort, true, 0);
        return _SyncAccAPDP(count, values);
    }
    // Without a batch call each read is a library call of its own, and a failure leaves the values
    // read so far in the caller's buffer.
    for (u32 i = 0; i < count; ++i) {
        if (f.CORESIGHT_ReadAPDPReg(static_cast<u8>((reg >> 2) & 3), accessPort ? 1 : 0, &values[i]) < 0) {
            return SetResult(qvlerr::TOOL_COMMUNICATION, "JLINKARM_CORESIGHT_ReadAPDPReg");
        }
    }
    return SetResult(0);
}

// Sends the waiting accesses as one batch and hands the first wanted read results back in queue
// order. These are the caller's own, because reads are sent in the same call that queues them and
// never wait behind.
u32 Driver_JLink::_SyncAccAPDP(u32 wanted, u32* values)
{
    if (queueCount_ == 0) return SetResult(0);
    const u32 count = queueCount_;
    // A batch is sent once: after a failure nothing is known of which writes
    // took effect, and replaying them later would repeat them out of order.
    queueCount_ = 0;
    if (dll_.Functions().AccessBatch(queue_.data(), static_cast<int>(count)) < 0) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "AccAPDPMultiple");
    }
    u32 stored = 0;
    for (u32 i = 0; i < count; ++i) {
        const JLinkAccessEntry& entry = queue_[i];
        // The batch as a whole can succeed while one access in it failed, so each entry is
        // checked. Values ahead of a failed entry have been stored by then.
        if (entry.status < 0) return SetResult(qvlerr::TOOL_COMMUNICATION, "AP/DP Access Error");
        if (entry.read != 0 && stored < wanted) values[stored++] = entry.data;
    }
    return SetResult(0);
}

// Writes whole words through the data register and sets the address anew wherever a 1 KB block
// begins. Sixteen bytes at 0x3F8 set the address to 0x3F8, write two words, set it to 0x400 and
// write two more. The last words may still be queued on return.
u32 Driver_JLink::WriteMemory(u32 address, u32 count, const u8* bytes)
{
    if (address % 4 != 0 || count % 4 != 0 || count == 0 || bytes == nullptr || !RangeFits(address, count)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // A single word needs no increment, so the fixed mode is enough for it.
    u32 result = WriteAPDP(AP_CSW, true, count == 4 ? CSW_32BIT_FIXED : CSW_32BIT_INCREMENT);
    for (u32 offset = 0; result == 0 && offset < count; offset += 4) {
        const u32 wordAddress = address + offset;
        if (offset == 0 || wordAddress % TAR_BLOCK == 0) {
            result = WriteAPDP(AP_TAR, true, wordAddress);
            if (result != 0) break;
        }
        result = WriteAPDP(AP_DRW, true, ByteToDwordLE(bytes + offset));
    }
    return result;
}

// Splits the range at the 1 KB borders and reads each part with one address write. For 0x800 bytes
// at 0x300 the parts start at 0x300, 0x400 and 0x800 and hold 64, 256 and 192 words, so the local
// buffer of 256 words is always enough.
u32 Driver_JLink::ReadMemory(u32 address, u32 count, u8* bytes)
{
    if (address % 4 != 0 || count % 4 != 0 || count == 0 || bytes == nullptr || !RangeFits(address, count)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    u32 result = WriteAPDP(AP_CSW, true, count == 4 ? CSW_32BIT_FIXED : CSW_32BIT_INCREMENT);
    u32 words[TAR_BLOCK / 4];
    // Held in 64 bits because a range may end exactly at 4 GB, which would be 0 in 32 bits and
    // stop the loop before it starts.
    const u64 end = static_cast<u64>(address) + count;
    u64 chunk = address;
    while (result == 0 && chunk < end) {
        const u64 chunkEnd = std::min((chunk / TAR_BLOCK + 1) * TAR_BLOCK, end);
        const u32 wordCount = static_cast<u32>((chunkEnd - chunk) / 4);
        result = WriteAPDP(AP_TAR, true, static_cast<u32>(chunk));
        if (result == 0) result = ReadAPDPMulti(AP_DRW, true, wordCount, words);
        if (result != 0) break;
        for (u32 i = 0; i < wordCount; ++i) DwordToByteLE(bytes + (chunk - address) + 4 * i, words[i]);
        chunk = chunkEnd;
    }
    return result;
}

// Uses the library's own memory call instead of the access queue, so there is no demand for word
// alignment here.
u32 Driver_JLink::Debugger_ReadMemory(u32 address, u32 count, u8* bytes)
{
    if (count != 0 && bytes == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (!dll_.IsLoaded()) return LibraryMissing();
    if (dll_.Functions().ReadMem(address, count, bytes) != 0) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "JLINKARM_ReadMem");
    }
    return SetResult(0);
}

u32 Driver_JLink::Debugger_WriteMemory(u32 address, u32 count, const u8* bytes)
{
    if (count != 0 && bytes == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (!dll_.IsLoaded()) return LibraryMissing();
    const int written = dll_.Functions().WriteMem(address, count, bytes);
    // The library answers with the amount written, so a short write is a failure just like a
    // negative answer.
    if (written < 0 || static_cast<u32>(written) != count) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "JLINKARM_WriteMem");
    }
    return SetResult(0);
}

u32 Driver_JLink::JLink_ExecuteCommand(const char* command, char* errorText, s32 errorTextSize)
{
    if (command == nullptr || errorTextSize < 0 || (errorTextSize > 0 && errorText == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    if (!dll_.IsLoaded()) return LibraryMissing();
    // The answer is left in the caller's text buffer; the result of this method says only that the
    // command was passed on.
    dll_.Functions().ExecCommand(command, errorText, errorTextSize);
    return SetResult(0);
}

u32 Driver_JLink::Debugger_Reset(s32 delay)
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    // Set first so that it applies to the reset that follows.
    dll_.Functions().SetResetDelay(delay);
    dll_.Functions().Reset();
    return SetResult(0);
}

u32 Driver_JLink::Debugger_ConnectDevice()
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    dll_.Functions().Connect();
    return SetResult(0);
}

// A result of 0 says that the request was made; Debugger_IsHalted tells whether the core has
// stopped.
u32 Driver_JLink::Debugger_Halt()
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    dll_.Functions().Halt();
    return SetResult(0);
}

// A missing library also gives false and records its error, so false alone does not prove a
// running core. A low byte of 0x01 means halted, while 0xFF counts as -1 and gives false.
bool Driver_JLink::Debugger_IsHalted()
{
    if (!dll_.IsLoaded()) {
        LibraryMissing();
        return false;
    }
    // Only the low byte of the answer carries the state, as a signed value.
    return static_cast<signed char>(dll_.Functions().IsHalted() & 0xFF) > 0;
}

u32 Driver_JLink::Debugger_Step()
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    dll_.Functions().Step();
    return SetResult(0);
}

u32 Driver_JLink::Debugger_Run()
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    dll_.Functions().Go();
    return SetResult(0);
}

u32 Driver_JLink::Debugger_ClearAllBreakPoint()
{
    if (!dll_.IsLoaded()) return LibraryMissing();
    dll_.Functions().ClrBPEx(0xFFFFFFFF);
    return SetResult(0);
}

u32 Driver_JLink::GetCommList(u32, u32 maximum, tag_QVL_CommListInfo* records)
{
    JLinkDll& dll = GetJLinkDll();
    BindingUser user(dll);
    if (!dll.IsLoaded() || records == nullptr) return 0;
    const JLinkFunctions& f = dll.Functions();

    std::vector<u8> list(JLINK_PROBE_RECORDS_MAX * JLINK_PROBE_RECORD_SIZE);
    const int found = f.EMU_GetList(USB_PROBES, list.data(), static_cast<int>(JLINK_PROBE_RECORDS_MAX));
    if (found <= 0) return 0;
    // The number found may exceed both the list buffer and the caller's array, so the smallest of
    // the three limits what is read and written.
    const u32 count = std::min({maximum, static_cast<u32>(found), JLINK_PROBE_RECORDS_MAX});
    // Opening a probe to test it would end the connection an open session uses.
    const bool connectionInUse = dll.GetConnectionOwner() != nullptr;

    for (u32 i = 0; i < count; ++i) {
        const u8* probe = list.data() + i * JLINK_PROBE_RECORD_SIZE;
        tag_QVL_CommListInfo& record = records[i];
        u32 serialNumber = 0;
        // Copied byte by byte, as the field need not lie on a 4-byte border within the raw record.
        std::memcpy(&serialNumber, probe + JLINK_PROBE_RECORD_SERIAL, sizeof(serialNumber));
        string_CopyTo(string_Format("%u", serialNumber), record.name, sizeof(record.name), true);

        // The order of the tests matters: while a session is open, neither the select nor the open
        // call is reached. A probe that cannot be opened is still listed, marked as not available.
        const bool available = !connectionInUse && f.EMU_SelectByUSBSN(serialNumber) >= 0 && f.Open() == nullptr;
        if (available) {
            std::memset(record.description, 0, sizeof(record.description));
            f.EMU_GetProductName(record.description, sizeof(record.description));
            record.description[sizeof(record.description) - 1] = '\0';
            f.Close();
        } else {
            const char* name = reinterpret_cast<const char*>(probe + JLINK_PROBE_RECORD_NAME);
            // The name may fill its field without a terminator, so its length is bounded by the
            // field size.
            string_CopyTo(std::string(name, strnlen(name, JLINK_PROBE_RECORD_NAME_SIZE)), record.description,
                          sizeof(record.description), true);
        }
        record.available = available ? 1 : 0;
    }
    return count;
}
