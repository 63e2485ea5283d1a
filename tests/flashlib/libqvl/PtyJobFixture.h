#pragma once

#include <vector>

#include "flashlib/families/classic/ProgrammingJobOracle.h"
#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/PtyPeer.h"

// The job against one simulated device in boot mode behind the line, judged
// by srec_cat and python's crcmod.
template <class Device>
class PtyJobTest : public QvlJobSession {
protected:
    using Bytes = std::vector<u8>;

    Device device;
    PtyPeer peer{[this](const Bytes& chunk) { return device.Feed(chunk); }};
    ProgrammingJobOracle oracle{folder, input};
};
