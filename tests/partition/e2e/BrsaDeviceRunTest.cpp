// brsa from the staging folder that holds this project's own flash-programming
// library, against a simulated trust-zone device on a serial line.
#include <gtest/gtest.h>

#include <string>

#include "BrsaProcess.h"
#include "partition/core/TempDir.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

namespace {

constexpr u8 LYX_BOOT_CODE = 0xC6;

TEST(BrsaDeviceRun, StatusOfASimulatedDeviceOnASerialPortPrintsTheStatusBlocksAndExitsZero)
{
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[&sim](const std::vector<u8>& chunk) { return sim.Feed(chunk); }};
    TempDir output;

    // A pty has no modem lines: the run asks for a line without reset wires,
    // as over a cable that carries none.
    const BrsaResult result =
        BrsaProcess(BRSA_DEVICE_STAGE_DIR,
                    {"-action", "status", "-emutype", "comport", "-emuname", peer.SlavePath(), "-comresetsignal",
                     "direct", "-userts", "no", "-usedtr", "no"},
                    {}, output.path())
            .wait();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Current status of the device\n"
                              "\tDLM state\t: Secure Software Development (SSD)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("END of current status of the device.\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Connection\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Status display\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
}

}  // namespace
