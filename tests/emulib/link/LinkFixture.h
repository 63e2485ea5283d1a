#pragma once

#include <gtest/gtest.h>

#include "base/WarningLatch.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/Session.h"
#include "sim/emu/EmuSim.h"

// The link layer wired to a fresh simulator, as a session start leaves it.
class LinkFixture : public ::testing::Test {
protected:
    using S = emusim::EmuSim;

    void SetUp() override
    {
        sim.Attach();
        SetCOMFuncAddr(S::SendBlock, S::ReceiveBlock, S::ReceiveBlockH, S::ReceivePolling, S::SetTimeOut, S::Lock,
                       S::UnLock, S::SetTransferSize);
        InitComctrlData();
        InitQmxIfData_Sys();
        InitQmxCmdData_Sys();
        ClrBFWWarning();
        SetLevelEML(0);
    }

    emusim::EmuSim sim;
};
