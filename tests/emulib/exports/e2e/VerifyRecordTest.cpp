/*
 * Runs two writes and two fills against a simulator with one stuck RAM byte and checks that the
 * failing read-back ends each with 0 and a filled record. A table row gives the stuck address, the
 * call, the record expected and the last command word that may be logged. Each row gets its own
 * host and simulator, connected before the byte is made stuck and the log cleared, so only the
 * operation's own commands are judged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "emulib/harness/CodeFlashArea.h"
#include "emulib/harness/QmxHost.h"

// A write, fill or code write whose read-back differs stops there and
// answers 0: the host learns of the mismatch from the verify record alone.
namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint16_t kDump = 0x2850, kFill = 0x2851, kWrite = 0x2852;

TEST(VerifyRecordTest, AMismatchStopsTheOperationWithResultZeroAndTheRecordFilled)
{
    struct Case {
        const char* what;
        uint32_t stuckAt;
        std::function<uint32_t(QmxHost&, QMX_VERIFYERR_DATA*)> run;
        QMX_VERIFYERR_DATA record;
        uint16_t lastSent;
    };
    // Each unit is read from this buffer most significant byte first. In the long write, bytes 4
    // to 7 are 05 06 07 08, so 06 lands at kRam + 6; stuck at 0 there, 0x05060708 reads back as
    // 0x05000708.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(600);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = uint8_t(i + 1);
        }
        return b;
    }();
    static const uint8_t pattern[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    // The RAM is little-endian: a unit's value lies least significant byte
    // first, and the record gives the values.
    const Case cases[] = {
        // 512 bytes then 88: the second command never goes out.
        {"long write, first piece", kRam + 6,
         [](QmxHost& h, QMX_VERIFYERR_DATA* v) { return h.WRITE(kRam, kRam + 599, 1, 2, bytes.data(), v); },
         {1, 2, kRam + 4, 0x05060708, 0x05000708}, kDump},
        {"word write", kRam + 3,
         [](QmxHost& h, QMX_VERIFYERR_DATA* v) { return h.WRITE(kRam, kRam + 7, 1, 1, bytes.data(), v); },
         {1, 1, kRam + 2, 0x0304, 0x0004}, kDump},
        {"byte fill", kRam + 9,
         [](QmxHost& h, QMX_VERIFYERR_DATA* v) { return h.FILL(kRam, kRam + 15, 1, 0, 1, pattern, v); },
         {1, 0, kRam + 9, 0xA1, 0x00}, kDump},
        {"long fill", kRam + 0x11,
         [](QmxHost& h, QMX_VERIFYERR_DATA* v) { return h.FILL(kRam + 0x10, kRam + 0x1F, 1, 2, 4, pattern, v); },
         {1, 2, kRam + 0x10, 0xA1B2C3D4, 0xA1B200D4}, kDump},
    };
    for (const Case& c : cases) {
        QmxHost host{QMX_LIBRARY};
        emusim::EmuSim sim;
        ASSERT_EQ(host.Init(sim), 0u);
        mcu::InfoRecord info = mcu::DefaultInfoRecord();
        mcu::SetLeF32(info.data(), mcu::info::kMainClock, 12.5f);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, CodeFlashArea(1, 0x1000).data(), mcu::kInfoSize, info.data()), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.stuck[c.stuckAt] = 0x00;
        sim.log.clear();
        // No expected field is 7, so a field the operation leaves unfilled fails its check.
        QMX_VERIFYERR_DATA record{7, 7, 7, 7, 7};
        EXPECT_EQ(c.run(host, &record), 0u) << c.what;
        EXPECT_EQ(record.result, c.record.result) << c.what;
        EXPECT_EQ(record.accessSize, c.record.accessSize) << c.what;
        EXPECT_EQ(record.address, c.record.address) << c.what;
        EXPECT_EQ(record.written, c.record.written) << c.what;
        EXPECT_EQ(record.read, c.record.read) << c.what;
        ASSERT_FALSE(sim.log.empty()) << c.what;
        EXPECT_EQ(sim.log.back().word, c.lastSent) << c.what << ": nothing after the failing read-back";
        const std::vector<uint16_t> words = sim.Words();
        // For the 600-byte write a second kWrite would mean that the operation went on after the
        // mismatch.
        EXPECT_EQ(std::count(words.begin(), words.end(), kWrite) + std::count(words.begin(), words.end(), kFill), 1)
            << c.what << ": one write or fill before the read-back";
    }
}

}  // namespace
