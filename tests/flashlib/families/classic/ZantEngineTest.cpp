/*
 * Exercises the ZANT engine against the simulated device, mainly where two device families differ
 * from the plain case: an ICU area at the end of data flash, and a reserved window inside the data
 * flash of KPX devices. A test first picks its device with UseIcuDevice or UseKpxDevice, which set
 * the device record and add the matching data flash, and then calls the engine. Results are read
 * from the return code, from sim.memory and from the commands in sim.received. The last tests
 * cover baud rate offers, area discovery, checksums and device queries.
 */
#include <memory>
#include <string>
#include <vector>

#include "api/ProtFactory.h"
#include "families/classic/Prot_ZANT.h"
#include "flashlib/families/kilnf/KilnFTaskFixture.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/HexBuffer.h"

namespace {

// A classic ZANT device with block erase only: code flash, and data flash
// either at 0x00300000 (ICU devices) or across the first reserved window of
// KPX devices.
class ZantEngineTest : public KilnFTaskFixture {
protected:
    static constexpr u32 ZDATA = 0x00300000, ZDATA_END = 0x00300FFF;
    static constexpr u32 KDATA = 0xFF1FF000, KDATA_END = 0xFF203FFF;
    static constexpr u32 WINDOW = 0xFF200000, WINDOW_END = 0xFF2002BF;

    // ICU area size code in byte 6 (1: 1 KiB, 4: 2 KiB).
    static Bytes IcuRecord(u8 icu) { return {0x10, 0x00, 0x00, 0x00, 0x00, 0x22, icu, 0x00}; }
    static inline const Bytes KPX = {0x11, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};

    void SetUp() override
    {
        KilnFTaskFixture::SetUp();
        device.deviceType = 2;
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, BLOCK, 4, 0);
    }

    // Adds an area without removing earlier ones, so a test that calls this repeatedly has to
    // clear the device's memory list first.
    void UseIcuDevice(u8 icu, bool active)
    {
        UseRecord(IcuRecord(icu));
        AddArea(AREA_DATA_FLASH_1, ZDATA, ZDATA_END, BLOCK, 4, 0);
        device.icuMode = active;
    }

    void UseKpxDevice()
    {
        UseRecord(KPX);
        device.protocolCode = 12;
        AddArea(AREA_DATA_FLASH_1, KDATA, KDATA_END, BLOCK, 4, 0);
    }

    static void Fill(HexBuffer& image, const std::vector<std::pair<u32, Bytes>>& pieces)
    {
        for (const auto& [at, bytes] : pieces) image.SetData(at, static_cast<u32>(bytes.size()), bytes.data(), 0);
    }

    // Tells whether a byte has been programmed, not what it contains: an erased address has no
    // entry in the map, while a programmed 0xFF would still count.
    bool Holds(u32 address) const { return sim.memory.count(address) != 0; }

    // The engine is built before a test chooses its device, so it has to work on the fixture's
    // live objects and must not rely on device data from construction time.
    Prot_ZANT engine{Session()};
};

TEST_F(ZantEngineTest, ClassicBootCodesOutsideOrvSessionsGetTheZantEngine)
{
    EXPECT_EQ(EngineForBootCode(0xC1, PROTOCOL_GENERIC_ZANT), ProtEngine::ZANT);
    EXPECT_EQ(EngineForDeviceProtocol(12, PROTOCOL_GENERIC_ZANT), ProtEngine::ZANT);
    std::unique_ptr<AbstractProt> created(CreateEngine(ProtEngine::ZANT, Session()));
    EXPECT_NE(dynamic_cast<Prot_ZANT*>(created.get()), nullptr);
}

