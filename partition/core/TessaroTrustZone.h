// What every trust-zone back end shares: the library's lifetime, the rules
// for reading and changing lifecycle state, protection level,
// authentication level and boundaries, the device-group behaviour and the
// error texts. The exchanges with the device are the back end's hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorHandler.h"
#include "core/ITessaroTrustZone.h"
#include "core/ITzTypeBehavior.h"
#include "core/JsonSupportType.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class TessaroTrustZone : public ITessaroTrustZone {
public:
    TessaroTrustZone();
    TessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language);
    // Forgets the library handle without unloading it: that is terminate's work.
    ~TessaroTrustZone() override;
    TessaroTrustZone(const TessaroTrustZone&) = delete;
    TessaroTrustZone& operator=(const TessaroTrustZone&) = delete;

    bool initialize(std::string& err) override;
    bool terminate(std::string& err) override;
    bool disconnectJtagBootFirmwareComms(std::string& err) override;
    bool checkSipFlashAvailability(bool& present, std::string& err) override;
    bool getCurrentDLM(HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel, std::string& err) override;
    bool getCurrentProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel,
                                    std::string& err) override;
    bool getCurrentIDAU(HALO_IDAU_REGION& region, std::string& err) override;
    bool setDLMState(HALO_DLM_STATE target, std::string& err) override;
    bool setProtLevel(HALO_PROT_LEVEL target, std::string& err) override;
    bool setIDAUBoundaries(const HALO_IDAU_REGION& region, std::string& err) override;
    bool initializeDevice(std::string& err) override;
    bool allAreaErasure(std::string& err) override;
    void presetEncSignedProvSwFilePath(const std::string&) override {}
    bool authenticateDevice(HALO_AUTH_LEVEL target, const std::vector<std::uint8_t>& key,
                            std::string& err) override;
    void setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION) override {}
    bool setIpAddressAndPortForIpConnection(const std::string&, int) override { return false; }
    void presetComPortResetSignalControl(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                         HALO_COM_RESET_RTS_DTR dtr) override;
    std::string getThirdPartyEmulatorDescription() override { return {}; }
    bool isJsonSupportFileSelected() override { return jsonSupportFileSelected_; }
    std::string getDependencyVersion() override { return dependencyVersion_; }
    std::string getDependencyFilePath() override { return dllPath_; }

    const std::string& getDllPath() const { return dllPath_; }
    void setDllPath(const std::string& path) { dllPath_ = path; }
    HALO_LANGUAGE getLanguage() const { return language_; }
    void setLanguage(HALO_LANGUAGE language) { language_ = language; }
    void* getDllHandle() const { return dllHandle_; }
    void setDllHandle(void* handle) { dllHandle_ = handle; }
    ErrorHandler& getErrorHandler() { return errorHandler_; }
    // Null until a device told its type.
    ITzTypeBehavior* getTzType() const { return tzType_.get(); }
    // Installs the behaviour of the type's device group.
    void setTzType(HALO_MCUTZ_TYPE type);
    void clearTzType() { tzType_.reset(); }
    const std::string& getBaseDirectory() const { return baseDirectory_; }
    // Keeps the directory with a trailing slash.
    void setBaseDirectory(const std::string& directory);
    void setIsJsonSupportFileSelected(bool selected) { jsonSupportFileSelected_ = selected; }
    HALO_COM_RESET_SIGNAL getComResetSignalControl() const { return comResetSignalControl_; }
    HALO_COM_RESET_RTS_DTR getComRtsSetting() const { return comRtsSetting_; }
    HALO_COM_RESET_RTS_DTR getComDtrSetting() const { return comDtrSetting_; }

    // The base rules of a lifecycle change, then the device group's.
    bool canSetTargetDLM(HALO_DLM_STATE current, HALO_DLM_STATE target, std::string& err);
    bool canSetTargetPL(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err);
    // False for a device code above 8; code 4 is the device group's to read.
    bool getDlmInfoFromDlmCode(std::uint8_t code, HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel);

    // Device codes; 0xFF for a value that has none.
    static std::uint8_t getDlmCodeFromDlmState(HALO_DLM_STATE state);
    static std::uint8_t getProtectionLevelCode(HALO_PROT_LEVEL level);
    static std::uint8_t getAuthenticationLevelCode(HALO_AUTH_LEVEL level);
    // False for a code that names no level.
    static bool getProtLevelFromCode(std::uint8_t code, HALO_PROT_LEVEL& level);
    static bool getAuthLevelFromCode(std::uint8_t code, HALO_AUTH_LEVEL& level);

    // Loads the library at dllPath and binds its functions.
    bool loadDll(std::string& err);
    bool unloadDll(std::string& err);
    // Where the newest runtime-dependency file under the base directory
    // puts the dependency's Linux library; records the file's version.
    bool getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName dependency,
                                              const std::string& baseDirectory, std::string& directory,
                                              std::string& fileName);
    // Makes the master-CPU bit of a two-core device agree with the core
    // that answers.
    bool setMasterCpuIdentificationBit(std::string& err);

