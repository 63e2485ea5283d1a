#pragma once

#include <vector>

#include "sim/GenericBootSim.h"
#include "sim/KilnFSim.h"

namespace sim {

// A KilnF device from reset: it speaks the generic boot protocol until it has
// answered the boot-code request (0x55) with its KilnF boot code, then its own
// framed protocol.
class KilnFBootDevice {
public:
    KilnFBootDevice()
    {
        boot.bootCode = 0xC1;
        boot.clockModes = {0x00};
        boot.ExpectLongSync(true);
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        if (framed_) return kilnf.Feed(chunk);
        std::vector<u8> out = boot.Feed(chunk);
        framed_ = !boot.commands.empty() && boot.commands.back() == std::vector<u8>{0x55};
        return out;
    }

    GenericBootSim boot;
    KilnFSim kilnf;

private:
    bool framed_ = false;
};

}  // namespace sim
