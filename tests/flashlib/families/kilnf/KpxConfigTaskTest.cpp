/*
 * Runs the write and verify tasks against a simulated device and checks command frames, time-outs,
 * events and results. A test fills an image, runs a task through Session, and then reads what the
 * simulator, the link and the recorder have collected. Verify needs an earlier Write, which gives
 * the simulator the contents to compare with. Forget separates the two runs: it drops the
 * collected traffic and events but leaves what the device holds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"
#include "sim/KilnFSim.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 CONFIG_AT = 0x0FF00040;  // 192 bytes, device offsets 0x40 to 0xFF
constexpr u32 OTP_AT = 0x0FF01000;     // 98 bytes
constexpr u32 LOCK_AT = 0x0FF02000;    // 98 bytes

// The configuration of a KPX device as an image holds it at fixed addresses.
class KpxConfigTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 2;
        device.deviceCode = {0x11, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
        sim.typeCode = device.deviceCode;
        // The write test finds this value again as the time-out put back after the lock bits.
        link.timeout = 2000;
        // Taken modulo 256 the 192 values all differ, because 3 is odd, so a block cut from the
        // wrong offset cannot match by chance.
        for (u32 i = 0; i < 192; ++i) config[i] = static_cast<u8>(i * 3 + 1);
        otp[0] = 0xFE;    // block 0 of code flash 1 protected for good
        lock[1] = 0xF0;   // blocks 12 to 15 locked
        lock[97] = 0xFE;  // the user boot block locked
    }

    // The session points at members of the fixture, so a change to `device` or `link` made before
    // a run is seen by that run.
    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    // The three parts of the layout, each left out where `missing` falls in it.
    void Fill(HexBuffer& image, u32 missing = 0) const
    {
        auto put = [&](u32 at, const Bytes& bytes) {
            for (u32 i = 0; i < bytes.size(); ++i) {
                // Bytes go in one at a time so that the hole is exactly one byte wide: OTP_AT + 40
                // leaves out 0x0FF01028 alone. The default of 0 lies outside all three parts and
                // so leaves out nothing.
                if (at + i != missing) image.SetData(at + i, 1, &bytes[i], 0);
            }
        };
        put(CONFIG_AT, config);
        put(OTP_AT, otp);
        put(LOCK_AT, lock);
    }

    u32 Write(const HexBuffer& image) { return Task_WriteConfig_KPX(image).Run(Session()); }
    u32 Verify(const HexBuffer& image) { return Task_VerifyConfig_KPX(image).Run(Session()); }

    // The command frames the device saw, without their answer requests.
    std::vector<sim::KindAFrameIn> Commands() const
    {
        std::vector<sim::KindAFrameIn> out;
        for (const auto& f : sim.received)
            if (!f.data) out.push_back(f);
        return out;
    }

    Bytes CommandCodes() const
    {
        Bytes out;
        for (const auto& f : Commands()) out.push_back(f.command);
        return out;
    }

    // Spells out a run-length list: {{0x79, 12}, {0x22, 1}} becomes twelve bytes 0x79 followed by
    // one 0x22. The order of the runs is the order in which the commands must arrive.
    static Bytes Expected(std::initializer_list<std::pair<u8, size_t>> runs)
    {
        Bytes out;
        for (const auto& [code, count] : runs) out.insert(out.end(), count, code);
        return out;
    }

    void Forget()
    {
        sim.received.clear();
        recorder.information.clear();
        link.timeouts.clear();
    }

    // Written as Bytes(192) because braces would make a vector of one byte with the value 192.
    Bytes config = Bytes(192);
    Bytes otp = Bytes(98, 0xFF);
    Bytes lock = Bytes(98, 0xFF);
    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::KilnFSim sim;
    FakeLink link{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
};

TEST_F(KpxConfigTaskTest, WriteSendsTwelveBlocksThenLockBitsThenOtp)
{
    HexBuffer image;
    Fill(image);
    ASSERT_EQ(Write(image), 0u) << GetResultInternalMessage();

    const auto commands = Commands();
    ASSERT_EQ(CommandCodes(), Expected({{0x79, 12}, {0x22, 1}, {0x2D, 1}}));
    for (u32 i = 0; i < 12; ++i) {
        Bytes block;
        // Each payload is the big-endian device offset followed by 16 data bytes. Block 3 goes to
        // 0x70 and carries config[48] to config[63].
        sim::PutBigEndian(block, 0x40 + 16 * i);
        block.insert(block.end(), config.begin() + 16 * i, config.begin() + 16 * (i + 1));
        EXPECT_EQ(commands[i].payload, block) << i;
    }
    EXPECT_EQ(commands[12].payload, lock);
    EXPECT_EQ(commands[13].payload, otp);
    // Two entries mean that the time-out is raised once and set back to the fixture's 2000
    // afterwards.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{30000, 2000})) << "the lock bits alone take the long time-out";

    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].a, u32{EVENT_OP_WRITE});
    const auto notices = recorder.OfKind(EVENT_INFO_NOTICE);
    // One notice covers all three parts; the lock bits and the OTP code do not announce areas of
    // their own.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words.at(0), u32{EVENT_NOTICE_AREA});
    EXPECT_EQ(notices[0].b, AREA_CONFIG);
    ASSERT_EQ(recorder.OfKind(EVENT_INFO_END).size(), 1u);
}

TEST_F(KpxConfigTaskTest, VerifyLetsTheDeviceCompareBlocksAndComparesTheCodesHere)
{
    HexBuffer image;
    Fill(image);
    ASSERT_EQ(Write(image), 0u);
    Forget();
    ASSERT_EQ(Verify(image), 0u) << GetResultInternalMessage();
    EXPECT_EQ(CommandCodes(), Expected({{0x7A, 12}, {0x23, 1}, {0x2E, 1}}));
    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].a, u32{EVENT_OP_VERIFY});
    ASSERT_EQ(recorder.OfKind(EVENT_INFO_NOTICE).size(), 1u);
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_NOTICE)[0].b, AREA_CONFIG);

    // `change` builds the image to verify and may also alter the answers the simulator will give.
    // `commands` shows how far the task got before it stopped.
    struct Case {
        const char* name;
        std::function<void(HexBuffer&)> change;
        u32 result;
        const char* detail;
        Bytes commands;
    };
    // The first difference ends the run, so later commands must be absent. In the last case the
    // device holds 0xFF at the byte the image lacks: a write would send 0xFF there, but a verify
    // does not take the gap for a blank byte.
    const Case cases[] = {
        {"a configuration block the device holds otherwise",
         [&](HexBuffer& i) {
             Fill(i);
             const u8 other = 0x5A;
             // Offset 0x35 is 53, which lies in block 3 (53 / 16), so the fourth compare command
             // is the one refused. The overwrite flag is given because Fill has already put 0xA0
             // there.
             i.SetData(CONFIG_AT + 0x35, 1, &other, HEX_FLAG_OVERWRITE);
         },
         qvlerr::DEVICE_VERIFY, "Command: 7A, Response: E3", Expected({{0x7A, 4}})},
        {"a lock-bit byte the device holds otherwise",
         [&](HexBuffer& i) {
             Fill(i);
             // Changes the device's answer and not the image: the codes are read back and compared
             // by the task, which can therefore name the exact address.
             sim.answers[0x23][5] ^= 0x01;
         },
         qvlerr::DATA_MISMATCH, "Address: 0x0FF02005", Expected({{0x7A, 12}, {0x23, 1}})},
        {"the OTP code's last byte differs",
         [&](HexBuffer& i) {
             Fill(i);
             sim.answers[0x2E][97] ^= 0x80;
         },
         qvlerr::DATA_MISMATCH, "Address: 0x0FF01061", Expected({{0x7A, 12}, {0x23, 1}, {0x2E, 1}})},
        {"an OTP byte missing from the image counts as a difference",
         [&](HexBuffer& i) { Fill(i, OTP_AT + 40); }, qvlerr::DATA_MISMATCH, "Address: 0x0FF01028",
         Expected({{0x7A, 12}, {0x23, 1}, {0x2E, 1}})},
    };
    for (const Case& c : cases) {
        HexBuffer written;
        Fill(written);
        // Writing again before each case also restores the answers that the case before it
        // altered; otherwise the OTP case would already stop at the lock bits.
        ASSERT_EQ(Write(written), 0u) << c.name;
        Forget();
        HexBuffer expected;
        c.change(expected);
        EXPECT_EQ(Verify(expected), c.result) << c.name;
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.name;
        EXPECT_EQ(CommandCodes(), c.commands) << c.name;
        const auto ends = recorder.OfKind(EVENT_INFO_END);
        ASSERT_EQ(ends.size(), 1u) << c.name;
        EXPECT_EQ(ends[0].b, c.result) << c.name;
    }
}

TEST_F(KpxConfigTaskTest, MissingPartsOfTheImage)
{
    // A configuration byte missing: nothing reaches the device, in either direction.
    HexBuffer gap;
    // The gap is the very last configuration byte, so the whole range has to be checked before the
    // first block is sent. A check made block by block would let eleven blocks through.
    Fill(gap, CONFIG_AT + 191);
    const std::function<u32()> runs[] = {[&] { return Write(gap); }, [&] { return Verify(gap); }};
    for (const auto& run : runs) {
        Forget();
        EXPECT_EQ(run(), qvlerr::NO_DATA_IN_RANGE);
        EXPECT_TRUE(sim.received.empty());
        // A run that fails before any traffic still reports its end, with the error as the result.
        ASSERT_EQ(recorder.OfKind(EVENT_INFO_END).size(), 1u);
        EXPECT_EQ(recorder.OfKind(EVENT_INFO_END)[0].b, qvlerr::NO_DATA_IN_RANGE);
    }

    // Codes the image lacks go as blank codes: no block locked or protected.
    Forget();
    HexBuffer configOnly;
    for (u32 i = 0; i < 192; ++i) configOnly.SetData(CONFIG_AT + i, 1, &config[i], 0);
    ASSERT_EQ(Write(configOnly), 0u) << GetResultInternalMessage();
    const auto commands = Commands();
    // Twelve blocks plus both codes: the two code commands are sent even when the image holds
    // nothing for them.
    ASSERT_EQ(commands.size(), 14u);
    EXPECT_EQ(commands[12].payload, Bytes(98, 0xFF));
    EXPECT_EQ(commands[13].payload, Bytes(98, 0xFF));
}

}  // namespace
