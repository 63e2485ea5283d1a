#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "api/core/Result.h"
#include "families/generic/BootGeneric.h"
#include "link/Driver_COM.h"
#include "sim/GenericBootSim.h"
#include "sim/PtyPeer.h"

namespace {

using Bytes = std::vector<u8>;

// Over a real serial line: the boot-code exchange and a baud-rate change with
// its confirmation, as the device sees them.
TEST(GenericPtyTest, BootCodeAndBaudRateChangeCrossTheLine)
{
    sim::GenericBootSim device;
    device.bootCode = 0xE6;
    PtyPeer peer([&device](const Bytes& chunk) { return device.Feed(chunk); });
    Driver_COM link(1);
    ASSERT_EQ(link.Open(peer.SlavePath().c_str(), 2, 0), 0u);
    ASSERT_EQ(link.EnableCommPort(true), 0u);

    u8 code = 0;
    ASSERT_EQ(BootGeneric::GetBootCodeWithRetry(&link, &code), 0u);
    EXPECT_EQ(code, 0xE6);
    ASSERT_EQ(BootGeneric::SetBaudrate(&link, 115200, 12000000, {{{0x04}}}), 0u);
    std::vector<BootGeneric::AreaInfo> areas;
    ASSERT_EQ(BootGeneric::GetUserROM(&link, areas), 0u);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].end, 0x0007FFFFu);

    EXPECT_EQ(peer.Received(), (Bytes{0x55, 0x3F, 0x06, 0x04, 0x80, 0x04, 0xB0, 0x01, 0x04, 0x7E, 0x06, 0x25}));
    EXPECT_EQ(device.baudChanges.at(0), (std::pair<u32, u32>{115200, 12000000}));
    termios line;
    ASSERT_EQ(tcgetattr(peer.SlaveFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), B115200);
    link.Close(0);
}

// Over a real line a read answered 0.3 s after the host gave up, and one
// answered twice: the reads after them get their own bytes.
TEST(GenericPtyTest, ALateOrDoubledAnswerIsReadOffBeforeTheNextRequest)
{
    sim::GenericBootSim device;
    for (u32 a = 0; a < 0x2200; ++a) device.memory[a] = static_cast<u8>(a ^ (a >> 8));
    int reads = 0;  // the first read is answered late, the second twice
    PtyPeer peer([&](const Bytes& chunk) {
        Bytes answer = device.Feed(chunk);
        if (chunk[0] != 0x52) return answer;
        if (++reads == 1) std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (reads == 2) answer.insert(answer.end(), answer.begin(), answer.end());
        return answer;
    });
    Driver_COM link(1);
    ASSERT_EQ(link.Open(peer.SlavePath().c_str(), 2, 0), 0u);
    ASSERT_EQ(link.EnableCommPort(true), 0u);
    ASSERT_EQ(link.SetTimeout(300), 0u);

    Bytes got(0x100);
    EXPECT_EQ(BootGeneric::Read(&link, got.data(), 0x0000, 0x100, false), qvlerr::TIMEOUT);
    for (u32 start : {0x2000u, 0x2100u}) {
        ASSERT_EQ(BootGeneric::Read(&link, got.data(), start, 0x100, false), 0u) << std::hex << start;
        EXPECT_EQ(got, device.Dump(start, start + 0xFF)) << std::hex << start;
    }
    link.Close(0);
}

}  // namespace
