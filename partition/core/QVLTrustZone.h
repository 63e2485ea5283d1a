// The back end that reaches a trust-zone device through the flash-programming
// library: one library session per connection, the device's state read and
// changed as device information and device options, the library's texts
// passed on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TessaroTrustZone.h"

struct QVL_FLASHHANDLE;

namespace TessaroElectronics::TessaroTrustZoneDebug {

struct QVLFunctions;

// What a connection asks of the library, from the caller's choices.
struct QVLConnectPlan {
    std::uint32_t protocol = 0;
    std::uint32_t tool = 0;
    std::uint32_t interfaceMode = 0;
    std::uint32_t connectSpeed = 0;
    std::uint32_t openFlags = 0;
    std::uint32_t connectOptions = 0;
};

class QVLTrustZone : public TessaroTrustZone {
public:
    QVLTrustZone();
    QVLTrustZone(const std::string& dllPath, HALO_LANGUAGE language, const std::string& baseDirectory);
    ~QVLTrustZone() override;

    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                         const std::string& port, int supplyVoltage, int speed, std::string& err) override;
    // Boot mode SCI.
    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                         int supplyVoltage, int speed, std::string& err) override;
    // Boot mode SCI at 9600 bit/s.
    bool connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                         int supplyVoltage, std::string& err) override;
    bool disconnectBootMode(std::string& err) override;
    bool isTrustZoneCompatible(std::string& err) override;
    bool getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string& err) override;
    void presetEncSignedProvSwFilePath(const std::string& path) override { signedProvSwPath_ = path; }

    std::uint32_t getLastLibraryError() const { return lastLibraryError_; }

    static bool validateDeviceFamily(HALO_DEVICE_FAMILY family, std::uint32_t& protocol);
    static bool validateEmulator(HALO_EMULATOR emulator, std::uint32_t& tool);
    // The open flags of the serial-port tool for the reset presets.
    static std::uint32_t resetSignalFlags(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                          HALO_COM_RESET_RTS_DTR dtr);
    // The rate to switch to: the highest listed rate not above the request.
    static std::uint32_t selectBaudRate(std::int64_t requested, std::uint32_t defaultRate,
                                        const std::vector<std::uint32_t>& listed);

protected:
    void getDllProcAddresses() override;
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

private:
    class TemporaryImage;

    void setDefaultDllFilePath();
    bool planConnection(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                        const std::string& port, int supplyVoltage, int speed, QVLConnectPlan& plan,
                        std::string& err);
    void setComResetSignalBitsForFlags(HALO_DEVICE_FAMILY family, std::uint32_t& flags);
    bool presetZutapokIdCode(std::string& err);
    bool setPowerSupply(int supplyVoltage, std::string& err);
    bool specifyProvSwPath(std::string& err);
    bool adjustBaudRate(int requested, std::string& err);
    // The library's text of its last result; records the result.
    bool getQVLLastError(std::string& err);
    // Reads a device option that must hold at least minimumSize bytes.
    bool getDeviceOption(std::uint32_t option, std::size_t minimumSize, std::vector<std::uint8_t>& data,
                         std::string& err);
    bool programDeviceOption(std::uint32_t option, const std::vector<std::uint8_t>& data, std::string& err);
    bool writeDlmStateCode(std::uint8_t dlmCode, std::uint8_t plCode, std::string& err);
    bool readQvlDlmCodes(std::uint8_t& dlmCode, std::uint8_t& plCode, std::string& err);
    // Calls a library function that answers a result code; an unbound
    // function or a failure gives false with its text.
    template <typename Function, typename... Arguments>
    bool callLibrary(std::string& err, Function* function, Arguments... arguments);

    std::unique_ptr<QVLFunctions> functions_;
    QVL_FLASHHANDLE* qvlHandle_ = nullptr;
    std::uint32_t libraryLanguageId_;
    bool zutapokArmed_ = false;
    std::uint32_t lastLibraryError_ = 0;
    std::string provSwDefaultPath_;
    std::string signedProvSwPath_;
};

// The console's way to a flash-library back end; an empty path takes the
// library from the runtime-dependency file or the program's directory.
std::unique_ptr<ITessaroTrustZone> createQVLTrustZoneObject(const std::string& dllPath, HALO_LANGUAGE language,
                                                            const std::string& baseDirectory);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
