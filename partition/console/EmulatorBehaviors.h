// The behaviour of each probe kind, and their factories.
#pragma once

#include <memory>

#include "console/IEmulatorBehavior.h"

namespace TessaroElectronics::HALOConsole {

class JLinkEmulatorBehavior : public IEmulatorBehavior {
public:
    std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> getHALOAPIObject(
        const std::string& libraryPath, TessaroTrustZoneDebug::HALO_LANGUAGE language) override;
    int getSupplyVoltage(const std::string&) override { return 0; }
    int getBaudRate(const std::string&) override { return 0; }
    TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() override;
    std::string getDisplayEmulatorType() override;
    std::string getDisplayEmulatorSerial(const std::string& emulatorName) override;
    std::string getDisplaySupplyVoltage(int supplyVoltage) override;
    bool isTessaroEmulator() override { return false; }
    bool isUsingQvlLibrary() override { return false; }
};

// A J-Link reached through the flash library.
class JLinkQvlEmulatorBehavior : public JLinkEmulatorBehavior {
public:
    std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> getHALOAPIObject(
        const std::string& libraryPath, TessaroTrustZoneDebug::HALO_LANGUAGE language) override;
    std::string getDisplayEmulatorType() override;
    bool isUsingQvlLibrary() override { return true; }
};

// The maker's own tools; the subclasses name the tool.
class TessaroEmulatorBehavior : public IEmulatorBehavior {
public:
    std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> getHALOAPIObject(
        const std::string& libraryPath, TessaroTrustZoneDebug::HALO_LANGUAGE language) override;
    int getSupplyVoltage(const std::string& text) override;
    int getBaudRate(const std::string& text) override;
    std::string getDisplayEmulatorSerial(const std::string& emulatorName) override;
    std::string getDisplaySupplyVoltage(int supplyVoltage) override;
    bool isTessaroEmulator() override { return true; }
    bool isUsingQvlLibrary() override { return true; }
};

class VeskaEmulatorBehavior : public TessaroEmulatorBehavior {
public:
    TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() override;
    std::string getDisplayEmulatorType() override;
};

class VeskaLiteEmulatorBehavior : public TessaroEmulatorBehavior {
public:
    TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() override;
    std::string getDisplayEmulatorType() override;
};

// A serial port: the target has its own supply, the name is a port name.
class ComPortEmulatorBehavior : public TessaroEmulatorBehavior {
public:
    int getSupplyVoltage(const std::string&) override { return 0; }
    TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() override;
    std::string getDisplayEmulatorType() override;
    std::string getDisplayEmulatorSerial(const std::string& emulatorName) override;
};

// A vendor probe through its own library.
class PartnerEmulatorBehavior : public IEmulatorBehavior {
public:
    std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> getHALOAPIObject(
        const std::string& libraryPath, TessaroTrustZoneDebug::HALO_LANGUAGE language) override;
    int getSupplyVoltage(const std::string& text) override;
    int getBaudRate(const std::string& text) override;
    TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() override;
    std::string getDisplayEmulatorType() override;
    std::string getDisplayEmulatorSerial(const std::string& emulatorName) override;
    std::string getDisplaySupplyVoltage(int supplyVoltage) override;
    bool isTessaroEmulator() override { return false; }
    bool isUsingQvlLibrary() override { return false; }
};

namespace EmulatorBehaviors {

std::unique_ptr<IEmulatorBehavior> getVeskaBehavior();
std::unique_ptr<IEmulatorBehavior> getVeskaLiteBehavior();
std::unique_ptr<IEmulatorBehavior> getJLinkBehavior();
std::unique_ptr<IEmulatorBehavior> getJLinkQvlBehavior();
std::unique_ptr<IEmulatorBehavior> getComPortBehavior();
std::unique_ptr<IEmulatorBehavior> getPartnerBehavior();

// Decimal number of a command-line text, 0 for an empty one; throws
// std::invalid_argument or std::out_of_range for no number or one beyond int.
int numberFromText(const std::string& text);
// Hundredths of a volt as volts: 330 is 3.30, 305 is 3.05, whole volts keep
// one zero (500 is 5.0); 0 is the target's own supply.
std::string formatSupplyVoltage(int supplyVoltage);
// The probe's serial number in upper case; automatic selection when empty.
std::string upperCaseSerial(const std::string& emulatorName);

}  // namespace EmulatorBehaviors

}  // namespace TessaroElectronics::HALOConsole
