#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/AbstractDriver.h"
#include "link/AbstractORVUsb.h"

// The link to a device in USB boot mode: a plain byte pipe over two bulk
// endpoints. Replies arrive in packets; what an exchange did not ask for is
// kept for the next one of its request.
class Driver_USB : public AbstractDriver {
public:
    Driver_USB() = default;
    ~Driver_USB() override;

    u32 GetType() const override;
    u32 GetInterfaceType() const override;
    bool IsSupportedBaudrate(u32 rate) const override;
    u32 Open(const char* port, u32 interfaceType, u32 flags) override;
    u32 Close(u32 closeType) override;
    u32 GetCommStatus(tag_QVL_CommStatus* status) const override;
    u32 RunModeEntry(u8 count, const u16* sequence) override;
    u32 EnableCommPort(bool enable) override;
    u32 SetTimeout(u32 milliseconds) override;
    u32 GetTimeout() const override;
    u32 SetBaudrate(u32 rate) override;
    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override;
    u32 GetTransferSize() const override;
    void SetDataWait(u32 microseconds) override;
    void SetFrameWait(u32 microseconds) override;
    void SetMode(u32 mode, u32 value) override;
    // The rest of the packet held, and what the device has sent since the
    // last exchange; on a quiet link nothing is waited for.
    void DiscardInput() override;
    void DiscardInputFor(u32 milliseconds) override;

    static u32 GetCommList(u32 most, tag_QVL_CommListInfo* records);

private:
    // Reads off packets until one is waited for in vain for the rest of
    // the time, or past it until the reads waiting have none or have given
    // what they hold.
    void _ReadOff(u32 milliseconds);

    std::unique_ptr<AbstractORVUsb> transport_;
    std::string name_;
    bool open_ = false;
    u32 timeout_ = 5000;
    std::vector<u8> packet_;
    u32 packetFill_ = 0;
    u32 readPosition_ = 0;
    u32 lastAnswer_ = 0;  // bytes the last exchange's reads were for
};
