#pragma once

#include <vector>

#include "sim/GenericBootSim.h"
#include "sim/ZantSim.h"

namespace sim {

// A Drov or ZANT Gen2 device from reset: the generic boot protocol until it
// has answered the boot-code request (0x55), then its own framed protocol.
class ZantBootDevice {
public:
    explicit ZantBootDevice(bool gen2 = false) : zant(gen2)
    {
        boot.bootCode = gen2 ? 0xC5 : 0xC9;
        boot.clockModes = {0x00};
        boot.ExpectLongSync(true);
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        if (framed_) return zant.Feed(chunk);
        std::vector<u8> out = boot.Feed(chunk);
        framed_ = !boot.commands.empty() && boot.commands.back() == std::vector<u8>{0x55};
        return out;
    }

    GenericBootSim boot;
    ZantSim zant;

private:
    bool framed_ = false;
};

}  // namespace sim
