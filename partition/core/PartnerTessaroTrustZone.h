// The back end that speaks the boot firmware's packet protocol itself. The
// bytes travel through the transport that a probe back end supplies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/TessaroTrustZone.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class PartnerTessaroTrustZone : public TessaroTrustZone {
public:
    PartnerTessaroTrustZone();
    PartnerTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language, const std::string& baseDirectory);

    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                         const std::string& port, int supplyVoltage, int speed, std::string& err) override;
    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                         int supplyVoltage, int speed, std::string& err) override;
    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                         int supplyVoltage, std::string& err) override;
    bool disconnectBootMode(std::string& err) override;
    bool isTrustZoneCompatible(std::string& err) override;
    bool getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string& err) override;

    std::uint8_t getBootCode() const { return bootCode_; }
    HALO_BOOT_MODE getSelectedBootMode() const { return bootMode_; }
    void setSelectedBootMode(HALO_BOOT_MODE mode) { bootMode_ = mode; }
    bool isConnected() const { return connected_; }
    void setConnected(bool connected) { connected_ = connected; }
    HALO_DEVICE_FAMILY getDeviceFamily() const { return family_; }
    void setDeviceFamily(HALO_DEVICE_FAMILY family) { family_ = family; }

    // The packet's length, or 0 when it cannot be built (no output, data
    // missing, or more data than the start byte's packet kind carries).
    static unsigned int createPacket(std::uint8_t start, std::uint8_t command, std::uint8_t* out,
                                     const std::uint8_t* data, unsigned int n);
    static unsigned int createCommandPacket(std::uint8_t command, std::uint8_t* out, const std::uint8_t* data,
                                            unsigned int n);
    static unsigned int createResponsePacket(std::uint8_t command, std::uint8_t* out, const std::uint8_t* data,
                                             unsigned int n);
    // AES-128 CMAC of the challenge under the key, then sixteen 0x01 bytes.
    static void calcResponseValue(const std::uint8_t* key, const std::uint8_t* challenge, std::uint8_t* response);
    static bool requireEndianNoticeCommand(HALO_DEVICE_FAMILY family) { return family == HALO_DEVICE_FAMILY::ORV; }
    // Records the status's core error as the last one.
    std::string getBootErrorMessage(std::uint8_t status, std::uint32_t detail);

protected:
    bool sendGetCurrentDLMCommand(std::uint8_t& dlmCode, std::string& err) override;
    bool sendGetCurrentPLCommand(std::uint8_t& plCode, std::string& err) override;
    bool sendGetCurrentALCommand(std::uint8_t& alCode, std::string& err) override;
    bool sendGetCurrentIDAUCommand(HALO_IDAU_REGION& region, std::string& err) override;
    bool sendSipFlashVariousRequestCommand(std::string& err) override;
    bool sendSetDLMStateCommand(HALO_DLM_STATE current, HALO_DLM_STATE target, std::string& err) override;
    bool sendSetPLCommand(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err) override;
    bool sendSetIDAUBoundariesCommand(const HALO_IDAU_REGION& region, std::string& err) override;
    bool sendInitializeCommand(HALO_DLM_STATE current, std::string& err) override;
    bool sendAllAreaErasureCommand(std::string& err) override;
    bool sendAuthenticationCommand(HALO_AUTH_LEVEL current, HALO_AUTH_LEVEL target,
                                   const std::vector<std::uint8_t>& key, std::string& err) override;
    bool sendParamRequestMasterCpuCommand(HALO_CORE& core, std::string& err) override;
    bool sendWriteCommand(std::uint32_t start, std::uint32_t end, const std::vector<std::uint8_t>& data,
                          std::string& err) override;
    bool sendReadCommand(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data,
                         std::string& err) override;
    bool getTZTypeFromCode(std::uint8_t code, HALO_MCUTZ_TYPE& type) override;

    // The probe's transport. Each fills err when it fails.
    // Opens the probe, marks the object connected and enters boot mode.
    virtual bool startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int supplyVoltage,
                                      int speed, std::string& err) = 0;
    virtual bool disconnectDevice(std::string& err) = 0;
    // Bytes read (0 allowed), negative on failure.
    virtual int readData(std::uint8_t* buffer, unsigned int length, std::string& err) = 0;
    // Negative on failure.
    virtual int writeData(const std::uint8_t* buffer, unsigned int length, std::string& err) = 0;
    // Sends sendLength bytes (none when send is null), then receives exactly
    // receiveLength bytes within timeoutMs.
    virtual bool basicSendReceive(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                  int receiveLength, int timeoutMs, std::string& err);
    // What has arrived, up to length bytes, taken without waiting: the count
    // (0 when nothing has), negative on failure. readData by default.
    virtual int readAvailable(std::uint8_t* buffer, unsigned int length, std::string& err);

    // One exchange: the packet out, a verified reply of replyLength bytes in.
    bool sendCommandReceiveData(std::uint8_t command, const std::uint8_t* packet, unsigned int length,
                                std::uint8_t* reply, unsigned int& replyLength, std::string& err);
    bool sendPacketWithoutReceivingData(std::uint8_t command, const std::uint8_t* packet, unsigned int length,
                                        std::string& err);
    bool verifyReceivedPacket(std::uint8_t command, const std::uint8_t* reply, unsigned int length,
                              std::string& err);
    // A command packet whose reply carries exactly m data bytes, copied out.
    bool processCommandAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n, std::uint8_t* reply,
                               unsigned int m, std::string& err);
    // A command packet answered by a status.
    bool processCommandAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n, std::string& err);
    // A data packet answered by a status.
    bool processResponseAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n, std::string& err);
    bool sciBootCommunicationSetting(std::string& err);
    bool sendEndianNoticeCommand(std::string& err);
    // Waits on the platform's clock.
    static void sleepInMs(unsigned int ms);

private:
    // The packet out (none when absent), then one reply whose head comes
    // within headTimeoutMs.
    bool receiveReply(const std::uint8_t* packet, unsigned int length, std::uint8_t* reply, unsigned int& replyLength,
                      int headTimeoutMs, std::string& err);
    // The replies a packet of this command may get: its own code, or its error form.
    static bool namesCommand(std::uint8_t command, const std::uint8_t* reply);
    bool requestBootCode(std::string& err);
    // Sum and end byte in place.
    static bool isWholePacket(const std::uint8_t* reply, unsigned int length);
    // Drops what the device sent that no packet waits for: all that is
    // queued and, in the grace period after a failed exchange, all that
    // still arrives.
    void dropStaleInput();
    // Receives what the line holds before the serial setting, chunk after
    // chunk while a receive succeeds; false when the line has not gone
    // quiet within the stale-input limit.
    bool drainPendingInput();
    void exchangeFailed();
    bool readBlock(const std::uint8_t* packet, unsigned int length, std::uint8_t* out, std::uint64_t room,
                   std::uint64_t& received, std::string& err);

    std::uint8_t bootCode_ = 0;
    HALO_BOOT_MODE bootMode_ = HALO_BOOT_MODE::SCI;
    bool connected_ = false;
    HALO_DEVICE_FAMILY family_ = HALO_DEVICE_FAMILY::LYX;
    // Until then, input is read off before the next packet.
    std::uint64_t readOffUntil_ = 0;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
