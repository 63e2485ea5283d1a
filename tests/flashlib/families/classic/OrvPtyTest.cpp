/*
 * Runs complete programming jobs through the ORV engine and the real serial driver, with a
 * simulated device answering at the far end of a pseudo-terminal. SetUp describes the same device
 * to the engine and to the simulator, opens the port, generates an input file with srec_cat, loads
 * it and connects. Each test then calls AutoProcedure and checks the simulator's flash, the error
 * code or the reported checksums. The engine must be connected before a job is started.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "families/classic/Prot_ORV.h"
#include "flashlib/families/classic/ProgrammingJobOracle.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/HexBuffer.h"
#include "link/Driver_COM.h"
#include "sim/KilnFSim.h"
#include "sim/PtyPeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 CODE1 = 0x00000000, CODE1_END = 0x00001FFF;
constexpr u32 DATA1 = 0x00200000, DATA1_END = 0x002003FF;
constexpr u32 BOOT = 0x00200400, BOOT_END = 0x002007FF;
constexpr u32 JOB = 0x1 | 0x10 | 0x20 | 0x1000 | 0x2000;
constexpr u32 CRC32 = 2;

// A whole programming job over a real serial line to a simulated KilnF ORV
// device, judged by srec_cat and python's crcmod (CRC-32/MPEG-2, the CRC-32 kind
// of the checksum report).
class OrvPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GetResult takes no object, so its value outlives a fixture; resetting it keeps one
        // test's error out of the next.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        device.protocolCode = 10;
        device.deviceCode = {0x20, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, 0x400, 4, AREA_ATTR_BLOCKS_FROM_TOP);
        AddArea(AREA_DATA_FLASH_1, DATA1, DATA1_END, 0x400, 4, 0);
        AddArea(AREA_USER_BOOT_1, BOOT, BOOT_END, 0x400, 4, 0);
        sim.typeCode = device.deviceCode;
        sim.eraseBlock = 0x400;
        // These spans have to match the areas added above, or the engine would address memory that
        // the simulator places elsewhere.
        sim.areaSpans = {{0x00, {CODE1, CODE1_END}}, {0x20, {DATA1, DATA1_END}}, {0x10, {BOOT, BOOT_END}}};
        ASSERT_EQ(link.Open(peer.SlavePath().c_str(), 2, 0), 0u);
        ASSERT_EQ(link.EnableCommPort(true), 0u);

        // The end address of each generated range is exclusive. The first two ranges end at 0x1301
        // and 0x200092, inside a 4-byte write unit, so padding is exercised; the third ends
        // exactly on BOOT_END.
        RunTool("srec_cat -generate 0x100 0x1302 -repeat-string 'orv-job;' -generate 0x200010 0x200093 -constant 0x5A "
                "-generate 0x2007F0 0x200800 -repeat-data 1 2 3 -o " + input + " -intel");
        ASSERT_EQ(image.LoadFile(input, 0), 0u);
        // The engine settles its task family for the device when it connects.
        ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    }

    void TearDown() override { link.Close(0); }

    void AddArea(u32 type, u32 start, u32 end, u32 erase, u32 write, u32 attribute)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        a.start = start;
        // Both addresses are inclusive: 0 to 0x1FFF gives 0x2000 bytes.
        a.size = end - start + 1;
        a.eraseUnit = erase;
        a.writeUnit = write;
        a.readUnit = write;
        a.checksumUnit = 0x400;
        a.attribute = attribute;
        device.memory.AddArea(a);
    }

    static AddressRange Work()
    {
        AddressRange r;
        r.AddTail(CODE1, CODE1_END);
        // Data flash and user boot are adjacent (0x2003FF, 0x200400), so one range covers two
        // areas and the engine has to split it.
        r.AddTail(DATA1, BOOT_END);
        return r;
    }

    // Declaration order matters: input and oracle are built from folder, and the callback in peer
    // uses sim, so sim must be built before peer and destroyed after it.
    TempFolder folder;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::KilnFSim sim;
    PtyPeer peer{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
    Driver_COM link{1};
    Prot_ORV engine{FlashSession{&events, &link, &device, &settings}};
    HexBuffer image;
    std::string input = folder.Path("in.hex");
    ProgrammingJobOracle oracle{folder, input};
};

TEST_F(OrvPtyTest, OneJobErasesWritesVerifiesAndReportsChecksums)
{
    // The input file has no data at 0x1800, so the oracle expects 0xFF there and a job that
    // skipped this block would fail the comparison.
    sim.memory[CODE1 + 0x1800] = 0x00;  // old contents, erased by the job
    ASSERT_EQ(engine.AutoProcedure(JOB, image, Work(), CRC32, 0), 0u);
    EXPECT_EQ(ProgrammingJobOracle::Dump(sim.memory, CODE1, CODE1_END), oracle.Expected(CODE1, CODE1_END));
    EXPECT_EQ(ProgrammingJobOracle::Dump(sim.memory, DATA1, BOOT_END), oracle.Expected(DATA1, BOOT_END));
    oracle.ExpectReportedChecksums(recorder, 3);  // data flash and user boot apart
}

TEST_F(OrvPtyTest, WritingOverProgrammedFlashWithoutEraseFails)
{
    sim.memory[CODE1 + 0x200] = 0x00;
    EXPECT_EQ(engine.AutoProcedure(0x10, image, Work(), CRC32, 0x20), qvlerr::DEVICE_WRITE);
    EXPECT_EQ(GetResult(), qvlerr::DEVICE_WRITE);
}

TEST_F(OrvPtyTest, CancelFromTheProgressCallbackAbortsTheTransfer)
{
    // Replying only to write progress lets the erase finish first, so the abort falls within the
    // data transfer and the job ends before any checksum is stored or reported.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && i.a == EVENT_OP_WRITE ? 1u : 0u;
    };
    EXPECT_EQ(engine.AutoProcedure(JOB, image, Work(), CRC32, 0), qvlerr::CANCELED);
    EXPECT_EQ(sim.aborts, 1u);
    ASSERT_FALSE(sim.received.empty());
    EXPECT_EQ(sim.received.back().command, 0x93);
    EXPECT_TRUE(device.deviceChecksums.empty());
    EXPECT_TRUE(ProgrammingJobOracle::ReportSection(recorder, "Device checksum:").empty());
}

}  // namespace
