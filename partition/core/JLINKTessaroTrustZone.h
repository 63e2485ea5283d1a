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
    // Each calls the library function of the same name and returns its
    // result. The callers make sure the function is bound first.
    virtual const char* JLINKARM_Open();
    virtual void JLINKARM_ClrRESET();
    virtual int JLINKARM_TIF_Select(int interface);
    virtual void JLINKARM_ClrTCK();
    virtual void JLINKARM_SetRESET();
    virtual void JLINKARM_SetTCK();
    virtual void JLINKARM_SetTMS();
    virtual void JLINKARM_ClrTMS();
    virtual void JLINKARM_Close();
    virtual int JLINKARM_EMU_SelectByUSBSN(std::uint32_t serialNumber);
    virtual int JLINK_EMU_SelectByUSBNickname(const char* nickname);
    virtual int JLINKARM_CORESIGHT_Configure(const char* configuration);
    virtual int JLINKARM_CORESIGHT_ReadAPDPReg(std::uint8_t index, std::uint8_t accessPort, std::uint32_t* value);
    virtual int JLINKARM_CORESIGHT_WriteAPDPReg(std::uint8_t index, std::uint8_t accessPort, std::uint32_t value);
    virtual void JLINKARM_SetSpeed(std::uint32_t kHz);
    const char* JLINKARM_OpenEx();
    void JLINKARM_TIF_GetAvailable(std::uint32_t* mask);
    void* JLINK_GetpFunc(int index);
    int JLINKARM_EMU_HasCapEx(int capability);
    int JLINKARM_CDC_SetBaudrate(int baud);
    int JLINKARM_CDC_Read(std::uint8_t* buffer, std::uint32_t length);
    int JLINKARM_CDC_Write(const std::uint8_t* buffer, std::uint32_t length);
    int JLINKARM_EMU_SelectIPBySN(std::uint32_t serialNumber);
    signed char JLINKARM_SelectIP(const char* host, int port);
    int JLINKARM_UART_Init(std::uint32_t baud, std::uint32_t unused);
    int JLINKARM_UART_Write(const std::uint8_t* data, std::uint32_t length);
    int JLINKARM_UART_Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs);
    void JLINKARM_UART_DeInit();

    void getDllProcAddresses() override;
    bool startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int supplyVoltage, int speed,
                              std::string& err) override;
    bool disconnectDevice(std::string& err) override;
    int readData(std::uint8_t* buffer, unsigned int length, std::string& err) override;
    int writeData(const std::uint8_t* buffer, unsigned int length, std::string& err) override;
    bool basicSendReceive(const std::uint8_t* send, int sendLength, std::uint8_t* receive, int receiveLength,
                          int timeoutMs, std::string& err) override;
    // Over SWD the words the boot firmware has ready; over the UART what its
    // read hands over at once.
    int readAvailable(std::uint8_t* buffer, unsigned int length, std::string& err) override;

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
    // The functions every reset and debug-port step of the SWD path calls.
    bool swdFunctionsBound(std::string& err);
    // The four UART functions of the library's function table, when the
    // probe has the capability and the table holds all of them.
    bool takeUartFromFunctionTable();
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
