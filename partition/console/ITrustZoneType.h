// How the console shows and reads one group of trust-zone devices:
// which partitions exist and what they are called, whether a protection
// level is shown, how the device is initialised and how the command line's
// boundary values become the six partition sizes.
#pragma once

#include "console/ConsoleRecords.h"
#include "core/HaloTypes.h"
#include "core/ITessaroTrustZone.h"

namespace TessaroElectronics::HALOConsole {

using TessaroTrustZoneDebug::HALO_AUTH_LEVEL;
using TessaroTrustZoneDebug::HALO_DBG_LEVEL;
using TessaroTrustZoneDebug::HALO_DLM_STATE;
using TessaroTrustZoneDebug::HALO_IDAU_REGION;
using TessaroTrustZoneDebug::HALO_PROT_LEVEL;
using TessaroTrustZoneDebug::ITessaroTrustZone;

class ITrustZoneType {
public:
    virtual ~ITrustZoneType() = default;

    virtual void printInitializationMessage() = 0;
    // The sizes about to be programmed; the values are decimal texts in kB.
    virtual void printSetBoundaryMessage(const BOUNDARY_PARAMS& params) = 0;
    // Reads the lifecycle state and, where the group has them, the protection
    // and authentication levels, printing progress and results.
    virtual bool getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState,
                                     HALO_DBG_LEVEL& debugLevel, HALO_PROT_LEVEL& protLevel,
                                     HALO_AUTH_LEVEL& authLevel) = 0;
    virtual void printDeviceStatusMessage(const DLM_STRING_PARAMS& dlm, const BOUNDARY_PARAMS& boundaries,
                                          const PL_STRING_PARAMS& pl) = 0;
    // True: initialised with the initialise command; false: with the erase-all.
    virtual bool supportInitializationCommand() = 0;
    virtual HALO_IDAU_REGION getHaloMemoryPartitions(const BOUNDARY_PARAMS& params) = 0;
    // The group's lifecycle beyond OEM is a protection level.
    virtual bool hasProtectionLevel() = 0;
};

}  // namespace TessaroElectronics::HALOConsole
