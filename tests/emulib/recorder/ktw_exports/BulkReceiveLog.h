#pragma once

#include <cstdint>
#include <vector>

#include "link/ComCtrl.h"
#include "sim/emu/EmuSim.h"

// The host's bulk receive with a note of the count each call asks for,
// before the simulator answers it. Install() puts it in the library's
// transport in place of the simulator's own callback.
struct BulkReceiveLog {
    static inline std::vector<long> asked;

    static int32_t ReceiveBlockH(unsigned char* data, long* count)
    {
        asked.push_back(*count);
        return emusim::EmuSim::ReceiveBlockH(data, count);
    }
    static void Install()
    {
        using S = emusim::EmuSim;
        asked.clear();
        SetCOMFuncAddr(S::SendBlock, S::ReceiveBlock, ReceiveBlockH, S::ReceivePolling, S::SetTimeOut, S::Lock,
                       S::UnLock, S::SetTransferSize);
    }
};
