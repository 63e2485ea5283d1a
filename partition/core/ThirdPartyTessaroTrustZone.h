// The back end for probes of other makers: the boot packet protocol over a
// vendor probe library named in the "dllinfo" list.
#pragma once

#include <string>

#include "core/PartnerTessaroTrustZone.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class ThirdPartyTessaroTrustZone : public PartnerTessaroTrustZone {
public:
    // Size of the error-text area every library function takes last.
    static constexpr unsigned int ERROR_AREA_SIZE = 512;

    ThirdPartyTessaroTrustZone();
    ThirdPartyTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language, const std::string& baseDirectory);

    std::string getThirdPartyEmulatorDescription() override { return description_; }

    // Finds the list and sets the library path from its first entry.
    void setDefaultDllFilePath();
    bool getPartnerProbeInformation(const std::string& listFile, const std::string& id, std::string& dllName,
                                    std::string& pathName, std::string& description);

protected:
    void getDllProcAddresses() override;
    bool startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int supplyVoltage, int speed,
                              std::string& err) override;
    bool disconnectDevice(std::string& err) override;
    int readData(std::uint8_t* buffer, unsigned int length, std::string& err) override;
    int writeData(const std::uint8_t* buffer, unsigned int length, std::string& err) override;

private:
    using ConnectBoot = int(const char* probe, int supplyVoltage, int speed, char* error);
    using DisconnectBoot = int(char* error);
    using ReadBoot = int(unsigned char* buffer, unsigned int length, char* error);
    using WriteBoot = int(const unsigned char* data, unsigned int length, char* error);
    using SelectInterface = void(int bootInterface);

    ConnectBoot* connectBootForLYX_ = nullptr;
    DisconnectBoot* disconnectBootForLYX_ = nullptr;
    ReadBoot* readDataBoot_ = nullptr;
    WriteBoot* writeDataBoot_ = nullptr;
    SelectInterface* selectBootInterface_ = nullptr;
    std::string description_;
};

// The caller owns the object.
ITessaroTrustZone* createThirdPartyTrustZoneObject(std::string dllPath, HALO_LANGUAGE language,
                                                   const std::string& baseDirectory);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
