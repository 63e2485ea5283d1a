// The console's policy for one kind of probe: which back end of the core
// serves it, how the command line's voltage and rate become numbers, and how
// the probe is shown.
#pragma once

#include <memory>
#include <string>

#include "core/HaloTypes.h"
#include "core/ITessaroTrustZone.h"

namespace TessaroElectronics::HALOConsole {

class IEmulatorBehavior {
public:
    virtual ~IEmulatorBehavior() = default;

    virtual std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> getHALOAPIObject(
        const std::string& libraryPath, TessaroTrustZoneDebug::HALO_LANGUAGE language) = 0;
    // Hundredths of a volt. Both conversions throw for a text that is no
    // 32-bit decimal number.
    virtual int getSupplyVoltage(const std::string& text) = 0;
    virtual int getBaudRate(const std::string& text) = 0;
    virtual TessaroTrustZoneDebug::HALO_EMULATOR getHaloEmuType() = 0;
    virtual std::string getDisplayEmulatorType() = 0;
    virtual std::string getDisplayEmulatorSerial(const std::string& emulatorName) = 0;
    virtual std::string getDisplaySupplyVoltage(int supplyVoltage) = 0;
    // The maker's own tools, served through the flash library.
    virtual bool isTessaroEmulator() = 0;
    virtual bool isUsingQvlLibrary() = 0;
};

}  // namespace TessaroElectronics::HALOConsole
