/*
 * Declares a driver that implements the AbstractDriver interface on top of a port object it owns,
 * so callers can exchange bytes and drive reset without knowing the port behind it. The reset
 * wiring is held as flags beside the last level and the waits, and this state lasts from one call
 * to the next.
 */
#pragma once

#include <memory>
#include <string>

#include "link/AbstractCom.h"
#include "link/AbstractDriver.h"

// The serial-port link: bytes to the target's boot firmware, and the target's
// reset line through RTS and DTR (directly, inverted or through an external
// flip-flop) and the break state of the transmit line.
class Driver_COM : public AbstractDriver {
public:
    explicit Driver_COM(u32 protocol);
    ~Driver_COM() override;

    u32 GetType() const override;
    u32 GetInterfaceType() const override;
    bool IsSupportedBaudrate(u32 rate) const override;
    u32 Open(const char* port, u32 interfaceType, u32 flags) override;
    u32 Close(u32 closeType) override;
    u32 GetCommStatus(tag_QVL_CommStatus* status) const override;
    u32 SetReset(u8 level) override;
    u32 GetReset(u8* level) const override;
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
    void ClearBuffer() override;
    void DiscardInput() override;
    void DiscardInputFor(u32 milliseconds) override;

    // Static, so ports can be listed before any driver object exists.
    static u32 GetCommList(u32 maximum, tag_QVL_CommListInfo* records);

private:
    bool IsPortOpen() const;
    bool _SetResetSignal(bool level);
    bool _SetResetSignalUseFlipFlop(bool level);

    // Sole owner of the port object. Holding it this way also makes the driver itself impossible
    // to copy.
    std::unique_ptr<AbstractCom> port_;
    std::string portName_;
    u32 protocol_;
    u32 interface_ = 0;
    u32 frameWait_ = 0;
    u32 pendingWait_ = 0;
    u8 resetLevel_ = 0;
    bool trafficEnabled_ = false;
    // RTS and DTR each have a use flag and an inversion flag of their own, and all start off.
    bool rtsReset_ = false;
    bool rtsInverted_ = false;
    bool dtrReset_ = false;
    bool dtrInverted_ = false;
    bool flipFlopReset_ = false;
    AbstractCom::eParity trafficParity_ = AbstractCom::PARITY_NONE;
};
