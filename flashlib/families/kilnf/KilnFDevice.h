#pragma once

#include "api/DeviceInfo.h"
#include "api/KilnFTypeCode.h"
#include "families/kilnf/UtilityKilnF.h"

// The technology questions the KilnF tasks and engines ask of a device description.
inline bool IsKilnFInfo(const DeviceInfo& device, u32 type)
{
    return UtilityKilnF::GetKilnFInfo(device.deviceCode, type) != 0;
}

// A device whose flash-technology record is of the KilnF2 kind.
inline bool IsKilnF2Device(const DeviceInfo& device)
{
    return !device.deviceCode.empty() && device.deviceCode.size() != 4 &&
           device.deviceCode[0] == KilnFTypeCode::KIND_KILNF2;
}
