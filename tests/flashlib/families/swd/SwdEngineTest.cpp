/*
 * Runs the engine from connect to disconnect on the simulated row 0 device, and at the end the
 * write planner alone on a hand-made memory map. Connect creates the engine on its first call and
 * reuses it later, so a test that wants a fresh one resets `engine` before connecting again. The
 * ID tests register free callback functions, whose answers, warnings and query count sit in
 * globals that SetUp clears. Results are checked against the simulator's flash, command list and
 * recorded ID tries.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "api/core/Result.h"
#include "families/swd/SwdPlan.h"
#include "families/swd/Task_SWD_A.h"
#include "flashlib/families/swd/SwdFixture.h"
#include "image/HexBuffer.h"

namespace {

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// dump.
std::vector<u8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "/swd_" + name;
}

// The caller's callbacks: an ID query that answers from a list, and a record of warnings.
std::vector<std::vector<u8>> g_answers;
std::vector<u32> g_warnings;
u32 g_queries = 0;

// Keeps the codes of warnings and drops other events, so progress reports do not disturb the
// counts.
u32 Inform(QVL_FLASHHANDLE*, u32 kind, u32, u32 code, void*)
{
    if (kind == EVENT_INFO_WARNING) g_warnings.push_back(code);
    return 0;
}

// The nth query gets the nth answer and the last answer repeats, so one entry is enough to answer
// wrongly forever. g_answers must not be empty, since size() - 1 would wrap. The copy is limited
// by both the caller's length and the answer's size.
u32 Query(QVL_FLASHHANDLE*, u32, u32, u32 length, void* out, u32, void*)
{
    const std::vector<u8>& answer = g_answers[std::min<size_t>(g_queries++, g_answers.size() - 1)];
    std::copy_n(answer.begin(), std::min<size_t>(length, answer.size()), static_cast<u8*>(out));
    return 0;
}

class SwdEngineTest : public SwdFixture {
protected:
    void SetUp() override
    {
        // The globals outlive the fixture object, so leftovers of an earlier test would shift the
        // answers and counts.
        g_answers.clear();
        g_warnings.clear();
        g_queries = 0;
        Row0();
    }
    // Call this before Connect. Tests that leave it out run without a query callback, and then a
    // refused ID ends the connect at once.
    void WithCallbacks() { events.SetCallback(nullptr, Inform, Query); }
    // An ID code and the words the OCD registers then receive.
    static std::vector<u8> Id(u8 seed)
    {
        std::vector<u8> id(16);
        for (u8 i = 0; i < 16; ++i) id[i] = static_cast<u8>(seed + i);
        return id;
    }
    // Word 0 comes from the last four bytes, each group most significant byte first. Id(0x30)
    // holds 0x30 to 0x3F and gives 0x3C3D3E3F as word 0 and 0x30313233 as word 3.
    static std::array<u32, 4> Words(const std::vector<u8>& id)
    {
        std::array<u32, 4> w{};
        for (u32 k = 0; k < 4; ++k) {
            const u8* b = id.data() + 12 - 4 * k;
            w[k] = u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3];
        }
        return w;
    }
};

TEST_F(SwdEngineTest, WriteVerifyRoundTrip)
{
    const std::string hex = TempPath("in.hex");
    const std::string bin = TempPath("in.bin");
    // srec_cat has to be on the path. It also makes the binary used as reference, so the expected
    // bytes do not pass through HexBuffer.
    ASSERT_EQ(std::system(("srec_cat -generate 0 0x2100 -repeat-data 0x11 0x22 0x33 0x44 -o " + hex + " -intel").c_str()), 0);
    ASSERT_EQ(std::system(("srec_cat " + hex + " -intel -o " + bin + " -binary").c_str()), 0);
    HexBuffer image;
    ASSERT_EQ(image.LoadFile(hex, 0), 0u);

    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(device.productName, "LYX");
    EXPECT_EQ(device.protocolCode, 100u);
    ASSERT_EQ(engine->Write(image, AREA_CODE_FLASH_1, OPT_VERIFY_AFTER_WRITE), 0u) << GetResultInternalMessage();
    EXPECT_EQ(sim.Dump(0, 0x2100), ReadFile(bin));

    std::vector<u32> writeBuffers;
    u32 erases = 0;
    // Code 6 is a write, with its RAM buffer in a3, and code 5 a block erase.
    for (const auto& c : sim.commands) {
        if (c.code == 6) writeBuffers.push_back(c.a3);
        if (c.code == 5) ++erases;
    }
    // The data go out as 0x1000, 0x1000 and 0x100 bytes from two alternating buffers.
    EXPECT_EQ(writeBuffers, (std::vector<u32>{0x20000100, 0x20001100, 0x20000100}));
    // 0x2100 / 0x800 is a little over four, so five blocks are erased, up to 0x27FF.
    EXPECT_EQ(erases, 5u) << "0x2100 bytes widened to 0x800-byte units";

    HexBuffer back;
    // The range end is inclusive, so 0x20FF covers 0x2100 bytes.
    ASSERT_EQ(engine->RangeReadArray(back, [] { AddressRange r; r.AddTail(0, 0x20FF); return r; }(), 0), 0u);
    u32 difference = 0;
    EXPECT_TRUE(image.Compare(back, 0, 0x2100, difference));
    sim.SetWord(0x1000, 0);  // flash corrupted behind the library's back
    sim.flash[0].bytes[0x1000] = 0;
    // The byte at 0x1000 was 0x11, the start of the four-byte pattern, and is now 0, so it is the
    // first difference and its address is reported.
    EXPECT_EQ(engine->Verify(image, AREA_CODE_FLASH_1, 0), 0xE300010Au);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00001000");
}

TEST_F(SwdEngineTest, ConnectBuildsTheMemoryMapAndChecksItOnTheNextConnect)
{
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(device.bootCodeText, "001B0447");
    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 3u);
    // Row0 stores last addresses: 0x3FFFF gives 0x40000 bytes here, and 0x40101FFF gives the
    // 0x2000 bytes of data flash from 0x40100000.
    EXPECT_EQ(areas[0].size, 0x40000u);
    EXPECT_EQ(areas[1].size, 0x2000u);
    EXPECT_EQ(areas[2].start, 0x01010008u);
    EXPECT_EQ(engine->GetDeviceInfo(3), 16u);
    EXPECT_EQ(engine->GetDeviceInfo(902), 100u);
    ASSERT_EQ(Connect(), 0u);
    // This would mean 0x20000 bytes. The map from the first connect is compared with the device
    // rather than rebuilt, so the connect is refused.
    sim.SetWord(0x01011098, 0x1FFFF);
    EXPECT_EQ(Connect(), 0xE3000107u) << "a smaller code flash than the description";
}

TEST_F(SwdEngineTest, RefusalsOfTheConnect)
{
    struct Case {
        u32 targetId;
        u32 status;
        u32 result;
    };
    // The last case sets both 0x1000 and 0x100, and the result belonging to 0x1000 wins.
    const Case cases[] = {
        {FlashLibraryDeviceId(0), 0x4, 0xE6000001},
        {FlashLibraryDeviceId(0), 0x100, 0xE5000001},
        {FlashLibraryDeviceId(0), 0x1100, 0xE5000002},
    };
    for (const Case& c : cases) {
        // A new engine and an initialised device keep one refusal from affecting the next case.
        engine.reset();
        device.Initialize();
        sim.targetId = c.targetId;
        sim.ocdStatusExtra = c.status;
        sim.idProtected = true;
        EXPECT_EQ(Connect(), c.result) << std::hex << c.targetId << " " << c.status;
    }
    // A TARGETID outside the table, should the task meet one.
    device.swdTargetId = 0x12345447;
    Task_Connect_SWD_A task;
    EXPECT_EQ(task.Run(session), 0xE3000106u);
}

TEST_F(SwdEngineTest, TheIdCodeIsCheckedAndKeptForTheNextConnect)
{
    const std::vector<u8> id = Id(0x30);
    sim.SetIdCode(Words(id));
    WithCallbacks();
    // The first answer is refused with a warning, the second passes and is stored as connect data
    // 1. The second Connect sends that one, so the query count stays at 2.
    g_answers = {Id(0x50), id};
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(g_queries, 2u);
    EXPECT_EQ(g_warnings, std::vector<u32>{0x83000001});
    EXPECT_EQ(*device.GetConnectData(1), id);
    EXPECT_TRUE(device.idAuthenticated);
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(g_queries, 2u) << "the kept ID passes at the first try";
}

TEST_F(SwdEngineTest, WrongIdCodesEndTheConnect)
{
    sim.SetIdCode(Words(Id(0x30)));
    ASSERT_EQ(device.SetConnectInfo(1, 16, Id(0x60).data()), 0u);
    EXPECT_EQ(Connect(), 0xE1000007u);
    EXPECT_EQ(sim.idTries.size(), 1u) << "without a query callback a refused ID is not sent again";

    engine.reset();
    sim.idTries.clear();
    WithCallbacks();
    // The same wrong answer comes back each time. Ten tries give nine warnings, because the last
    // refusal ends the connect instead of asking again.
    g_answers = {Id(0x70)};
    EXPECT_EQ(Connect(), 0xE1000007u);
    EXPECT_EQ(sim.idTries.size(), 10u);
    EXPECT_EQ(g_warnings.size(), 9u);
}

TEST_F(SwdEngineTest, TheEraseAllIdErasesTheDeviceAndOpensIt)
{
    sim.SetIdCode(Words(Id(0x30)));
    sim.flash[0].bytes[5] = 0x12;
    std::vector<u8> eraseAll(SWD_ERASE_ALL_ID, SWD_ERASE_ALL_ID + 16);
    // Connect data hold the ID in the opposite byte order to the constant.
    std::reverse(eraseAll.begin(), eraseAll.end());
    ASSERT_EQ(device.SetConnectInfo(1, 16, eraseAll.data()), 0u);
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(sim.flash[0].bytes[5], 0xFF);
    EXPECT_FALSE(device.idAuthenticated);
    // Clearing ID words would show as another try, but the device was opened by the erase and
    // holds no accepted ID.
    const size_t tries = sim.idTries.size();
    ASSERT_EQ(engine->Disconnect(), 0u);
    EXPECT_EQ(sim.idTries.size(), tries) << "no ID words to clear";
}

TEST_F(SwdEngineTest, DisconnectClosesTheTargetAndClearsAWrittenId)
{
    sim.SetIdCode(Words(Id(0x30)));
    ASSERT_EQ(device.SetConnectInfo(1, 16, Id(0x30).data()), 0u);
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(engine->Disconnect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(sim.Ocd(0x80000300), 0xFFFFFFFFu);
    EXPECT_FALSE(device.idAuthenticated);
    // Level 0 is the reset line held active, so the target stays in reset after the session.
    EXPECT_EQ(sim.resetLevel, 0);
    EXPECT_TRUE(sim.released);
    EXPECT_FALSE(device.dapEnabled);
}

TEST_F(SwdEngineTest, ErrorsOfTheMemoryOperations)
{
    ASSERT_EQ(Connect(), 0u);
    HexBuffer image;
    std::vector<u8> data(0x7F, 0xA5);
    ASSERT_EQ(image.SetData(0x100, 0x7F, data.data(), 0), 0u);
    struct Case {
        u32 end;
        u32 result;
    };
    // Ends are inclusive: 0x100 to 0x17E is 0x7F bytes and misses the 0x80 write unit, while 0x17F
    // completes it. The image has 0x7F bytes in both cases, so the length of the range decides.
    for (const Case c : {Case{0x17E, 0xE2000005}, Case{0x17F, 0}}) {
        AddressRange range;
        range.AddTail(0x100, c.end);
        Task_Write_SWD_A task(range, image);
        const size_t before = sim.commands.size();
        EXPECT_EQ(task.Run(session), c.result) << std::hex << c.end;
        if (c.result != 0) {
            EXPECT_EQ(GetResultInternalMessage(), "Wrong write unit");
            EXPECT_EQ(sim.commands.size(), before) << "nothing written";
        }
    }
    EXPECT_EQ(engine->CheckSum(0, 1, 0, nullptr), 0xE2000105u);
    EXPECT_EQ(engine->BlankCheck(1, 0, nullptr), 0xE2000105u);
    EXPECT_EQ(engine->WriteDeviceOption(image, 0, 0), 0xE2000105u);
    EXPECT_EQ(engine->Erase(AREA_CODE_FLASH_4, 0), 0xE2000006u);
    AddressRange across;
    // Both ends lie on erase unit boundaries, in code flash and in data flash, so the gap between
    // the two areas is what gets the range refused.
    across.AddTail(0x3F800, 0x40100FFF);
    EXPECT_EQ(engine->RangeEraseArray(across, 0), 0xE2000005u);
    HexBuffer empty;
    EXPECT_EQ(engine->AutoProcedure(PROCEDURE_VERIFY, empty, AddressRange(), 0, AUTO_EVERY_AREA), 0xE3000110u);
    tag_QVL_BaudrateInfo info;
    u32 rates[8] = {};
    ASSERT_EQ(engine->GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(u32{info.count}, 4u) << "J-Link rates up to the device's 12.5 MHz";
    EXPECT_EQ(u32{info.highest}, 12500000u);
    EXPECT_EQ(u32{info.defaultRate}, 6000000u);
}

TEST_F(SwdEngineTest, AutoProcedureErasesWritesAndVerifies)
{
    ASSERT_EQ(Connect(), 0u);
    HexBuffer image;
    std::vector<u8> data(0x100, 0x5A);
    // The data lie in data flash, and the empty range with AUTO_EVERY_AREA leaves it to the engine
    // to find the area.
    ASSERT_EQ(image.SetData(0x40100000, 0x100, data.data(), 0), 0u);
    ASSERT_EQ(engine->AutoProcedure(PROCEDURE_ERASE_MEMORY | PROCEDURE_WRITE | PROCEDURE_VERIFY, image, AddressRange(),
                                    0, AUTO_EVERY_AREA),
              0u)
        << GetResultInternalMessage();
    EXPECT_EQ(sim.Dump(0x40100000, 0x100), data);
}

TEST(SwdPlan, ConfigurationDataGoLastAndVerifyFollowsTheWrite)
{
    MemoryInfo memory;
    auto add = [&](u32 type, u32 start, u32 size, u32 write, u32 erase) {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 100);
        a.start = start;
        a.size = size;
        a.writeUnit = write;
        a.eraseUnit = erase;
        a.readUnit = 1;
        memory.AddArea(a);
    };
    add(AREA_CODE_FLASH_1, 0, 0x40000, 0x80, 0x800);
    // An erase unit of 0 marks memory that cannot be erased, so this area must stay out of the
    // erase list.
    add(AREA_CONFIG, 0x01010008, 0x2C, 4, 0);
    HexBuffer image;
    const std::vector<u8> bytes(8, 1);
    ASSERT_EQ(image.SetData(0x01010008, 4, bytes.data(), 0), 0u);
    ASSERT_EQ(image.SetData(0x900, 8, bytes.data(), 0), 0u);
    AddressRange all = memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Write);
    SwdWritePlan plan;
    ASSERT_EQ(PlanSwdWriteAndVerify(memory, image, all, true, true, 0, &plan), 0u);
    ASSERT_EQ(plan.write.GetCount(), 2u);
    EXPECT_EQ(plan.write.GetList()[0].start, 0x900u);
    EXPECT_EQ(plan.write.GetList()[1].start, 0x01010008u);
    EXPECT_EQ(plan.verify.GetCount(), 2u);
    // The eight bytes at 0x900 widen to the whole 0x800-byte block around them, 0x800 to 0xFFF.
    EXPECT_EQ(plan.erase.GetList().front().start, 0x800u);
    EXPECT_EQ(plan.erase.GetList().front().end, 0xFFFu);
    ASSERT_EQ(PlanSwdWriteAndVerify(memory, image, all, true, false, 0x40, &plan), 0u);
    EXPECT_TRUE(plan.erase.IsEmpty());
    EXPECT_TRUE(plan.verify.IsEmpty());
}

}  // namespace
