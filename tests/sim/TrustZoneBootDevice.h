#pragma once

#include <vector>

#include "sim/GenericBootSim.h"
#include "sim/TrustZoneSim.h"

namespace sim {

// A trust-zone device on a serial line: the generic boot mode answers the
// synchronisation and the boot-code request, after which the device speaks
// its framed protocol.
class TrustZoneBootDevice {
public:
    explicit TrustZoneBootDevice(TrustZoneSim::Variant variant, u8 bootCode) : device(variant)
    {
        boot.bootCode = bootCode;
        boot.ExpectLongSync(true);
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        if (framed_) return device.Feed(chunk);
        std::vector<u8> out = boot.Feed(chunk);
        framed_ = !boot.commands.empty() && boot.commands.back() == std::vector<u8>{0x55};
        return out;
    }

    GenericBootSim boot;
    TrustZoneSim device;

private:
    bool framed_ = false;
};

}  // namespace sim
