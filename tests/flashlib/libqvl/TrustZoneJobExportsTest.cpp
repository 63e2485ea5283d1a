#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/families/classic/ProgrammingJobOracle.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

namespace {

#define BIND(name) name##_ = QVL_FN(lib, name)

using Bytes = std::vector<u8>;

constexpr u32 CODE = 0x00000000, CODE_END = 0x0001FFFF;
constexpr u32 DATA = 0x08000000, DATA_END = 0x08001FFF;
constexpr u32 SERIAL_MODE_ENTRY = 1;
constexpr u32 CRC32 = 2;
constexpr u8 LYX_BOOT_CODE = 0xC6;
constexpr u8 PROTOCOL_44 = 7;  // the signature's boot code of a device with protocol code 44

// A caller's job through the exported functions only: a session on a serial
// line whose far end is a simulated variant-A trust-zone device, judged by
// srec_cat, cmp and python's crcmod.
class TrustZoneJobExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        BIND(QVL_Open);
        BIND(QVL_Close);
        BIND(QVL_GetLastError);
        BIND(QVL_Connect);
        BIND(QVL_SetupBaudrate);
        BIND(QVL_AutoProcedure);
        BIND(QVLHex_Create);
        BIND(QVLHex_Delete);
        BIND(QVLHex_LoadFile);
        ASSERT_TRUE(QVL_Open_ && QVL_Close_ && QVL_GetLastError_ && QVL_Connect_ && QVL_SetupBaudrate_ &&
                    QVL_AutoProcedure_ && QVLHex_Create_ && QVLHex_Delete_ && QVLHex_LoadFile_);

        RunTool("srec_cat -generate 0x0010 0x9432 -repeat-string 'trust-zone-job;' -generate 0x08000000 0x08000101 "
                "-constant 0x5A -o " + input + " -intel");
        image = QVLHex_Create_();
        ASSERT_EQ(QVLHex_LoadFile_(image, input.c_str(), 0), 0u);
        sim.device.bootCode = PROTOCOL_44;
        sim.device.boundary = {0, 128, 8, 0, 0};  // the whole code and data flash reachable
    }

    void TearDown() override
    {
        if (session != nullptr) QVL_Close_(session, 0);
        if (image != nullptr) QVLHex_Delete_(image);
    }

    void Connect()
    {
        session = QVL_Open_(PROTOCOL_GENERIC_LYX, TOOL_SERIAL, peer.SlavePath().c_str(), INTERFACE_SERIAL, 0,
                            &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        ASSERT_NE(session, nullptr) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
    }

    u32 Run(u32 mask, u32 codeEnd)
    {
        const u32 starts[] = {CODE, DATA};
        const u32 ends[] = {codeEnd, DATA_END};
        return QVL_AutoProcedure_(session, mask, image, 2, starts, ends, CRC32, 0);
    }

    void ExpectProgrammed(u32 start, u32 end)
    {
        oracle.Expected(start, end);
        folder.Write("dump.bin", ProgrammingJobOracle::Dump(sim.device.memory, start, end));
        RunTool("cmp " + folder.Path("dump.bin") + " " + folder.Path("cut.bin"));
    }

    QvlLibrary lib;
    TempFolder folder;
    CallbackRecorder recorder;
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
    std::string input = folder.Path("in.hex");
    ProgrammingJobOracle oracle{folder, input};
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    decltype(&QVL_Open) QVL_Open_ = nullptr;
    decltype(&QVL_Close) QVL_Close_ = nullptr;
    decltype(&QVL_GetLastError) QVL_GetLastError_ = nullptr;
    decltype(&QVL_Connect) QVL_Connect_ = nullptr;
    decltype(&QVL_SetupBaudrate) QVL_SetupBaudrate_ = nullptr;
    decltype(&QVL_AutoProcedure) QVL_AutoProcedure_ = nullptr;
    decltype(&QVLHex_Create) QVLHex_Create_ = nullptr;
    decltype(&QVLHex_Delete) QVLHex_Delete_ = nullptr;
    decltype(&QVLHex_LoadFile) QVLHex_LoadFile_ = nullptr;
};

TEST_F(TrustZoneJobExportsTest, OneProcedureProgramsTheImageAndReportsCheckSums)
{
    sim.device.memory[0xF000] = 0x00;  // left from an earlier program: the job erases it
    Connect();
    ASSERT_EQ(Run(0x2 | 0x10 | 0x20 | 0x1000 | 0x2000, CODE_END), 0u) << std::hex << QVL_GetLastError_();
    ExpectProgrammed(CODE, CODE_END);
    ExpectProgrammed(DATA, DATA_END);
    oracle.ExpectReportedChecksums(recorder, 2);
}

TEST_F(TrustZoneJobExportsTest, DataBehindTheBoundaryIsRefusedBeforeAnythingIsErased)
{
    sim.device.boundary = {0, 32, 8, 0, 0};  // code flash from 0x8000 on is the other world's
    sim.device.memory[0xF000] = 0x00;
    Connect();
    EXPECT_EQ(Run(0x2 | 0x10 | 0x20, CODE_END), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(sim.device.erases.empty());
    EXPECT_EQ(sim.device.memory.size(), 1u);
}

}  // namespace