TEST_F(ZantEngineTest, EraseAllKeepsTheIcuAreaOnlyWhileIcuModeIsOn)
{
    struct Case {
        u8 icu;
        bool active;
        u32 kept;  // bytes at the end of data flash left as they were
    };
    // An area is kept only with ICU mode on and a size code that stands for a size; mode off, or
    // code 0, leaves nothing to keep.
    for (const Case& c : {Case{1, true, 1024}, Case{4, true, 2048}, Case{1, false, 0}, Case{0, true, 0}}) {
        device.memory.Clear();
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, BLOCK, 4, 0);
        UseIcuDevice(c.icu, c.active);
        sim.memory.clear();
        // The probes sit on both sides of each possible boundary. For 1 KiB kept, ZDATA_END - 1023
        // (0x300C00) is the first kept byte and ZDATA_END - 1024 (0x300BFF) the last erased one.
        for (u32 a : {ZDATA, ZDATA_END - 2048, ZDATA_END - 2047, ZDATA_END - 1024, ZDATA_END - 1023, ZDATA_END}) {
            sim.memory[a] = 0x00;
        }
        ASSERT_EQ(engine.Erase(AREA_SELECT_ALL, 0), 0u) << int{c.icu};
        EXPECT_FALSE(Holds(ZDATA));
        for (u32 back : {2048u, 2047u, 1024u, 1023u, 0u}) {
            // An offset counted back from the end is kept when it is smaller than the kept size:
            // with 1024, offsets 1023 and 0 survive while 1024, 2047 and 2048 are erased.
            EXPECT_EQ(Holds(ZDATA_END - back), back < c.kept) << int{c.icu} << " " << c.active << " " << back;
        }
    }
}

TEST_F(ZantEngineTest, TheIcuAreaIsErasedWhenAskedForByAddress)
{
    UseIcuDevice(1, true);
    sim.memory[ZDATA_END] = 0x00;
    // The range is exactly the 1 KiB that an erase of everything would spare, so naming it by
    // address overrides the protection even with ICU mode on.
    ASSERT_EQ(engine.RangeEraseArray(Ranges({{ZDATA_END - 1023, ZDATA_END}}), 0), 0u) << std::hex << GetResult();
    EXPECT_FALSE(Holds(ZDATA_END));
}

