// brsa from the staging folder that holds this project's own flash-programming
// library, against a simulated trust-zone device on a serial line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "BrsaProcess.h"
#include "partition/core/TempDir.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

namespace {

constexpr u8 LYX_BOOT_CODE = 0xC6;

// A run that asks for the status of the device on the line. A pty has no
// modem lines: the run asks for a line without reset wires, as over a cable
// that carries none.
std::vector<std::string> StatusArguments(const PtyPeer& peer)
{
    return {"-action", "status", "-emutype", "comport", "-emuname", peer.SlavePath(), "-comresetsignal", "direct",
            "-userts", "no", "-usedtr", "no"};
}

BrsaResult StatusRun(const PtyPeer& peer)
{
    TempDir output;
    return BrsaProcess(BRSA_DEVICE_STAGE_DIR, StatusArguments(peer), {}, output.path()).wait();
}

void ExpectTheStatusOfTheDevice(const BrsaResult& result)
{
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Current status of the device\n"
                              "\tDLM state\t: Secure Software Development (SSD)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("END of current status of the device.\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Connection\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Status display\t\t: SUCCESSFUL! \n"), std::string::npos) << result.out;
}

TEST(BrsaDeviceRun, StatusOfASimulatedDeviceOnASerialPortPrintsTheStatusBlocksAndExitsZero)
{
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[&sim](const std::vector<u8>& chunk) { return sim.Feed(chunk); }};
    ExpectTheStatusOfTheDevice(StatusRun(peer));
}

TEST(BrsaDeviceRun, ARunKilledWhileItHoldsTheSerialPortLeavesThePortToTheNextRun)
{
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    std::atomic<bool> answering{false};
    PtyPeer peer{[&](const std::vector<u8>& chunk) { return answering ? sim.Feed(chunk) : std::vector<u8>{}; }};
    {
        // The device stays silent, so the run waits with the port open until it is killed.
        TempDir output;
        BrsaProcess killed(BRSA_DEVICE_STAGE_DIR, StatusArguments(peer), {}, output.path());
        ASSERT_TRUE(peer.WaitForReceived(1, std::chrono::seconds(20))) << "the run never spoke on the line";
        killed.killHard();
        EXPECT_EQ(killed.wait().status, -1) << "the run ended before it was killed";
    }
    answering = true;
    ExpectTheStatusOfTheDevice(StatusRun(peer));
}

// The connection's master-CPU query of parameter 6 is answered with 0x00,
// which as a lifecycle code reads as Chip Manufacturing, only when the next
// command has gone out: as an answer 8 s late arrives while the status's
// lifecycle query waits. The status shows the device's own state.
TEST(BrsaDeviceRun, AConnectAnswerArrivingDuringTheStatusIsNotTheDevicesState)
{
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    sim.device.parameters[6] = true;
    std::vector<u8> held;
    std::atomic<bool> delivered{false};
    PtyPeer peer{[&](const std::vector<u8>& chunk) {
        const size_t before = sim.device.received.size();
        std::vector<u8> answer = sim.Feed(chunk);
        if (sim.device.received.size() == before || delivered) return answer;
        const sim::KindAFrameIn& frame = sim.device.received.back();
        if (held.empty() && !frame.data && frame.command == 0x52 && frame.payload == std::vector<u8>{0x06}) {
            held = answer;
            return std::vector<u8>{};
        }
        if (held.empty()) return answer;
        held.insert(held.end(), answer.begin(), answer.end());
        delivered = true;
        return held;
    }};

    const BrsaResult result = StatusRun(peer);
    EXPECT_TRUE(delivered);
    ExpectTheStatusOfTheDevice(result);
}

}  // namespace
