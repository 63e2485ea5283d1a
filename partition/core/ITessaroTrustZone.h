// The one object through which the console reaches a trust-zone device.
// Every operation that takes err writes the text of its outcome into it,
// "Operation is successful." included, and returns true on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/HaloTypes.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Describes a session with one device. A caller runs initialize first, because connecting needs
// the bound library functions, then connectBootMode, then the queries and changes, and finally
// disconnectBootMode and terminate. Choices about the probe and the reset lines are made before
// connecting.
class ITessaroTrustZone {
public:
    // Virtual because createJLinkTrustZoneObject returns a heap object through this type, and
    // deleting it must run the derived destructor.
    virtual ~ITessaroTrustZone() = default;

    // Loads the back-end library and binds its functions.
    virtual bool initialize(std::string& err) = 0;
    virtual bool terminate(std::string& err) = 0;
    // The overloads below leave out first the boot mode, then the speed as well. For J-Link, speed
    // is a baud rate in SCI mode and kHz in SWD mode, and 0 picks the default.
    virtual bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                                 const std::string& port, int supplyVoltage, int speed, std::string& err) = 0;
    virtual bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                                 int supplyVoltage, int speed, std::string& err) = 0;
    virtual bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                                 int supplyVoltage, std::string& err) = 0;
    virtual bool disconnectBootMode(std::string& err) = 0;
    // With J-Link this needs SWD mode and a group with protection levels; it resets the device but
    // does not close the probe.
    virtual bool disconnectJtagBootFirmwareComms(std::string& err) = 0;
    virtual bool isTrustZoneCompatible(std::string& err) = 0;
    virtual bool getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string& err) = 0;
    // The answer is in present; the return value only tells whether the query worked.
    virtual bool checkSipFlashAvailability(bool& present, std::string& err) = 0;
    virtual bool getCurrentDLM(HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel, std::string& err) = 0;
    virtual bool getCurrentProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel,
                                            std::string& err) = 0;
    virtual bool getCurrentIDAU(HALO_IDAU_REGION& region, std::string& err) = 0;
    virtual bool setDLMState(HALO_DLM_STATE target, std::string& err) = 0;
    virtual bool setProtLevel(HALO_PROT_LEVEL target, std::string& err) = 0;
    virtual bool setIDAUBoundaries(const HALO_IDAU_REGION& region, std::string& err) = 0;
    virtual bool initializeDevice(std::string& err) = 0;
    virtual bool allAreaErasure(std::string& err) = 0;
    virtual void presetEncSignedProvSwFilePath(const std::string& path) = 0;
    virtual bool authenticateDevice(HALO_AUTH_LEVEL target, const std::vector<std::uint8_t>& key,
                                    std::string& err) = 0;
    virtual void setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION method) = 0;
    // The J-Link back end stores the address only while the connection method is IP_ADDRESS, so
    // the method has to be set first.
    virtual bool setIpAddressAndPortForIpConnection(const std::string& address, int port) = 0;
    // Takes effect at the next connect.
    virtual void presetComPortResetSignalControl(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                                 HALO_COM_RESET_RTS_DTR dtr) = 0;
    virtual std::string getThirdPartyEmulatorDescription() = 0;
    virtual bool isJsonSupportFileSelected() = 0;
    virtual std::string getDependencyVersion() = 0;
    virtual std::string getDependencyFilePath() = 0;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
