// Carries out the console's work on one device: has the behaviour create the
// trust-zone object, connects, performs each action asked for, disconnects,
// and prints progress and outcomes. Every operation answers success.
#pragma once

#include <memory>
#include <string>

#include "console/ConsoleRecords.h"
#include "console/GrammarTables.h"
#include "console/IEmulatorBehavior.h"
#include "console/ITrustZoneType.h"
#include "core/HaloTypes.h"

namespace TessaroElectronics::HALOConsole {

class OperationManager {
public:
    OperationManager(std::unique_ptr<IEmulatorBehavior> behavior, const CONNECTION_PARAMS& params);
    // Deletes the trust-zone object, the behaviour and the presentation, in that order.
    virtual ~OperationManager();
    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;

    void initializeHaloObject(HALOCS_LANG_TYPE language);
    void presetComPortResetSignal(HALOCS_RESETSIGNAL_TYPE resetSignal, HALOCS_RTS_DTR_TYPE rts,
                                  HALOCS_RTS_DTR_TYPE dtr);
    bool startConnection(const CONNECTION_PARAMS& params);
    // With the maker's tools the erase-all is asked for while connecting.
    bool preConnectionInitialize();
    bool postConnectionInitialize();
    bool initializeDevice();
    bool setIdauBoundaries(const BOUNDARY_PARAMS& params);
    // A lifecycle target, as a protection level where the group has one.
    bool transitionSecurityState(HALOCS_DLM_TYPE target);
    bool transitionDlmState(HALOCS_DLM_TYPE target);
    bool transitionProtLevel(HALOCS_PL_TYPE target);
    bool displayCurrentStatus();
    void disconnectDevice();
    void setTrustZoneType(TessaroTrustZoneDebug::HALO_MCUTZ_TYPE type);
    bool isSipFlashSupported();

    // The console's values as the core's.
    static TessaroTrustZoneDebug::HALO_LANGUAGE getHaloLanguageFromArgument(HALOCS_LANG_TYPE value);
    static TessaroTrustZoneDebug::HALO_DEVICE_FAMILY getHaloDeviceFamilyFromArgument(HALOCS_DEVICE_FAMILY_TYPE value);
    static TessaroTrustZoneDebug::HALO_BOOT_MODE getHaloBootInterfaceFromArgument(HALOCS_BOOTIF_TYPE value);
    static TessaroTrustZoneDebug::HALO_SPECIFIED_CONNECTION getHaloConnMethodFromArgument(
        HALOCS_CONNECTION_METHOD_TYPE value);
    static TessaroTrustZoneDebug::HALO_COM_RESET_SIGNAL getHaloResetSignalFromArgument(HALOCS_RESETSIGNAL_TYPE value);
    static TessaroTrustZoneDebug::HALO_COM_RESET_RTS_DTR getHaloRtsDtrSettingFromArgument(HALOCS_RTS_DTR_TYPE value);
    static TessaroTrustZoneDebug::HALO_DLM_STATE getHaloDlmStateFromArgument(HALOCS_DLM_TYPE value);
    static TessaroTrustZoneDebug::HALO_PROT_LEVEL getHaloProtLevelFromArgument(HALOCS_PL_TYPE value);

    // Display names of the core's values.
    static std::string getDLMStateString(TessaroTrustZoneDebug::HALO_DLM_STATE value);
    static std::string getDBGString(TessaroTrustZoneDebug::HALO_DBG_LEVEL value);
    static std::string getProtLevelString(TessaroTrustZoneDebug::HALO_PROT_LEVEL value);
    static std::string getAuthLevelString(TessaroTrustZoneDebug::HALO_AUTH_LEVEL value);

private:
    std::unique_ptr<TessaroTrustZoneDebug::ITessaroTrustZone> trustZone;
    std::unique_ptr<IEmulatorBehavior> behavior;
    std::unique_ptr<ITrustZoneType> trustZoneType;
    bool initializeRequested = false;
};

}  // namespace TessaroElectronics::HALOConsole
