/*
 * Runs the erase, read, verify, checksum and clear-configuration tasks against a simulated device
 * and judges them by three traces: the frames the simulator received, the events the caller was
 * shown, and the timeouts set on the link. The simulator's memory is a sparse map in which an
 * address without an entry is erased, so a test programs bytes by adding entries and sees an erase
 * as entries gone. Table-driven tests run many cases on one fixture and therefore clear the logs,
 * and where it matters the memory, between cases. A recurring rule is that a task puts the link's
 * timeout back whatever its result.
 */
#include "KilnFTaskFixture.h"

#include <cstdio>
#include <string>

#include "families/kilnf/Task_Memory_KilnF.h"
#include "image/HexBuffer.h"

namespace {

class KilnFMemoryTaskTest : public KilnFTaskFixture {
protected:
    void SetUp() override
    {
        // The base must run first: AddAreas hands device.protocolCode to CreateMemoryArea, and the
        // base sets that code.
        KilnFTaskFixture::SetUp();
        AddAreas(true);
    }
};

// Each case programs the first and last byte of its ranges, erases them, and compares which areas
// went as a whole with how many blocks went singly. Half the user boot area is 0x400 of its 0x800
// bytes, so it costs one block command; the full area without whole-area erase costs two.
TEST_F(KilnFMemoryTaskTest, EraseTakesWholeAreasOnlyWhereTheDeviceAllowsIt)
{
    struct Case {
        const char* name;
        Bytes record;
        std::vector<Address> ranges;
        // Area selectors in the order the simulator erased them, so the comparison checks the
        // order as well as the set.
        Bytes areaErases;
        // Number of 0x12 frames, one for each block erased on its own.
        size_t blockErases;
    };
    const Case cases[] = {
        {"whole user boot area", ORV_AREA_ERASE, {{BOOT, BOOT_END}}, {0x10}, 0},
        {"half the user boot area", ORV_AREA_ERASE, {{BOOT, BOOT + BLOCK - 1}}, {}, 1},
        {"no whole-area erase", ORV_BLOCK_ERASE, {{BOOT, BOOT_END}}, {}, 2},
        {"not an ORV device", ZANT, {{BOOT, BOOT_END}}, {}, 2},
        // The device's order (user boot, data flash 1, code flash 1) whatever the caller's.
        {"device order", ORV_AREA_ERASE, {{CODE1, CODE1_END}, {DATA1, DATA1_END}, {BOOT, BOOT_END}},
         {0x10, 0x20, 0x00}, 0},
        // Areas outside that order are erased too, never skipped.
        {"code flash 2 and data flash 2", ORV_AREA_ERASE, {{DATA2, DATA2_END}, {CODE2, CODE2 + BLOCK - 1}}, {0x21}, 1},
    };
    for (const Case& c : cases) {
        // Clears the logs only. Programmed bytes survive it, which is why the loop ends by
        // emptying the memory itself.
        Forget();
        UseRecord(c.record);
        AddressRange ranges;
        for (const Address& a : c.ranges) {
            ranges.AddTail(a);
            sim.memory[a.start] = 0x5A;
            sim.memory[a.end] = 0xA5;
        }
        EXPECT_EQ(Task_Erase_KilnF(ranges).Run(Session()), 0u) << c.name;
        EXPECT_EQ(sim.areaErases, c.areaErases) << c.name;
        EXPECT_EQ(CountCommand(0x12), c.blockErases) << c.name;
        for (const Address& a : c.ranges) EXPECT_EQ(sim.memory.count(a.start), 0u) << c.name;
        EXPECT_EQ(LastProgress(), 100) << c.name;
        // A task may raise the timeout for a slow command, but the caller must find its own value
        // again afterwards.
        EXPECT_EQ(link.timeout, LINK_TIMEOUT) << c.name;
        sim.memory.clear();
    }
}

// An empty range list succeeds without raising a single event. The configuration area has erase
// unit 0, so no block can be formed there: the task fails before it sends a frame, yet still
// closes with an end event that carries the error.
TEST_F(KilnFMemoryTaskTest, EraseOfNothingOrOfWhatHasNoBlocks)
{
    EXPECT_EQ(Task_Erase_KilnF(AddressRange()).Run(Session()), 0u);
    EXPECT_TRUE(recorder.information.empty());

    UseRecord(ZANT);
    EXPECT_EQ(Task_Erase_KilnF(Ranges({{CONFIG, CONFIG_END}})).Run(Session()), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, qvlerr::INVALID_ADDRESS);
}

// Checks that the erase task walks a range exactly as the device map's lookups do when areas
// overlap. The expected block list is computed from GetEraseUnit, and the addresses in the
// received erase frames must equal it in number and order.
TEST_F(KilnFMemoryTaskTest, OverlappingAreasEraseWhatTheLookupsGiveOrNothing)
{
    struct Area {
        u32 type, start, end, unit;
    };
    struct Case {
        const char* name;
        std::vector<Area> areas;  // in list order: an address belongs to the first that holds it
        Address range;
    };
    // Traced by hand: in the first case the lookup at 0x1000 gives unit 0, so all is refused. In
    // the second the last block starts at 0xFF00 and the next step is 0x10000, past the range, so
    // the configuration area at 0xFFC0 is never looked up and 256 blocks go. In the third, 16
    // blocks of 0x100, one of 0x400 at 0x1000 and 12 more from 0x1400 make 29.
    const Case cases[] = {
        {"a configuration area listed before the code flash around it",
         {{AREA_CONFIG, 0x1000, 0x103F, 0}, {AREA_CODE_FLASH_1, 0, 0xFFFF, 0x100}}, {0, 0x1FFF}},
        {"a configuration area listed first at the code flash's top",
         {{AREA_CONFIG, 0xFFC0, 0xFFFF, 0}, {AREA_CODE_FLASH_1, 0, 0xFFFF, 0x100}}, {0, 0xFFFF}},
        {"an area of other blocks listed before the code flash around it",
         {{AREA_DATA_FLASH_1, 0x1000, 0x13FF, 0x400}, {AREA_CODE_FLASH_1, 0, 0xFFFF, 0x100}}, {0, 0x1FFF}},
        {"areas listed after the code flash inside it are never reached",
         {{AREA_CODE_FLASH_1, 0, 0xFFFF, 0x100}, {AREA_CONFIG, 0x1000, 0x103F, 0}}, {0, 0x1FFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the areas added by SetUp, so that the lookups see just the overlapping ones of
        // this case.
        device.memory = MemoryInfo();
        for (const Area& a : c.areas) AddArea(a.type, a.start, a.end, a.unit, 4, 0);
        // The blocks as the device map gives them: each begins after the one before and
        // spans the erase unit found at its address.
        std::vector<u32> expected;
        bool refused = false;
        // The 64-bit counter cannot wrap when a block ends at the top of the 32-bit space, and
        // stopping on unit 0 keeps the loop from standing still for ever.
        for (u64 a = c.range.start; a <= c.range.end && !refused;) {
            const u32 unit = device.memory.GetEraseUnit(static_cast<u32>(a));
            refused = unit == 0;
            expected.push_back(static_cast<u32>(a));
            a += unit;
        }
        // One address without a block refuses the whole request: blocks before it must not be
        // erased either.
        if (refused) expected.clear();

        // With this record even a fully covered area is erased block by block, so every block
        // shows up as a frame of its own.
        UseRecord(ZANT);
        Forget();
        EXPECT_EQ(Task_Erase_KilnF(Ranges({c.range})).Run(Session()), refused ? qvlerr::INVALID_ADDRESS : 0u);
        std::vector<u32> erased;
        for (const auto& f : sim.received) {
            // The block's address is the big-endian word at the start of the payload.
            if (!f.data && f.command == 0x12) erased.push_back(sim::BigEndian(f.payload, 0));
        }
        EXPECT_EQ(erased, expected);
    }
}

// The image is 0x20 bytes of 0xFF, the value that erased memory can be mistaken for. With the ZANT
// record an erased byte must count as different from a programmed 0xFF, and the message must name
// the first address that differs. With 0x10 bytes programmed, the first 16-byte answer matches and
// the second is blank, so the address is 00200010.
TEST_F(KilnFMemoryTaskTest, ReadBackOfBlankAwareDevicesTellsErasedFromFF)
{
    sim.readChunk = 16;  // the device answers per 16 bytes, blank or data
    HexBuffer image;
    const Bytes ff(0x20, 0xFF);
    image.SetData(DATA1, 0x20, ff.data(), 0);
    struct Case {
        const char* name;
        Bytes record;
        Bytes programmed;  // device bytes from DATA1 on; the rest is erased
        u32 result;
        // Compared only when the case expects an error.
        u32 address;
    };
    const Case cases[] = {
        {"erased at the start", ZANT_READ_EX, {}, qvlerr::DATA_MISMATCH, DATA1},
        {"erased after data", ZANT_READ_EX, Bytes(0x10, 0xFF), qvlerr::DATA_MISMATCH, DATA1 + 0x10},
        {"a programmed difference", ZANT_READ_EX, [] { Bytes b(0x20, 0xFF); b[0x1B] = 0x7F; return b; }(),
         qvlerr::DATA_MISMATCH, DATA1 + 0x1B},
        {"programmed as the image", ZANT_READ_EX, Bytes(0x20, 0xFF), 0, 0},
        // ORV devices read erased memory as 0xFF.
        {"ORV device", ORV_READ_EX, {}, 0, 0},
    };
    for (const Case& c : cases) {
        Forget();
        // Bytes left by the case before would make erased addresses look programmed.
        sim.memory.clear();
        UseRecord(c.record);
        Program(DATA1, c.programmed);
        EXPECT_EQ(Task_ReadVerify_KilnF(Ranges({{DATA1, DATA1 + 0x1F}}), image, false).Run(Session()), c.result)
            << c.name;
        if (c.result != 0) {
            // Eight hexadecimal digits and the terminating zero.
            char at[9];
            std::snprintf(at, sizeof(at), "%08X", c.address);
            EXPECT_NE(GetResultInternalMessage().find(at), std::string::npos) << c.name << GetResultInternalMessage();
        }
        EXPECT_EQ(link.timeout, LINK_TIMEOUT) << c.name;
    }
}

// Each supported area type must travel as its one-byte selector in a 0x4D command. A type that the
// device lacks, or that has no selector, is refused before anything is sent.
TEST_F(KilnFMemoryTaskTest, AreaChecksumsBySelector)
{
    struct Case {
        u32 area;
        u32 result;
        Bytes selector;  // empty: nothing sent
    };
    const Case cases[] = {
        {AREA_CODE_FLASH_1, 0, {0x00}},  {AREA_CODE_FLASH_2, 0, {0x01}}, {AREA_USER_BOOT_1, 0, {0x10}},
        {AREA_DATA_FLASH_1, 0, {0x20}},  {AREA_DATA_FLASH_2, 0, {0x21}},
        {AREA_CODE_FLASH_3, qvlerr::AREA_TYPE_NOT_SUPPORTED, {}},  // the device has none
        {AREA_CONFIG, qvlerr::AREA_TYPE_NOT_SUPPORTED, {}},        // no selector
    };
    Program(DATA2, {1, 2, 3});
    for (const Case& c : cases) {
        Forget();
        u32 sum = 0;
        EXPECT_EQ(Task_CheckSum_KilnF(1, c.area, 0, 0, &sum).Run(Session()), c.result) << std::hex << c.area;
        if (c.selector.empty()) {
            EXPECT_TRUE(sim.received.empty()) << std::hex << c.area;
        } else {
            ASSERT_FALSE(sim.received.empty());
            EXPECT_EQ(sim.received[0].command, 0x4D);
            EXPECT_EQ(sim.received[0].payload, c.selector) << std::hex << c.area;
        }
        if (c.area == AREA_DATA_FLASH_2) {
            // Erased bytes count as 0xFF: 6 for the three programmed bytes plus 255 * 1021 for the
            // rest of the 0x400-byte area gives 260361.
            EXPECT_EQ(sum, 1u + 2 + 3 + 0xFFu * (0x400 - 3));
        }
        EXPECT_EQ(link.timeout, LINK_TIMEOUT);
    }
}

// The range 0x08 to 0x37 touches four 16-byte units, and only units 0 and 3 hold data. Command
// 0x10 goes out for all four and 0x15 for the two with data. The image then holds those two units
// cut to the range: 0x08 to 0x0F and 0x30 to 0x37.
TEST_F(KilnFMemoryTaskTest, ReadSkippingBlankUnitsKeepsTheRangeAndCountsEveryPart)
{
    UseRecord(ORV_BLOCK_ERASE);  // no blank-aware read: unit by unit
    sim.memory[DATA1 + 0x0A] = 0x01;  // unit 0
    sim.memory[DATA1 + 0x31] = 0x02;  // unit 3
    HexBuffer image;
    ASSERT_EQ(Task_Read_KilnF(Ranges({{DATA1 + 0x08, DATA1 + 0x37}}), image, Task_Read_KilnF::READ_SKIP_BLANK)
                  .Run(Session()),
              0u);
    // Asks for the whole data flash area, so bytes stored outside the requested range would show
    // up here.
    const AddressRange held = image.GetDataRange(DATA1, DATA1_END);
    ASSERT_EQ(held.GetCount(), 2u);
    EXPECT_EQ(held.GetList()[0].start, DATA1 + 0x08);  // never before the range
    EXPECT_EQ(held.GetList()[0].end, DATA1 + 0x0F);
    EXPECT_EQ(held.GetList()[1].start, DATA1 + 0x30);
    EXPECT_EQ(held.GetList()[1].end, DATA1 + 0x37);  // never after it
    u8 b = 0;
    image.GetData(DATA1 + 0x0A, 1, &b, 0);
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(CountCommand(0x10), 4u);
    EXPECT_EQ(CountCommand(0x15), 2u);
    EXPECT_EQ(LastProgress(), 100);
    // The longer timeout is set once for the whole read, not per unit, and then put back.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{15000, LINK_TIMEOUT}));
    EXPECT_EQ(GetResult(), 0u);
}

TEST_F(KilnFMemoryTaskTest, DeviceVerifyRefusesTheConfigurationAndAbortsOnCancel)
{
    HexBuffer image;
    const Bytes data(0x800, 0x3C);
    image.SetData(CODE1, 0x800, data.data(), 0);
    EXPECT_EQ(Task_Verify_KilnF(Ranges({{CONFIG, CONFIG_END}}), image).Run(Session()), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_EQ(link.timeout, LINK_TIMEOUT);

    // The device holds the same bytes as the image, so no mismatch can end the task before the
    // cancellation does.
    Program(CODE1, data);
    // A nonzero reply to a progress event is how the caller cancels. The task must then send 0x96
    // as its last frame, so that the device leaves the verify command too.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS ? 1u : 0u;
    };
    EXPECT_EQ(Task_Verify_KilnF(Ranges({{CODE1, CODE1 + 0x7FF}}), image).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(sim.aborts, 1u);
    ASSERT_FALSE(sim.received.empty());
    EXPECT_EQ(sim.received.back().command, 0x96);
    EXPECT_EQ(GetResult(), qvlerr::CANCELED);
    EXPECT_EQ(link.timeout, LINK_TIMEOUT);
}

// The device's need for an ID may be dropped only after it confirmed the clearing. If the flag
// were cleared on a refusal, the library's view would no longer match the device. The notice and
// the long timeout are the same in both outcomes.
TEST_F(KilnFMemoryTaskTest, ClearingTheConfigurationForgetsTheIdOnlyWhenTheDeviceDidIt)
{
    for (bool refused : {true, false}) {
        Forget();
        device.idAuthenticationRequired = true;
        // Makes the simulator answer command 0x1C with error status 0xE0.
        if (refused) sim.errorStatus[0x1C] = 0xE0;
        const u32 result = Task_ClearConfig_KilnF().Run(Session());
        EXPECT_EQ(result == 0, !refused);
        EXPECT_EQ(device.idAuthenticationRequired, refused);
        EXPECT_EQ(link.timeouts, (std::vector<u32>{120000, LINK_TIMEOUT}));
        EXPECT_EQ(Notices(EVENT_NOTICE_AREA), (std::vector<u32>{AREA_CONFIG}));
        // Forget does not reset this table, so without this line the second round would be refused
        // as well.
        sim.errorStatus.clear();
    }
}

}  // namespace
