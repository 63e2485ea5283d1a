// The presentation of each device group.
#pragma once

#include "console/TrustZoneType.h"

namespace TessaroElectronics::HALOConsole {

class CometTrustZoneType : public TrustZoneType {
public:
    void printInitializationMessage() override;
    void printSetBoundaryMessage(const BOUNDARY_PARAMS& params) override;
    bool getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState, HALO_DBG_LEVEL& debugLevel,
                             HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel) override;
    void printDeviceStatusMessage(const DLM_STRING_PARAMS& dlm, const BOUNDARY_PARAMS& boundaries,
                                  const PL_STRING_PARAMS& pl) override;
};

// Initialised by the erase-all; shows neither boundaries nor a status.
class BrioTrustZoneType : public TrustZoneType {
public:
    void printInitializationMessage() override;
    void printSetBoundaryMessage(const BOUNDARY_PARAMS& params) override;
    bool getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState, HALO_DBG_LEVEL& debugLevel,
                             HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel) override;
    bool supportInitializationCommand() override { return false; }
};

// Groups with a protection level; the code NSC size is part of the code
// secure size. The derived groups differ only in the partitions shown.
class LYX5TrustZoneType : public TrustZoneType {
public:
    void printInitializationMessage() override;
    void printSetBoundaryMessage(const BOUNDARY_PARAMS& params) override;
    bool getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState, HALO_DBG_LEVEL& debugLevel,
                             HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel) override;
    void printDeviceStatusMessage(const DLM_STRING_PARAMS& dlm, const BOUNDARY_PARAMS& boundaries,
                                  const PL_STRING_PARAMS& pl) override;
    HALO_IDAU_REGION getHaloMemoryPartitions(const BOUNDARY_PARAMS& params) override;
    bool hasProtectionLevel() override { return true; }

protected:
    virtual ShownSizes shownSizes() const;
};

class LYX5x2TrustZoneType : public LYX5TrustZoneType {
protected:
    ShownSizes shownSizes() const override;
};

class LYX5x2SipTrustZoneType : public LYX5TrustZoneType {
protected:
    ShownSizes shownSizes() const override;
};

class ORVM7ProtectZoneType : public LYX5TrustZoneType {
protected:
    ShownSizes shownSizes() const override;
};

class LYXWTrustZoneType : public LYX5TrustZoneType {
protected:
    ShownSizes shownSizes() const override;
};

}  // namespace TessaroElectronics::HALOConsole
