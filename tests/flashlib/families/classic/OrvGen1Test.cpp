/*
 * Drives a first-generation ORV device from connect to full programming through the generic
 * engine, with a simulator in place of the hardware. Calls on the engine become byte frames, the
 * link feeds them to the simulator, and the tests compare its recorded commands, erased blocks and
 * memory with what was asked. Connecting teaches the engine the areas and features of the device,
 * so a test that changes those in the simulator connects again. The clock and rate set-up must
 * come next, before erase, write, read or checksum. Recorded traffic is dropped between steps, so
 * that a check sees the frames of one operation, while the flash contents carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/ProtFactory.h"
#include "api/Prot_Generic.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/classic/Prot_ORV.h"
#include "families/generic/Task_Option_Generic.h"
#include "image/HexBuffer.h"
#include "sim/GenericBootSim.h"

namespace {

using Bytes = std::vector<u8>;

// A first-generation ORV device behind the generic boot simulator, reached
// the way a session reaches it: the generic engine connects, learns the boot
// code 0xE6 and hands every call to the ORV engine.
class OrvGen1Test : public ::testing::Test {
protected:
    // Two code areas (4 KiB and 8 KiB blocks), data flash, a user boot area.
    static constexpr u32 CODE = 0x0000, CODE_END = 0x3FFF;
    static constexpr u32 DATA = 0x100000, DATA_END = 0x101FFF;
    static constexpr u32 BOOT = 0x200000, BOOT_END = 0x2007FF;
    static constexpr u32 INPUT = 4915200;  // serial clock 4.9152 MHz: 9600 to 38400 exact

    void SetUp() override
    {
        // The result code lives outside the fixture, so one left by an earlier test is cleared
        // before GetResult() is checked here.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        sim.clockModes = {0x00};
        sim.ExpectLongSync(true);
        sim.userAreas = {{CODE, CODE_END}};
        sim.dataAreas = {{DATA, DATA_END}};
        sim.userBootAreas = {{BOOT, BOOT_END}};
        // Code flash is tiled by blocks of 4, 4 and 8 KiB, data flash by two of 4 KiB. The user
        // boot area is not in this list, which is why Dirty() marks it on its own.
        sim.blocks = {{0x0000, 0x0FFF}, {0x1000, 0x1FFF}, {0x2000, 0x3FFF}, {DATA, 0x100FFF}, {0x101000, DATA_END}};
        sim.sumByArea = true;
        // The engine works through the pointers in session, and Connect() needs the simulated
        // device fully described, so both steps come last.
        generic.reset(CreateEngine(ProtEngine::Generic, session));
        Connect();
    }

    // Used by SetUp and again by tests that alter the simulated device, because features such as
    // the access window are learned while connecting. A failed ASSERT returns from this helper
    // alone, but a fatal failure during SetUp keeps the test body from running.
    void Connect()
    {
        device.Initialize();
        device.deviceType = 1;
        ASSERT_EQ(generic->Connect(1, 0, 0, nullptr), 0u) << GetResultInternalMessage();
        Forget();
    }

    // The clock and rate set-up of a session, at 38400 bit/s.
    void Ready()
    {
        // The order matters: the clock info settles the ratios, and the rate command sent by
        // SetupBaudrate carries the input frequency and both ratios along with the rate.
        ASSERT_EQ(generic->SetClockInfo(1, INPUT, 0, 0), 0u);
        ASSERT_EQ(generic->SetupClock(), 0u);
        ASSERT_EQ(generic->SetupBaudrate(38400), 0u) << GetResultInternalMessage();
        Forget();
    }

    // Clears the logs but leaves sim.memory, sim.lockedBlocks and sim.baudChanges alone. A test
    // that needs clean flash must clear sim.memory itself, and lock bits set earlier in a test
    // stay set.
    void Forget()
    {
        sim.commands.clear();
        sim.erasedBlocks.clear();
        recorder.information.clear();
        link.timeouts.clear();
    }

    // The static_cast relies on SetUp having created the generic engine. The dynamic_cast gives
    // null when the family engine is of another kind, which the first test checks before the
    // others build on it.
    Prot_ORV* Orv() const { return dynamic_cast<Prot_ORV*>(static_cast<Prot_Generic&>(*generic).GetFamilyEngine()); }

    // Picks frames by their first byte, the command code, and keeps the order of sending. A
    // recorded frame must hold at least one byte.
    std::vector<Bytes> CommandsOf(u8 command) const
    {
        std::vector<Bytes> out;
        for (const auto& c : sim.commands)
            if (c[0] == command) out.push_back(c);
        return out;
    }

    // One entry per begin event, in order and with repeats kept, so a test can compare the whole
    // sequence of phases, such as two erases in a row.
    std::vector<u32> BeginOperations() const
    {
        std::vector<u32> ops;
        for (const auto& i : recorder.OfKind(EVENT_INFO_BEGIN)) ops.push_back(i.a);
        return ops;
    }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    // Fills every block with one programmed byte, so an erase shows.
    void Dirty()
    {
        // Offset 0x10 lies inside even the smallest block. An erase is expected to remove the map
        // entry, not to store 0xFF, so the erase test looks for a count of 0 at this same offset.
        for (const auto& b : sim.blocks) sim.memory[b.first + 0x10] = 0x00;
        sim.memory[BOOT + 0x10] = 0x00;
    }

    // An image with data in every area, no byte of it 0xFF.
    static void FillImage(HexBuffer& image)
    {
        auto put = [&image](u32 start, u32 count, u8 seed) {
            Bytes bytes(count);
            // The modulo keeps values in 0x00 to 0xFD. With seed 0x11, byte 34 is 17 + 238 = 255,
            // which becomes 1 and not 0xFF. A 0xFF found in a dump is therefore a gap, never image
            // data.
            for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>((seed + i * 7) % 0xFE);
            image.SetData(start, count, bytes.data(), 0);
        };
        // The image touches blocks 0x0000, 0x2000, the first data block and user boot. Blocks
        // 0x1000 and 0x101000 stay without data on purpose: the write test expects them to be left
        // out of the erase.
        put(0x0000, 0x180, 0x11);
        put(0x2100, 0x100, 0x22);
        put(DATA + 0x10, 0x10, 0x33);
        put(BOOT, 0x80, 0x44);
    }

    // Both addresses are inclusive. Comparing whole areas with sim.Dump() works because a gap in
    // the image reads back as the same value as erased flash.
    static Bytes ImageBytes(const HexBuffer& image, u32 first, u32 last)
    {
        Bytes out(last - first + 1);
        image.GetData(first, static_cast<u32>(out.size()), out.data(), 0);
        return out;
    }

    // Leaves out 0xFF so that erased bytes add nothing, matching the device sums expected here: a
    // 16 KiB code flash holding a single 0x12 sums to 0x12. FillImage() puts no 0xFF in its data,
    // so skipping it drops gaps alone.
    static u32 ByteSum(const Bytes& bytes)
    {
        u32 sum = 0;
        for (u8 b : bytes)
            if (b != 0xFF) sum += b;
        return sum;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::GenericBootSim sim;
    // Each chunk the engine sends goes straight into the simulator, and the link gets what Feed()
    // returns. The lambda reaches sim through this, so sim is declared before the link.
    FakeLink link{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
    // Holds the addresses of four members above, which must therefore outlive the session and the
    // engine built on it.
    const FlashSession session{&events, &link, &device, &settings};
    // Declared last so that it is destroyed first, while the link, the device and the session
    // still exist.
    std::unique_ptr<AbstractProt> generic;
};

TEST_F(OrvGen1Test, TheGenericConnectHandsTheDeviceToTheOrvEngine)
{
    ASSERT_NE(Orv(), nullptr);
    EXPECT_EQ(static_cast<Prot_Generic&>(*generic).GetReportedBootCode(), 0xE6);
    EXPECT_EQ(device.protocolCode, 3u);
    EXPECT_EQ(device.deviceCode.size(), 4u);
    struct Area {
        u32 type, start, size, erase;
    };
    // Neighbouring blocks of one size fold into one area: 0x0000-0x1FFF is two blocks of 0x1000,
    // while the single 0x2000 block forms a second area of the same type 1. User boot counts as
    // one block of its full 0x800 bytes.
    const Area expected[] = {{1, 0x0000, 0x2000, 0x1000}, {1, 0x2000, 0x2000, 0x2000}, {0x10, DATA, 0x2000, 0x1000},
                             {0x100, BOOT, 0x800, 0x800}};
    const auto& areas = device.memory.GetAreas();
    // Fatal on a mismatch, because the loop below indexes expected by the position in areas and
    // would run past its end.
    ASSERT_EQ(areas.size(), std::size(expected));
    for (size_t i = 0; i < areas.size(); ++i) {
        EXPECT_EQ(areas[i].type, expected[i].type) << i;
        EXPECT_EQ(areas[i].start, expected[i].start) << i;
        EXPECT_EQ(areas[i].size, expected[i].size) << i;
        EXPECT_EQ(areas[i].eraseUnit, expected[i].erase) << i;
    }

    // What the session asks of a first-generation device with code-flash lock bits.
    const std::pair<u32, u32> values[] = {{3, 16}, {10, 1}, {11, 1}, {13, 0}, {14, 0}, {16, 0},
                                          {20, 0}, {30, 1}, {31, 0}, {902, 3}};
    for (const auto& [kind, value] : values) EXPECT_EQ(generic->GetDeviceInfo(kind), value) << kind;
}

TEST_F(OrvGen1Test, ClockRatiosAndRateSetUp)
{
    // Two clock types reported: the caller must name one.
    EXPECT_EQ(generic->SetClockInfo(0, INPUT, 0, 0), qvlerr::INVALID_ARGUMENT);
    // The oscillator range is the CPU range over the ratio 4: 2 to 5 MHz.
    EXPECT_EQ(generic->SetClockInfo(1, 1000000, 0, 0), qvlerr::FREQUENCY_NOT_SUPPORTED);
    // With the ratio 4 this input gives a CPU clock of 19.6608 MHz, inside the 8 to 20 MHz that
    // the limits above amount to. The 1 MHz just refused would have given 4 MHz.
    ASSERT_EQ(generic->SetClockInfo(1, INPUT, 0, 0), 0u);
    EXPECT_EQ(Orv()->GetCpuRatioCode(), 4);
    EXPECT_EQ(Orv()->GetSciRatioCode(), 1) << "the faster SCI ratio, 1/1 before 1/2";
    ASSERT_EQ(generic->SetupClock(), 0u);
    EXPECT_TRUE(sim.commands.empty()) << "first-generation devices set their clock with the rate";

    struct Case {
        const char* name;
        u32 tool;
        std::vector<u32> rates;
        u32 defaultRate;
    };
    // 4915200 divides evenly by 9600 (512), 19200 (256), 38400 (128) and 153600 (32). It does not
    // by 57600, where the quotient is 85.33, so that rate is missing from both lists.
    const Case cases[] = {
        {"serial port: only the rates the serial clock divides", 1, {9600, 19200, 38400}, 19200},
        {"emulator: one derived rate above the serial list", 12, {9600, 19200, 38400, 153600}, 38400},
    };
    for (const Case& c : cases) {
        link.tool = c.tool;
        tag_QVL_BaudrateInfo info;
        // The call is given no length for the rate array, so the buffer must be large enough
        // beforehand; the longest list expected in these tests has nine entries. It is cut to
        // info.count afterwards for the comparison.
        std::vector<u32> rates(16, 0);
        ASSERT_EQ(generic->GetBaudrateInfo(&info, rates.data()), 0u) << c.name;
        rates.resize(info.count);
        EXPECT_EQ(rates, c.rates) << c.name;
        EXPECT_EQ(u32{info.defaultRate}, c.defaultRate) << c.name;
        EXPECT_EQ(u32{info.lowest}, c.rates.front()) << c.name;
        EXPECT_EQ(u32{info.highest}, c.rates.back()) << c.name;
    }

    ASSERT_EQ(generic->SetupBaudrate(38400), 0u) << GetResultInternalMessage();
    // The frequency travels in units of 10 kHz, so 4915200 Hz is 491.52 units and is rounded to
    // 492. The simulator therefore sees 4920000 Hz.
    EXPECT_EQ(sim.baudChanges, (std::vector<std::pair<u32, u32>>{{38400, 4920000}}));
    // Rate 384, frequency 492 (10 kHz units), two lists: system 4, peripheral 1.
    EXPECT_EQ(CommandsOf(0x3F).at(0), (Bytes{0x3F, 0x07, 0x01, 0x80, 0x01, 0xEC, 0x02, 0x04, 0x01, 0x45}));
    EXPECT_EQ(link.baudrates.back(), 38400u);
    // The device record keeps the exact product, 19660800 Hz, and not one based on the rounded
    // frequency in the frame.
    EXPECT_EQ(device.systemClock, 4 * INPUT);
    EXPECT_EQ(device.peripheralClock, INPUT);
    EXPECT_TRUE(device.IsLoadCompleted());
}

TEST_F(OrvGen1Test, AFastWindowDeviceTopsTheListWithTwoMegabit)
{
    // Access window, ratios 1/1 for both clocks: a 16 MHz serial clock in the fast mode.
    sim.dataAreaBits |= 0x08;
    sim.ratios = {{0x01}, {0x01}};
    // The window bit and the ratios are read while connecting, so the connection made by SetUp
    // does not know them yet.
    Connect();
    ASSERT_TRUE(device.supportFAW);
    ASSERT_EQ(generic->SetClockInfo(1, 16000000, 0, 0), 0u);
    link.tool = 12;
    tag_QVL_BaudrateInfo info;
    std::vector<u32> rates(16, 0);
    ASSERT_EQ(generic->GetBaudrateInfo(&info, rates.data()), 0u);
    rates.resize(info.count);
    // The top rate is the 16 MHz clock divided by 8. This list is not limited to exact divisors:
    // 16000000 / 115200 is 138.9, yet 115200 is in it.
    EXPECT_EQ(rates, (std::vector<u32>{9600, 19200, 38400, 57600, 115200, 250000, 500000, 1000000, 2000000}));
    EXPECT_EQ(u32{info.defaultRate}, 500000u);
}

TEST_F(OrvGen1Test, EraseByAreaAndByRange)
{
    Ready();
    struct Case {
        const char* name;
        std::function<u32()> call;
        u32 result;
        std::vector<u32> erased;
    };
    // The calls are kept as lambdas so that each runs inside the loop, after the logs are cleared
    // and the flash is marked again. Code flash is one area type here although the device reports
    // two areas for it, so its erase covers blocks of both sizes.
    const Case cases[] = {
        {"code flash", [&] { return generic->Erase(AREA_CODE_FLASH_1, 0); }, 0, {0x0000, 0x1000, 0x2000}},
        {"data flash", [&] { return generic->Erase(AREA_DATA_FLASH_1, 0); }, 0, {DATA, 0x101000}},
        {"user boot", [&] { return generic->Erase(AREA_USER_BOOT_1, 0); }, 0, {BOOT}},
        {"every memory area", [&] { return generic->Erase(AREA_SELECT_MEMORY, 0); }, 0,
         {0x0000, 0x1000, 0x2000, DATA, 0x101000, BOOT}},
        {"one block by range", [&] { return generic->RangeEraseArray(Ranges({{0x1000, 0x1FFF}}), 0); }, 0,
         {0x1000}},
        {"two areas by range", [&] { return generic->RangeEraseArray(Ranges({{0x2000, 0x3FFF}, {DATA, 0x100FFF}}), 0); },
         0, {0x2000, DATA}},
        {"a range ending one byte early",
         [&] { return generic->RangeEraseArray(Ranges({{0x1000, 0x1FFE}}), 0); }, qvlerr::INVALID_ADDRESS, {}},
        {"a range past the code flash",
         [&] { return generic->RangeEraseArray(Ranges({{0x2000, 0x4FFF}}), 0); }, qvlerr::INVALID_ADDRESS, {}},
        {"an area the device lacks", [&] { return generic->Erase(AREA_DATA_FLASH_2, 0); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        Forget();
        // Each case starts from the same marks, whatever the case before it erased.
        sim.memory.clear();
        Dirty();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(sim.erasedBlocks, c.erased) << c.name;
        for (u32 block : c.erased) EXPECT_EQ(sim.memory.count(block + 0x10), 0u) << c.name;
        if (c.result == 0) {
            // One erase selection serves the whole call, even when the blocks lie in code flash,
            // data flash and user boot together.
            EXPECT_EQ(CommandsOf(0x48).size(), 1u) << c.name;
            EXPECT_EQ(sim.commands.back(), (Bytes{0x58, 0x01, 0xFF, 0xA8})) << c.name << ": the end marker";
        } else {
            // Ranges and area types are checked against the areas learned at connect, so a refused
            // call sends nothing and erases nothing, not even the valid part of a range.
            EXPECT_TRUE(sim.commands.empty()) << c.name;
            EXPECT_EQ(GetResult(), c.result) << c.name;
        }
    }
}

TEST_F(OrvGen1Test, WriteWithAndWithoutEraseThenVerifyAndRead)
{
    Ready();
    HexBuffer image;
    FillImage(image);

    // Without erase the stale bytes refuse the write; 0x20 and 0x40 alike.
    for (u32 noErase : {0x20u, 0x40u}) {
        Forget();
        // The stale byte at 0x0010 falls in the image's first stretch, 0x0000-0x017F, so the write
        // meets a cell that is not erased. The marks are set again for each flag, so that both
        // passes start alike.
        Dirty();
        EXPECT_EQ(generic->Write(image, AREA_SELECT_MEMORY, noErase), qvlerr::DEVICE_WRITE) << noErase;
        EXPECT_TRUE(CommandsOf(0x48).empty()) << noErase;
        EXPECT_TRUE(sim.erasedBlocks.empty()) << noErase;
    }

    // With erase: the blocks holding data are erased first; the write verifies with 0x10000.
    Forget();
    // Removes the stale bytes left by the refused writes, so that the single byte placed next is
    // the one thing in flash the write could disturb.
    sim.memory.clear();
    sim.memory[0x1010] = 0x00;  // a block the image does not touch keeps its byte
    ASSERT_EQ(generic->Write(image, AREA_SELECT_MEMORY, 0x10000), 0u) << GetResultInternalMessage();
    // Blocks 0x1000 and 0x101000 hold no image data and are missing here: the erase goes by
    // touched block, not by whole area.
    EXPECT_EQ(sim.erasedBlocks, (std::vector<u32>{0x0000, 0x2000, DATA, BOOT}));
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_VERIFY}));
    EXPECT_EQ(sim.Dump(0x0000, 0x0FFF), ImageBytes(image, 0x0000, 0x0FFF));
    EXPECT_EQ(sim.Dump(0x2000, CODE_END), ImageBytes(image, 0x2000, CODE_END));
    EXPECT_EQ(sim.Dump(DATA, DATA_END), ImageBytes(image, DATA, DATA_END));
    EXPECT_EQ(sim.Dump(BOOT, BOOT_END), ImageBytes(image, BOOT, BOOT_END));
    EXPECT_EQ(sim.memory.at(0x1010), 0x00);
    // Data flash goes with its own command (4-byte write unit), user boot in a pass of its own.
    EXPECT_EQ(CommandsOf(0x51).size(), 1u);
    EXPECT_EQ(CommandsOf(0x42).size(), 1u);

    Forget();
    EXPECT_EQ(generic->Verify(image, AREA_SELECT_MEMORY, 0), 0u);
    EXPECT_TRUE(CommandsOf(0x50).empty()) << "a verify writes nothing";
    // 0x2105 lies in the image's second stretch, 0x2100-0x21FF. Flipping one bit there must make
    // the verify fail and name exactly this address.
    sim.memory[0x2105] ^= 0x01;
    EXPECT_EQ(generic->Verify(image, AREA_SELECT_MEMORY, 0), qvlerr::DATA_MISMATCH);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00002105");

    HexBuffer back;
    // Compared with the simulator below and not with the image, because the flipped bit at 0x2105
    // is still in flash and must be read as it is.
    ASSERT_EQ(generic->Read(back, AREA_SELECT_MEMORY, 0), 0u) << GetResultInternalMessage();
    for (const Address& a : {Address{CODE, CODE_END}, Address{DATA, DATA_END}, Address{BOOT, BOOT_END}}) {
        EXPECT_EQ(ImageBytes(back, a.start, a.end), sim.Dump(a.start, a.end)) << a.start;
    }
    EXPECT_TRUE(back.GetAvailableOptionType().empty()) << "memory areas only";
}

TEST_F(OrvGen1Test, AUserBootAreaWithoutEraseUnitIsWrittenButNeverErased)
{
    sim.finishStatus = 0x06;  // the setting phase ends without an ID check
    Ready();
    // No new connect is needed: the erase unit, 0x800 right after connecting, is 0 once Ready()
    // has run. The area stays in the list, so reads and writes can still reach it.
    EXPECT_EQ(device.memory.GetAreas().back().type, AREA_USER_BOOT_1);
    EXPECT_EQ(device.memory.GetAreas().back().eraseUnit, 0u);
    EXPECT_EQ(generic->Erase(AREA_USER_BOOT_1, 0), qvlerr::AREA_TYPE_NOT_SUPPORTED);

    HexBuffer image;
    FillImage(image);
    ASSERT_EQ(generic->Write(image, AREA_SELECT_MEMORY, 0x10000), 0u) << GetResultInternalMessage();
    // User boot is absent from the erased blocks, yet its write succeeds because the simulated
    // flash starts out empty.
    EXPECT_EQ(sim.erasedBlocks, (std::vector<u32>{0x0000, 0x2000, DATA}));
    EXPECT_EQ(sim.Dump(BOOT, BOOT_END), ImageBytes(image, BOOT, BOOT_END));
}

TEST_F(OrvGen1Test, BlankCheckAndChecksumByArea)
{
    Ready();
    // Starts as neither 0 nor 1, so an answer that was not written would show.
    u32 blank = 7;
    ASSERT_EQ(generic->BlankCheck(AREA_CODE_FLASH_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 1u);
    // This byte sits in the 8 KiB block, the second code area, so the blank check must look beyond
    // the first area of that type to find it.
    sim.memory[0x2004] = 0x12;
    sim.memory[DATA + 1] = 0x34;
    sim.memory[DATA + 2] = 0x56;
    sim.memory[BOOT + 3] = 0x78;
    // A programmed area is a success with the answer "not blank".
    ASSERT_EQ(generic->BlankCheck(AREA_CODE_FLASH_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 0u);
    EXPECT_EQ(GetResult(), 0u);

    struct Case {
        u32 area;
        u8 command;
        u32 sum;
    };
    // The expected sums follow from the bytes set above: 0x12 for code, 0x34 + 0x56 = 0x8A for
    // data and 0x78 for user boot.
    for (const Case& c : {Case{AREA_CODE_FLASH_1, 0x4B, 0x12}, Case{AREA_DATA_FLASH_1, 0x61, 0x8A},
                          Case{AREA_USER_BOOT_1, 0x4A, 0x78}}) {
        Forget();
        u32 sum = 0;
        ASSERT_EQ(generic->CheckSum(1, c.area, 0, &sum), 0u) << c.area;
        EXPECT_EQ(sum, c.sum) << c.area;
        // The checksum request is a single command byte, without length or check byte, and nothing
        // else may be sent for it.
        EXPECT_EQ(sim.commands, std::vector<Bytes>{Bytes{c.command}}) << c.area;
        EXPECT_EQ(BeginOperations(), std::vector<u32>{EVENT_OP_CHECKSUM}) << c.area;
    }
}

TEST_F(OrvGen1Test, RefusalsOfFirstGenerationDevices)
{
    Ready();
    // Serves both as the target of the refused read and as the source of the write without data.
    // The write case relies on that earlier read leaving it empty.
    HexBuffer empty;
    HexBuffer image;
    FillImage(image);
    // A marker for the output parameter: a refused call must leave it unchanged, which the loop
    // checks after each case.
    u32 value = 0xA5A5A5A5;
    struct Case {
        const char* name;
        std::function<u32()> call;
        u32 result;
    };
    const Case cases[] = {
        {"checksum kind 2", [&] { return generic->CheckSum(2, AREA_CODE_FLASH_1, 0, &value); },
         qvlerr::INVALID_ARGUMENT},
        {"checksum of an area the device lacks", [&] { return generic->CheckSum(1, AREA_DATA_FLASH_2, 0, &value); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"checksum of every area at once", [&] { return generic->CheckSum(1, AREA_SELECT_MEMORY, 0, &value); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"range checksum", [&] { return generic->RangeCheckSum(2, CODE, CODE_END, 0, &value); },
         qvlerr::NOT_SUPPORTED},
        {"range blank check", [&] { return generic->RangeBlankCheck(CODE, CODE_END, 0, &value); },
         qvlerr::NOT_SUPPORTED},
        {"blank check of every area at once", [&] { return generic->BlankCheck(AREA_SELECT_MEMORY, 0, &value); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"blank check of an area the device lacks", [&] { return generic->BlankCheck(AREA_DATA_FLASH_2, 0, &value); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"read of an area the device lacks", [&] { return generic->Read(empty, AREA_DATA_FLASH_2, 0); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"write of an image without data", [&] { return generic->Write(empty, AREA_SELECT_ALL, 0); },
         qvlerr::NO_DATA_IN_RANGE},
        {"range write past the code flash",
         [&] { return generic->RangeWriteArray(image, Ranges({{0x3000, 0x4FFF}}), 0); }, qvlerr::INVALID_ADDRESS},
        {"an option type of another family", [&] { return generic->WriteDeviceOption(image, 0x20, 0); },
         qvlerr::NOT_SUPPORTED},
        {"device checksum of kind 2 by areas",
         [&] { return generic->AutoProcedure(0x1000, image, AddressRange(), 2, 0x1000000 | 0x2000000); },
         qvlerr::INVALID_ARGUMENT},
        {"boot command", [&] { return generic->BootCommand(1, 2); }, qvlerr::NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        Forget();
        EXPECT_EQ(c.call(), c.result) << c.name;
        // The code must be both returned and stored, since callers can ask for it later through
        // GetResult().
        EXPECT_EQ(GetResult(), c.result) << c.name;
        EXPECT_TRUE(sim.commands.empty()) << c.name;
        EXPECT_EQ(value, 0xA5A5A5A5u) << c.name;
    }
}

TEST_F(OrvGen1Test, LockBitsAsOptions)
{
    Ready();
    HexBuffer image;
    // The option holds pairs of first and last address. This single pair spans the 4 KiB block at
    // 0x1000 and the 8 KiB block at 0x2000.
    image.SetOption(GenericOption::LOCKBITS, std::vector<u32>{0x1000, 0x3FFF});

    // One range over two blocks of different size: one command per block, by its last address.
    ASSERT_EQ(generic->WriteDeviceOption(image, GenericOption::LOCKBITS, 0), 0u) << GetResultInternalMessage();
    const auto locks = CommandsOf(0x77);
    ASSERT_EQ(locks.size(), 2u);
    // The slice drops the command and length bytes in front and the check byte at the end. 0x1F is
    // bits 8 to 15 of the block's last address 0x1FFF, as 0x3F is of 0x3FFF.
    EXPECT_EQ(Bytes(locks[0].begin() + 2, locks[0].end() - 1), (Bytes{0x01, 0x1F, 0x00, 0x00}));
    EXPECT_EQ(Bytes(locks[1].begin() + 2, locks[1].end() - 1), (Bytes{0x01, 0x3F, 0x00, 0x00}));
    EXPECT_EQ(sim.lockedBlocks, (std::set<u32>{0x1000, 0x2000}));

    HexBuffer back;
    ASSERT_EQ(generic->ReadDeviceOption(back, GenericOption::LOCKBITS, 0), 0u);
    // Two adjoining locked blocks come back joined into one pair, so the result equals the option
    // as written although it took two commands.
    EXPECT_EQ(back.GetOptionDataUIntArray(GenericOption::LOCKBITS), (std::vector<u32>{0x1000, 0x3FFF}));
    EXPECT_EQ(CommandsOf(0x71).size(), 3u) << "every code block, no data block (no lock bits there)";

    EXPECT_EQ(generic->VerifyDeviceOption(image, GenericOption::LOCKBITS, 0), 0u);
    HexBuffer other;
    other.SetOption(GenericOption::LOCKBITS, std::vector<u32>{0x0000, 0x0FFF});
    EXPECT_EQ(generic->VerifyDeviceOption(other, GenericOption::LOCKBITS, 0), qvlerr::OPTION_MISMATCH);

    // The option selector writes the options alone; with 0x10000 it reads them back and compares.
    Forget();
    // Locks block 0x0000 on top of the two locked before. From here on the three code blocks are
    // locked, which is why the last read returns the single pair 0x0000-0x3FFF.
    ASSERT_EQ(generic->Write(other, AREA_SELECT_OPTIONS, 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(BeginOperations(), std::vector<u32>{EVENT_OP_WRITE});
    EXPECT_EQ(CommandsOf(0x77).size(), 1u);
    EXPECT_TRUE(CommandsOf(0x50).empty());
    Forget();
    EXPECT_EQ(generic->Write(other, AREA_SELECT_OPTIONS, 0x10000), qvlerr::OPTION_MISMATCH)
        << "lock bits are only ever set: the read-back still holds the earlier blocks";
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_WRITE, EVENT_OP_READ, EVENT_OP_VERIFY}));

    // A read of everything takes the memory and the options.
    HexBuffer all;
    ASSERT_EQ(generic->Read(all, AREA_SELECT_ALL, 0), 0u);
    EXPECT_EQ(all.GetOptionDataUIntArray(GenericOption::LOCKBITS), (std::vector<u32>{0x0000, 0x3FFF}));
    // Nothing was programmed in this test, so the read must store erased bytes as data too.
    EXPECT_FALSE(all.GetDataRange(CODE, CODE_END).IsEmpty());
}

TEST_F(OrvGen1Test, AutoProcedureProgramsTheWholeDevice)
{
    Ready();
    HexBuffer image;
    FillImage(image);
    image.SetOption(GenericOption::LOCKBITS, std::vector<u32>{0x1000, 0x1FFF});
    // Leaves stale bytes in each block, so the later write can succeed only if the erase really
    // ran.
    Dirty();
    // Bit 0x1000 asks for the device checksum. Bits 0x100 and 0x200 concern the options and are
    // sent by themselves in the next test.
    const u32 mask = 0x1 | 0x10 | 0x20 | 0x100 | 0x200 | 0x1000 | 0x2000;
    ASSERT_EQ(generic->AutoProcedure(mask, image, AddressRange(), 1, 0x1000000), 0u) << GetResultInternalMessage();

    // Whole areas are compared, so the stale byte at 0x1010 must be gone too. The image has no
    // data in that block, so it is the erase of everything, not the write's own erase, that clears
    // it.
    for (const Address& a : {Address{CODE, CODE_END}, Address{DATA, DATA_END}, Address{BOOT, BOOT_END}}) {
        EXPECT_EQ(sim.Dump(a.start, a.end), ImageBytes(image, a.start, a.end)) << a.start;
    }
    EXPECT_EQ(sim.lockedBlocks, std::set<u32>{0x1000});
    // Erase all, then the write's own erase, write, verify, one checksum per
    // area, and the options written, read back and compared.
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_ERASE, EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_VERIFY,
                                                   EVENT_OP_CHECKSUM, EVENT_OP_CHECKSUM, EVENT_OP_CHECKSUM,
                                                   EVENT_OP_WRITE, EVENT_OP_READ, EVENT_OP_VERIFY}));

    struct Sum {
        u32 area, start, end;
    };
    // The two code areas share one checksum that runs from 0x0000 to 0x3FFF, so three entries are
    // expected and not four.
    const Sum sums[] = {{AREA_CODE_FLASH_1, CODE, CODE_END}, {AREA_DATA_FLASH_1, DATA, DATA_END},
                        {AREA_USER_BOOT_1, BOOT, BOOT_END}};
    ASSERT_EQ(device.deviceChecksums.size(), std::size(sums));
    ASSERT_EQ(device.fileChecksums.size(), std::size(sums));
    for (size_t i = 0; i < std::size(sums); ++i) {
        const auto& d = device.deviceChecksums[i];
        EXPECT_EQ(d.areaType, sums[i].area) << i;
        EXPECT_EQ(d.firstAddress, sums[i].start) << i;
        EXPECT_EQ(d.lastAddress, sums[i].end) << i;
        // The flash now equals the image with its gaps erased, so the device's sum can be worked
        // out from the image alone.
        EXPECT_EQ(d.value, ByteSum(ImageBytes(image, sums[i].start, sums[i].end))) << i;
        EXPECT_EQ(device.fileChecksums[i].areaType, sums[i].area) << i;
    }
    std::vector<std::string> texts;
    for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) texts.push_back(m.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "32bit Additive checksum result:"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Device checksum:"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File checksum:"), texts.end());
}

TEST_F(OrvGen1Test, AutoProcedureWritesNoOptionsWithoutLockBitsOrWindow)
{
    sim.dataAreaBits |= 0x10;  // code flash without lock bits, no access window
    // The missing lock bits become known only through a new connect. Ready() has to follow, as a
    // new connect needs its own clock and rate set-up.
    Connect();
    Ready();
    ASSERT_EQ(generic->GetDeviceInfo(10), 0u);
    HexBuffer image;
    image.SetOption(GenericOption::LOCKBITS, std::vector<u32>{0x1000, 0x1FFF});
    EXPECT_EQ(generic->AutoProcedure(0x100 | 0x200, image, AddressRange(), 1, 0x1000000),
              qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    // Ready() has cleared the log, so an empty list shows that the call was refused before a frame
    // went out, even though the image does carry lock bits.
    EXPECT_TRUE(sim.commands.empty());
}

}  // namespace