protected:
    // Binds the library's functions after loading.
    virtual void getDllProcAddresses() = 0;
    // Each hook performs one exchange. On failure it leaves the failure's
    // text in err and, for a failure of the core's own, its code as the
    // error handler's last code.
    virtual bool sendGetCurrentDLMCommand(std::uint8_t& dlmCode, std::string& err) = 0;
    virtual bool sendGetCurrentPLCommand(std::uint8_t& plCode, std::string& err) = 0;
    virtual bool sendGetCurrentALCommand(std::uint8_t& alCode, std::string& err) = 0;
    virtual bool sendGetCurrentIDAUCommand(HALO_IDAU_REGION& region, std::string& err) = 0;
    virtual bool sendSipFlashVariousRequestCommand(std::string& err) = 0;
    virtual bool sendSetDLMStateCommand(HALO_DLM_STATE current, HALO_DLM_STATE target, std::string& err) = 0;
    virtual bool sendSetPLCommand(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err) = 0;
    virtual bool sendSetIDAUBoundariesCommand(const HALO_IDAU_REGION& region, std::string& err) = 0;
    virtual bool sendInitializeCommand(HALO_DLM_STATE current, std::string& err) = 0;
    virtual bool sendAllAreaErasureCommand(std::string& err) = 0;
    virtual bool sendAuthenticationCommand(HALO_AUTH_LEVEL current, HALO_AUTH_LEVEL target,
                                           const std::vector<std::uint8_t>& key, std::string& err) = 0;
    virtual bool sendParamRequestMasterCpuCommand(HALO_CORE& core, std::string& err) = 0;
    // Addresses are inclusive.
    virtual bool sendWriteCommand(std::uint32_t start, std::uint32_t end, const std::vector<std::uint8_t>& data,
                                  std::string& err) = 0;
    // data ends up holding end - start + 1 bytes.
    virtual bool sendReadCommand(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data,
                                 std::string& err) = 0;
    virtual bool getTZTypeFromCode(std::uint8_t code, HALO_MCUTZ_TYPE& type) = 0;

    // err = the code's text in the object's language; false.
    bool reportError(HALOAPI_ERROR_CODE code, std::string& err);
    // err = "Operation is successful." in the object's language; true.
    bool reportSuccess(std::string& err);
    // True when every library function a call needs is bound; otherwise
    // core error 4, and the call is not made.
    template <typename... Functions>
    bool bound(std::string& err, Functions*... functions)
    {
        return (... && (functions != nullptr)) || reportError(HALOAPI_ERROR_CODE::DLL_LOAD_FAILED, err);
    }

private:
    // The device group's behaviour, or false with core error 8 before a
    // device told its type.
    bool requireTzType(std::string& err);
    bool readProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel, std::string& err);

    std::string dllPath_;
    HALO_LANGUAGE language_ = HALO_LANGUAGE::ENGLISH;
    void* dllHandle_ = nullptr;
    ErrorHandler errorHandler_;
    std::unique_ptr<ITzTypeBehavior> tzType_;
    std::string baseDirectory_;
    std::string dependencyVersion_;
    bool jsonSupportFileSelected_ = false;
    HALO_COM_RESET_SIGNAL comResetSignalControl_ = HALO_COM_RESET_SIGNAL::AUTOMATIC;
    HALO_COM_RESET_RTS_DTR comRtsSetting_ = HALO_COM_RESET_RTS_DTR::YES;
    HALO_COM_RESET_RTS_DTR comDtrSetting_ = HALO_COM_RESET_RTS_DTR::INVERT;
};

// Compares two boundary sets as the type's device group does.
bool areEqualIDAURegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second, HALO_MCUTZ_TYPE type);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