TEST_F(ZantEngineTest, BlankCheckTellsWhenTheIcuAreaWasLeftOut)
{
    UseIcuDevice(1, true);
    sim.memory[ZDATA_END] = 0x00;  // inside the ICU area, so not seen
    u32 blank = 9;
    ASSERT_EQ(engine.BlankCheck(AREA_DATA_FLASH_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 2u);
    // The range check passes over the same byte but has no separate answer for it: 1 here, where
    // the check by area gave 2.
    ASSERT_EQ(engine.RangeBlankCheck(ZDATA, ZDATA_END, 0, &blank), 0u);
    EXPECT_EQ(blank, 1u);
    sim.memory[ZDATA] = 0x00;
    ASSERT_EQ(engine.BlankCheck(AREA_DATA_FLASH_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 0u);
}

TEST_F(ZantEngineTest, DataInAReservedKpxWindowIsNeverSent)
{
    UseKpxDevice();
    HexBuffer inWindow, both;
    Fill(inWindow, {{WINDOW + 0x100, Bytes(16, 0x42)}});
    EXPECT_EQ(engine.Write(inWindow, AREA_DATA_FLASH_1, 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(engine.RangeWriteArray(inWindow, Ranges({{KDATA, KDATA_END}}), 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_TRUE(sim.received.empty());

    // The second piece starts at 0xFF2002C0, the first address after the window. The verify that
    // follows the write has to skip the window as well, because the image holds 0x42 there and the
    // device holds nothing.
    Fill(both, {{WINDOW + 0x100, Bytes(16, 0x42)}, {WINDOW_END + 1, Bytes(16, 0x43)}});
    ASSERT_EQ(engine.Write(both, AREA_DATA_FLASH_1, OPT_VERIFY_AFTER_WRITE), 0u) << std::hex << GetResult();
    EXPECT_TRUE(Holds(WINDOW_END + 1));
    for (u32 a = WINDOW; a <= WINDOW_END; ++a) ASSERT_FALSE(Holds(a)) << std::hex << a;
}

TEST_F(ZantEngineTest, VerifyUsesTheDeviceVerifyOnlyWhenAskedTo)
{
    UseIcuDevice(0, false);
    Program(CODE1, Bytes(0x40, 0x5A));
    HexBuffer image;
    Fill(image, {{CODE1, Bytes(0x40, 0x5A)}});
    ASSERT_EQ(engine.Verify(image, AREA_CODE_FLASH_1, OPT_DEVICE_VERIFY), 0u) << std::hex << GetResult();
    EXPECT_EQ(CountCommand(0x16), 1u);
    EXPECT_EQ(CountCommand(0x15) + CountCommand(0x14), 0u);
    Forget();
    ASSERT_EQ(engine.Verify(image, AREA_CODE_FLASH_1, 0), 0u) << std::hex << GetResult();
    EXPECT_EQ(CountCommand(0x16), 0u);
    // Adding the two counts accepts either command, as long as exactly one of them was sent.
    EXPECT_EQ(CountCommand(0x15) + CountCommand(0x14), 1u);
}

TEST_F(ZantEngineTest, KpxOptionsComeFromTheConfigurationOfRomModeImages)
{
    UseKpxDevice();
    TempFolder folder;
    const std::string hex = RunTool("srec_cat -generate 0x0FF00040 0x0FF00100 -constant 0x11 -generate 0x0FF01000 "
                                    "0x0FF01062 -constant 0xFF -generate 0x0FF02000 0x0FF02062 -constant 0xFF -o - "
                                    "-intel");
    HexBuffer rom, plain;
    // Both files carry the same records; only the extra first line makes the loader report ROM
    // mode, so the different outcomes below come from that mode alone.
    ASSERT_EQ(rom.LoadFile(folder.Write("rom.hex", "/Consolidated HEX;\r\n" + hex), 0), 0u);
    ASSERT_EQ(plain.LoadFile(folder.Write("plain.hex", hex), 0), 0u);
    ASSERT_TRUE(rom.IsROMMode());

    ASSERT_EQ(engine.Write(rom, AREA_SELECT_OPTIONS, 0), 0u) << std::hex << GetResult();
    // The data from 0x0FF00040 up to but not including 0x0FF00100 is 192 bytes, or twelve blocks
    // of 16.
    EXPECT_EQ(CountCommand(0x79), 12u) << "the twelve configuration blocks";
    EXPECT_EQ(sim.config.at(0x40), Bytes(16, 0x11));
    Forget();
    // Without ROM mode the image's option settings are what counts: it has none.
    EXPECT_EQ(engine.Write(plain, AREA_SELECT_OPTIONS, 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(ZantEngineTest, BaudrateOffers)
{
    struct Case {
        u32 interface, tool, sciClock, highestRate;
        std::vector<u32> rates;
        u32 defaultRate;
    };
    const std::vector<u32> com = {9600, 19200, 38400, 57600, 115200};
    const std::vector<u32> comExtended = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    // Takes the list by value, so the shared com list stays unchanged from one case to the next.
    auto with = [](std::vector<u32> list, std::initializer_list<u32> more) {
        list.insert(list.end(), more);
        return list;
    };
    // The third and fourth cases differ only in the highest rate of the link. A limit of 1000000
    // is inclusive: it drops 1500000 and 2000000, and the default falls from 1500000 to 500000.
    const Case cases[] = {
        {INTERFACE_SERIAL_ECHO, TOOL_SERIAL, 32000000, 0xFFFFFFFF, comExtended, 115200},
        {INTERFACE_SERIAL_ECHO, TOOL_NOXA, 32000000, 0xFFFFFFFF, with(com, {500000, 1000000}), 500000},
        {INTERFACE_SERIAL, TOOL_NOXA, 32000000, 0xFFFFFFFF, with(com, {500000, 1000000, 1500000, 2000000}), 1500000},
        {INTERFACE_SERIAL, TOOL_NOXA, 32000000, 1000000, with(com, {500000, 1000000}), 500000},
        {INTERFACE_SERIAL, TOOL_SERIAL, 1843200, 0xFFFFFFFF, com, 57600},
        {INTERFACE_SERIAL_SLOW, TOOL_SERIAL, 1000000, 0xFFFFFFFF, {500000, 1000000, 1500000, 2000000, 2500000}, 0},
        {INTERFACE_SERIAL_SLOW, TOOL_NOXA, 1000000, 0xFFFFFFFF, {500000, 1000000, 1500000, 2000000, 2500000},
         2000000},
    };
    for (const Case& c : cases) {
        link.interfaceType = c.interface;
        link.tool = c.tool;
        link.highestRate = c.highestRate;
        device.sciFrequency = {1000000, c.sciClock};
        ASSERT_EQ(engine.SetClockInfo(0, 12000000, 0, 0), 0u);
        tag_QVL_BaudrateInfo info;
        // Sixteen slots are more than the longest expected list of nine; the engine fills the
        // front, and info.count tells how many entries are valid.
        std::vector<u32> rates(16, 0);
        ASSERT_EQ(engine.GetBaudrateInfo(&info, rates.data()), 0u);
        rates.resize(info.count);
        EXPECT_EQ(rates, c.rates) << c.interface << " " << c.tool << " " << c.sciClock;
        EXPECT_EQ(info.defaultRate, c.defaultRate) << c.interface << " " << c.tool << " " << c.sciClock;
        EXPECT_EQ(info.interfaceClock, c.sciClock);
        EXPECT_EQ(info.settable, 1);
    }
    link.interfaceType = INTERFACE_USB;
    tag_QVL_BaudrateInfo info;
    // A single variable can stand in for the rate array because no rate may be written for USB; it
    // must still hold 7 afterwards.
    u32 untouched = 7;
    ASSERT_EQ(engine.GetBaudrateInfo(&info, &untouched), 0u);
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(info.settable, 0);
    EXPECT_EQ(untouched, 7u);
}

TEST_F(ZantEngineTest, TheFirstRateChangeOfAKpxDeviceAddsItsReadOnlyAreaOnce)
{
    UseKpxDevice();
    sim.idAuth = 0xFF;
    // A long signature: the name, then code flash of eight 1 KiB blocks and no other memory.
    sim.signature.assign(72, 0x00);
    const std::string name = "KPX-DEVICE";
    std::copy(name.begin(), name.end(), sim.signature.begin());
    // Eight blocks of 0x400 bytes make 0x2000, the code flash size checked below.
    sim.signature[16 + 3] = 0x04;  // block size 0x400
    sim.signature[16 + 6] = 8;     // block count
    ASSERT_EQ(engine.SetupBaudrate(115200), 0u) << std::hex << GetResult();
    EXPECT_EQ(device.productName, name);
    // UseKpxDevice also added data flash, but the signature describes none, so that area is
    // dropped and the count is still two with the new one.
    ASSERT_EQ(device.memory.GetAreas().size(), 2u) << "the device's code flash and the added area";
    // The second rate change compares the device's own areas with the description and adds nothing.
    ASSERT_EQ(engine.SetupBaudrate(115200), 0u) << std::hex << GetResult();
    ASSERT_EQ(device.memory.GetAreas().size(), 2u);
    EXPECT_EQ(device.memory.GetAreas().front().size, 0x2000u);
    const tag_QVL_MemoryAreaInfo& added = device.memory.GetAreas().back();
    EXPECT_EQ(added.type, AREA_INTERNAL);
    EXPECT_EQ(added.start, 0x0FF00000u);
    // The last address is therefore 0x0FF02061, since start plus size is one past the end.
    EXPECT_EQ(added.size, 0x2062u);
    EXPECT_EQ(added.readUnit, 1u);
    EXPECT_EQ(added.attribute, AREA_ATTR_INTERNAL);
    EXPECT_STREQ(added.name, "Unknown Area");
    HexBuffer back;
    // The added area is in the list, yet reading it by address is refused like an address outside
    // the device.
    EXPECT_EQ(engine.RangeReadArray(back, Ranges({{0x0FF00000, 0x0FF0000F}}), 0), qvlerr::INVALID_ADDRESS);
}

TEST_F(ZantEngineTest, ChecksumArgumentsAreCheckedKindFirst)
{
    UseIcuDevice(0, false);
    u32 sum = 0;
    EXPECT_EQ(engine.CheckSum(3, AREA_DATA_FLASH_1, 0, &sum), qvlerr::INVALID_ARGUMENT);
    // Kind and area are both wrong here, and the kind's error is the one returned. The next call
    // has a valid kind, so the area error shows.
    EXPECT_EQ(engine.CheckSum(3, 64, 0, &sum), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(engine.CheckSum(1, 64, 0, &sum), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(engine.RangeCheckSum(1, CODE1, CODE1_END, 0, &sum), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(engine.RangeCheckSum(2, CODE1, ZDATA, 0, &sum), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(ZantEngineTest, AChecksumOverAReservedWindowIsTakenOnTheFirstRangeLeft)
{
    UseKpxDevice();
    Program(KDATA, {1, 2, 3, 4});
    // Different data above the window ensures that a sum taken over the wrong part could not
    // match.
    Program(WINDOW_END + 1, {5, 6, 7, 8});
    const Bytes below = {0xFF, 0x1F, 0xF0, 0x00, 0xFF, 0x1F, 0xFF, 0xFF};  // KDATA to WINDOW - 1
    // CRC-32/MPEG-2 of what the device holds, erased bytes 0xFF.
    const auto crcOf = [this](u32 start, u32 end) {
        u32 crc = 0xFFFFFFFF;
        // The 64-bit counter cannot wrap, so the loop would also end for a range reaching
        // 0xFFFFFFFF.
        for (u64 a = start; a <= end; ++a) {
            const auto held = sim.memory.find(static_cast<u32>(a));
            crc ^= u32{held == sim.memory.end() ? u8{0xFF} : held->second} << 24;
            // The subtraction turns the top bit into a mask: 1 becomes 0xFFFFFFFF and applies the
            // polynomial, 0 becomes 0 and leaves the shifted value alone.
            for (int k = 0; k < 8; ++k) crc = (crc << 1) ^ (0x04C11DB7u & (0u - (crc >> 31)));
        }
        return crc;
    };
    // A window that splits the range leaves the part below it to be summed.
    for (bool byArea : {false, true}) {
        SCOPED_TRACE(byArea ? "CheckSum" : "RangeCheckSum");
        sim.received.clear();
        u32 sum = 0;
        ASSERT_EQ(byArea ? engine.CheckSum(2, AREA_DATA_FLASH_1, 0, &sum)
                         : engine.RangeCheckSum(2, KDATA, WINDOW_END + 0x100, 0, &sum),
                  0u)
            << std::hex << GetResult();
        ASSERT_EQ(sim.received.size(), 2u);
        EXPECT_EQ(sim.received.front().command, 0x18);
        EXPECT_EQ(sim.received.front().payload, below);
        EXPECT_EQ(sum, crcOf(KDATA, WINDOW - 1));
    }

    // Nothing left to sum: refused before the device is asked.
    sim.received.clear();
    // The marker value shows that a refused call leaves the caller's variable untouched.
    u32 sum = 0xDEAD;
    EXPECT_EQ(engine.RangeCheckSum(2, WINDOW + 0x10, WINDOW + 0x1F, 0, &sum), qvlerr::INVALID_ADDRESS);
    EXPECT_EQ(sum, 0xDEADu);
    EXPECT_TRUE(sim.received.empty());

    // Trimmed at one end, the rest is summed: the device is asked for exactly that.
    ASSERT_EQ(engine.RangeCheckSum(2, WINDOW, KDATA_END, 0, &sum), 0u) << std::hex << GetResult();
    ASSERT_EQ(sim.received.size(), 2u);
    EXPECT_EQ(sim.received.front().command, 0x18);
    // Start and end are sent with the highest byte first: 0xFF2002C0, moved up from the requested
    // 0xFF200000, and the unchanged end 0xFF203FFF.
    EXPECT_EQ(sim.received.front().payload, (Bytes{0xFF, 0x20, 0x02, 0xC0, 0xFF, 0x20, 0x3F, 0xFF}));
    EXPECT_EQ(sum, crcOf(WINDOW_END + 1, KDATA_END));
}

TEST_F(ZantEngineTest, DeviceInfoAnswers)
{
    struct Case {
        Bytes record;
        u32 kind, answer;
    };
    const Bytes icu = IcuRecord(1);
    const Case cases[] = {
        {KPX, 3, 32}, {icu, 3, 16}, {KPX, 4, 32}, {icu, 4, 0},  {KPX, 5, 32},  {KPX, 6, 32},  {icu, 10, 1},
        {icu, 11, 3}, {icu, 12, 1}, {KPX, 12, 0}, {icu, 15, 0}, {icu, 31, 1},  {icu, 902, 10}, {icu, 13, 0},
    };
    // Only the record changes between passes. Kinds 3, 4 and 12 are asked with both records and
    // must differ, for example 32 against 16 for kind 3, so the answers have to follow the current
    // record.
    for (const Case& c : cases) {
        UseRecord(c.record);
        EXPECT_EQ(engine.GetDeviceInfo(c.kind), c.answer) << c.kind;
    }
    EXPECT_EQ(engine.BootCommand(0, 0), qvlerr::NOT_SUPPORTED);
}

}  // namespace
