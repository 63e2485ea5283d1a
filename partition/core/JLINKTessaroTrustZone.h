// The back end that reaches the device's boot firmware through a J-Link
// probe: over the probe's UART or CDC serial functions, or as 32-bit words
// through the device's JTAG-boot registers over SWD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/JLinkBootFwBehaviour.h"
#include "core/PartnerTessaroTrustZone.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class JLINKTessaroTrustZone : public PartnerTessaroTrustZone {
public:
    JLINKTessaroTrustZone();
    JLINKTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language, const std::string& baseDirectory);
    ~JLINKTessaroTrustZone() override;

    bool disconnectJtagBootFirmwareComms(std::string& err) override;
    void setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION method) override { method_ = method; }
    bool setIpAddressAndPortForIpConnection(const std::string& address, int port) override;
    HALO_SPECIFIED_CONNECTION getConnectionMethod() const { return method_; }

    void setDefaultDllFilePath();
    // Selects the probe named by name before it is opened.
    virtual bool specifyEmulator(const std::string& name, std::string& err);

    IJLinkBootFwBehaviour* getJLinkBootFwBehaviour() const { return pinBehaviour_.get(); }
    void setJLinkBootFwBehaviour(std::unique_ptr<IJLinkBootFwBehaviour> behaviour);

protected:
    void getDllProcAddresses() override;
    bool startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int supplyVoltage, int speed,
                              std::string& err) override;
    bool disconnectDevice(std::string& err) override;
    int readData(std::uint8_t* buffer, unsigned int length, std::string& err) override;
    int writeData(const std::uint8_t* buffer, unsigned int length, std::string& err) override;
    bool basicSendReceive(const std::uint8_t* send, int sendLength, std::uint8_t* receive, int receiveLength,
                          int timeoutMs, std::string& err) override;

    bool readDpRegister(std::int8_t address, std::uint32_t& value);
    bool writeDpRegister(std::int8_t address, std::uint32_t value);
    bool readApRegister(std::int8_t address, std::uint32_t& value);
    bool writeApRegister(std::int8_t address, std::uint32_t value);
    bool writeMemoryJtag(std::uint32_t address, std::uint32_t value, std::string& err);
    bool readMemoryJtag(std::uint32_t address, std::uint32_t& value, std::string& err);
    bool waitForMemoryJtag(std::uint32_t address, std::uint32_t mask, std::uint32_t expected, int timeoutMs,
                           std::string& err);
    bool enableDap(std::string& err);
    bool disableDap(std::string& err);
    bool clearAbortDap(std::string& err);
    bool sendToBootFirmJtag(std::uint32_t word, std::string& err);
    bool receiveFromBootFirmJtag(std::uint32_t& word, int timeoutMs, std::string& err);
    bool basicSendReceiveJtagBoot(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                  int receiveLength, int timeoutMs, std::string& err);

    bool sciBootInitialization(int baud, std::string& err);
    bool jtagBootInitialization(int speed, std::string& err);
    bool jtagResetPhase(int speed, std::string& err);
    bool setResetLevel(unsigned char level);
    void setResetLow(bool low);
    void setTckLow(bool low);
    void setTmsLow(bool low);
    void instantiateAndSetJLinkBootFwBehaviourPointer(HALO_DEVICE_FAMILY family);

private:
    struct Api;
    // The core text of code with the step's debug ID appended; false.
    bool debugError(HALOAPI_ERROR_CODE code, std::uint32_t debugId, std::string& err);
    bool pollCtrlStat(std::uint32_t expected, std::uint32_t readId, std::uint32_t timeoutId, std::string& err);
    bool selectMemoryWord(std::uint32_t address, std::uint32_t cswId, std::uint32_t tarId, std::string& err);

    HALO_SPECIFIED_CONNECTION method_ = HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER;
    std::string ipAddress_;
    int ipPort_ = 0;
    bool ipPreset_ = false;
    bool uartThroughTable_ = false;
    std::unique_ptr<IJLinkBootFwBehaviour> pinBehaviour_;
    std::unique_ptr<Api> api_;
};

// The caller owns the object.
ITessaroTrustZone* createJLinkTrustZoneObject(std::string dllPath, HALO_LANGUAGE language,
                                              const std::string& baseDirectory);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
