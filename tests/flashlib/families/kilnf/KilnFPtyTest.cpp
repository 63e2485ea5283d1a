/*
 * Sends the KilnF inquiry and device-type request through the real serial driver over a
 * pseudo-terminal whose far end is the simulator. The test compares the raw bytes that crossed the
 * line, then the type record and frequencies decoded from the answer. The port must be opened and
 * enabled before the first request.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/Result.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/UtilityKilnF.h"
#include "link/Driver_COM.h"
#include "sim/KilnFSim.h"
#include "sim/PtyPeer.h"

namespace {

using Bytes = std::vector<u8>;

// Over a real serial line: the inquiry and the device-type exchange, as the
// device sees them, and the record the library decodes from the answer.
TEST(KilnFPtyTest, InquiryAndDeviceTypeCrossTheLine)
{
    sim::KilnFSim device;
    device.typeCode = {0x25, 0x01, 0x01, 0x00, 0x00, 0x22, 0x00, 0x00};
    device.inputMax = 24000000;
    device.systemMin = 4000000;
    // Whatever the driver writes is fed to the simulator, and the returned bytes go back over the
    // line.
    PtyPeer peer([&device](const Bytes& chunk) { return device.Feed(chunk); });
    Driver_COM link(1);
    ASSERT_EQ(link.Open(peer.SlavePath().c_str(), 2, 0), 0u);
    ASSERT_EQ(link.EnableCommPort(true), 0u);

    ASSERT_EQ(BootKilnF::Inquiry(&link), 0u);
    BootKilnF::TypeCode type;
    BootKilnF::FreqRangeInfo ranges;
    ASSERT_EQ(BootKilnF::GetDeviceType(&link, &type, &ranges), 0u);

    // Three frames of six bytes. In each, the bytes from the second to the checksum add up to zero
    // modulo 256, as in 0x00 + 0x01 + 0x38 + 0xC7 = 0x100. The last repeats the device-type
    // command in a frame that starts with 0x81.
    EXPECT_EQ(peer.Received(), (Bytes{0x01, 0x00, 0x01, 0x00, 0xFF, 0x03, 0x01, 0x00, 0x01, 0x38, 0xC7, 0x03, 0x81,
                                      0x00, 0x01, 0x38, 0xC7, 0x03}));
    const Bytes record(type.bytes, type.bytes + 8);
    EXPECT_EQ(record, device.typeCode);
    EXPECT_EQ(ranges.inputMax, 24000000u);
    EXPECT_EQ(ranges.systemMin, 4000000u);
    EXPECT_EQ(UtilityKilnF::GetKilnFInfo(record, UtilityKilnF::INFO_PROTOCOL), 11u);
    EXPECT_EQ(UtilityKilnF::GetKilnFInfo(record, UtilityKilnF::INFO_CODE_WRITE_UNIT), 4u);
    link.Close(0);
}

}  // namespace
