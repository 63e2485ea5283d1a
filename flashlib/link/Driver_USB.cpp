#include "link/Driver_USB.h"

#include <algorithm>
#include <cstring>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"

namespace {

constexpr u32 DEFAULT_TIMEOUT_MS = 5000;
constexpr u32 TRANSFER_SIZE = 0x8000;

}  // namespace

Driver_USB::~Driver_USB()
{
    ResultRecordingOff quiet;
    Close(0);
}

u32 Driver_USB::GetType() const
{
    return TOOL_USB_BOOT;
}

u32 Driver_USB::GetInterfaceType() const
{
    return INTERFACE_USB;
}

bool Driver_USB::IsSupportedBaudrate(u32) const
{
    return true;
}

u32 Driver_USB::GetTransferSize() const
{
    return TRANSFER_SIZE;
}

u32 Driver_USB::GetCommList(u32 most, tag_QVL_CommListInfo* records)
{
    return AbstractORVUsb::GetCommList(TOOL_USB_BOOT, most, records);
}

u32 Driver_USB::Open(const char* port, u32, u32 flags)
{
    Close(0);
    if ((flags & OPEN_FLAG_NOTHING) != 0) return SetResult(0);
    transport_.reset(AbstractORVUsb::CreateUsb(TOOL_USB_BOOT));
    if (!transport_) return SetResult(qvlerr::FATAL);

    std::string name;
    u32 result = transport_->Find(port != nullptr ? port : "", name);
    if (result != 0) return result;
    result = transport_->Open(name);
    if (result != 0) return result;

    packet_.assign(transport_->GetRecvPacketSize(), 0);
    packetFill_ = 0;
    readPosition_ = 0;
    lastAnswer_ = 0;
    name_ = transport_->GetName();
    timeout_ = DEFAULT_TIMEOUT_MS;
    open_ = true;
    return SetResult(0);
}

u32 Driver_USB::Close(u32)
{
    open_ = false;
    if (transport_) {
        transport_->Close();
        transport_.reset();
    }
    packetFill_ = 0;
    readPosition_ = 0;
    return SetResult(0);
}

u32 Driver_USB::GetCommStatus(tag_QVL_CommStatus* status) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    std::memset(status, 0, sizeof(*status));
    string_CopyTo(name_, status->name, sizeof(status->name), true);
    return SetResult(0);
}

u32 Driver_USB::RunModeEntry(u8, const u16*)
{
    return SetResult(0);
}

u32 Driver_USB::EnableCommPort(bool)
{
    return SetResult(0);
}

u32 Driver_USB::SetBaudrate(u32)
{
    return SetResult(0);
}

u32 Driver_USB::SetTimeout(u32 milliseconds)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    timeout_ = milliseconds == 0 ? DEFAULT_TIMEOUT_MS : milliseconds;
    // The transfer time-out stays above the device's own reply time.
    transport_->SetTimeout(static_cast<u32>(std::min<u64>(static_cast<u64>(milliseconds) + 5000, 0xFFFFFFFFu)));
    return SetResult(0);
}

u32 Driver_USB::GetTimeout() const
{
    return open_ ? timeout_ : 0;
}

void Driver_USB::SetDataWait(u32) {}

void Driver_USB::SetFrameWait(u32) {}

void Driver_USB::SetMode(u32, u32) {}

u32 Driver_USB::SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if ((sendLength != 0 && send == nullptr) || (recvLength != 0 && recv == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // The reads for the answer wait before the request goes out.
    const u32 held = packetFill_ - readPosition_;
    if (recvLength > held) {
        lastAnswer_ = recvLength - held;
        if (!transport_->Expect(lastAnswer_)) return SetResult(qvlerr::TOOL_COMMUNICATION);
    }
    if (!transport_->Send(sendLength, send)) return SetResult(qvlerr::TOOL_COMMUNICATION);

    u32 delivered = 0;
    while (delivered < recvLength) {
        if (readPosition_ == packetFill_) {
            u32 length = 0;
            if (!transport_->RecvPacket(packet_.data(), &length)) return SetResult(qvlerr::TOOL_COMMUNICATION);
            readPosition_ = 0;
            packetFill_ = std::min<u32>(length, static_cast<u32>(packet_.size()));
            if (packetFill_ == 0) return SetResult(qvlerr::TOOL_COMMUNICATION);
        }
        const u32 n = std::min(packetFill_ - readPosition_, recvLength - delivered);
        std::memcpy(recv + delivered, packet_.data() + readPosition_, n);
        delivered += n;
        readPosition_ += n;
        if (readPosition_ == packetFill_) {
            packetFill_ = 0;
            readPosition_ = 0;
        }
    }
    return SetResult(0);
}

void Driver_USB::DiscardInput()
{
    packetFill_ = 0;
    readPosition_ = 0;
    if (!open_ || !transport_->Expect(0)) return;
    // What the device sent since the last exchange is held by the read the
    // transport keeps waiting, so a look waits for nothing.
    u32 length = 0;
    if (!transport_->RecvPacketWithin(packet_.data(), &length, 0) || length == 0) return;
    // A doubled or late answer, whose further packets each come a
    // transfer's time after the one before: it is read off for the grace
    // period, as after a failed exchange.
    _ReadOff(STALE_ANSWER_GRACE_MS);
}

void Driver_USB::DiscardInputFor(u32 milliseconds)
{
    packetFill_ = 0;
    readPosition_ = 0;
    if (open_) _ReadOff(milliseconds);
}

void Driver_USB::_ReadOff(u32 milliseconds)
{
    // What comes is at most about another answer of the last one's size:
    // reads wait for all of it and one more, so that it reaches the host at
    // the device's pace and not at that of the caller, who may be held up.
    if (!transport_->Expect(lastAnswer_)) return;
    // Past the time, what the waiting reads have brought in is still read
    // off, but no more than they hold: a device that goes on sending does
    // not hold the caller.
    const u32 packetSize = std::max<u32>(static_cast<u32>(packet_.size()), 1);
    u32 overtime = lastAnswer_ / packetSize + 2;
    const u64 start = SteadyClockMs();
    for (;;) {
        const u64 elapsed = SteadyClockMs() - start;
        const u32 wait = elapsed < milliseconds ? static_cast<u32>(milliseconds - elapsed) : 0;
        if (wait == 0 && overtime-- == 0) return;
        u32 length = 0;
        // A read that ends without a packet has waited all the time it was
        // given; an empty packet ends what the device had to send.
        if (!transport_->RecvPacketWithin(packet_.data(), &length, wait) || length == 0) return;
    }
}
