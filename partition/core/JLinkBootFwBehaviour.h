// Which probe line drives the device's mode pin while the boot firmware is
// entered over the serial line: TCK for LYX devices, TMS for ORV devices.
#pragma once

#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug {

class IJLinkBootFwBehaviour {
public:
    virtual ~IJLinkBootFwBehaviour() = default;
    virtual void sciConnectPinSettings() = 0;
    virtual void sciDisconnectPinSettings() = 0;
    // True drives the line low, false high.
    virtual void setMDLow(bool low) = 0;
};

class JLinkBootFwBehaviour : public IJLinkBootFwBehaviour {
public:
    explicit JLinkBootFwBehaviour(void* library);
    void sciConnectPinSettings() override;
    void sciDisconnectPinSettings() override;

protected:
    void setTckLow(bool low);
    void setTmsLow(bool low);

private:
    using PinCall = void();
    using GetpFunc = void*(int index);
    using PinSetting = int(const std::uint32_t* request, std::uint32_t* answer);

    void pinSettings(const std::uint32_t* request);

    PinCall* setTck_;
    PinCall* clrTck_;
    PinCall* setTms_;
    PinCall* clrTms_;
    GetpFunc* getpFunc_;
};

class LYXJLinkBootFwBehaviour : public JLinkBootFwBehaviour {
public:
    using JLinkBootFwBehaviour::JLinkBootFwBehaviour;
    void setMDLow(bool low) override { setTckLow(low); }
};

class ORVJLinkBootFwBehaviour : public JLinkBootFwBehaviour {
public:
    using JLinkBootFwBehaviour::JLinkBootFwBehaviour;
    void setMDLow(bool low) override { setTmsLow(low); }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
